# The target's 32-bit x86 programs, built on an x86_64 Debian host with the
# multilib compiler and the i386 builds of the libraries (multiarch).
# Select it with -DKYV_M32=ON on a fresh build directory, or name this file
# as CMAKE_TOOLCHAIN_FILE. tools/install-deps-m32.sh installs what it needs.
#
# time_t stays 32-bit, as on the target, so a wait or a time stamp that does
# not fit shows here as it would there. File offsets are 64-bit, so reading
# a large file or a directory with 64-bit inode numbers does not fail.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# pkg-config and find_package look at the i386 libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
