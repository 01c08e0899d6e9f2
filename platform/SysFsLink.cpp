/*
 * Reads a symbolic link's target at construction and serves that stored text, so later changes to
 * the link do not show.
 */
#include "platform/SysFsLink.h"

#include "common/kyvHostPath.h"

#include <unistd.h>
#include <utility>

namespace
{
std::string readTarget(const std::string& path)
{
    char target[SysFsLink::kTargetLimit];
    ssize_t got = readlink(kyvHostPath(path).c_str(), target, sizeof(target));
    // readlink adds no terminating NUL, so the returned length bounds the string; a target beyond
    // 254 bytes arrives cut.
    return (got > 0) ? std::string(target, static_cast<std::size_t>(got)) : std::string();
}
} // namespace

SysFsLink::SysFsLink() = default;

SysFsLink::SysFsLink(std::string linkName, std::string linkPath)
    : SysFsElement(std::move(linkName), std::move(linkPath)), value(readTarget(path))
{
}

SysFsLink::SysFsLink(const SysFsLink& other) : SysFsElement(other.name, other.path), value(other.value) {}

std::string SysFsLink::getValueSeparator() const
{
    return " -> ";
}

std::string SysFsLink::getValue() const
{
    return value;
}
