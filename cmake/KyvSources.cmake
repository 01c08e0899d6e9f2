# Every source file of a product folder belongs to its target, so adding a
# class never means editing a list here.
function(kyv_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.c")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Every sub-folder of `dir` that has a CMakeLists.txt is added, in name order.
function(kyv_add_subdirectories dir)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endfunction()
