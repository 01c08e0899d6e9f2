/*
 * Holds the name, path and lstat result common to the sysfs entry types, with an empty separator
 * and value that derived classes override. Construction from a path takes the status, and
 * getPermissions() formats that stored copy without going back to the file system.
 */
#include "platform/SysFsElement.h"

#include "common/kyvHostPath.h"

#include <utility>

SysFsElement::SysFsElement() : statBuf{} {}

SysFsElement::SysFsElement(std::string elementName, std::string elementPath)
    : name(std::move(elementName)), path(std::move(elementPath)), statBuf{}
{
    // Uses the member, since the parameter of the constructor has already been moved from.
    loadStatData(path);
}

SysFsElement::~SysFsElement() = default;

std::string SysFsElement::getName() const
{
    return name;
}

std::string SysFsElement::getPath() const
{
    return path;
}

std::string SysFsElement::getValueSeparator() const
{
    return std::string();
}

std::string SysFsElement::getValue() const
{
    return std::string();
}

bool SysFsElement::loadStatData(std::string statPath)
{
    if (lstat(kyvHostPath(statPath).c_str(), &statBuf) != 0)
    {
        statBuf = {};
        return false;
    }
    return true;
}

struct stat SysFsElement::getStat() const
{
    return statBuf;
}

std::string SysFsElement::getPermissions() const
{
    std::string text = "[";
    if (S_ISDIR(statBuf.st_mode))
    {
        text += 'd';
    }
    else if (S_ISLNK(statBuf.st_mode))
    {
        text += 'l';
    }
    else
    {
        text += '-';
    }
    // Bits and letters run in parallel: a regular file of mode 0644 gives "[-rw-r--r--]", an
    // all-zero status "[----------]".
    constexpr mode_t kBits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    constexpr char kLetters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
    {
        text += ((statBuf.st_mode & kBits[i]) != 0) ? kLetters[i] : '-';
    }
    return text + "]";
}
