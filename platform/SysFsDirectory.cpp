/*
 * Gives directories a type of their own; building from a path and copying both use the base
 * constructor that runs lstat.
 */
#include "platform/SysFsDirectory.h"

#include <utility>

SysFsDirectory::SysFsDirectory() = default;

SysFsDirectory::SysFsDirectory(std::string directoryName, std::string directoryPath)
    : SysFsElement(std::move(directoryName), std::move(directoryPath))
{
}

SysFsDirectory::SysFsDirectory(const SysFsDirectory& other) : SysFsElement(other.name, other.path) {}

SysFsDirectory::~SysFsDirectory() = default;
