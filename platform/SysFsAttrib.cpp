/*
 * Reads an attribute file once, when the element is constructed from a name and path, and serves
 * the tidied text from memory afterwards. The base constructor has to run first, because
 * readData() uses the path stored there.
 */
#include "platform/SysFsAttrib.h"

#include "common/kyvHostPath.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

SysFsAttrib::SysFsAttrib() = default;

SysFsAttrib::SysFsAttrib(std::string attribName, std::string attribPath)
    : SysFsElement(std::move(attribName), std::move(attribPath)), value(readData())
{
}

SysFsAttrib::SysFsAttrib(const SysFsAttrib& other) : SysFsElement(other.name, other.path), value(other.value) {}

std::string SysFsAttrib::getValueSeparator() const
{
    return " = ";
}

std::string SysFsAttrib::getValue() const
{
    return value;
}

std::string SysFsAttrib::readData() const
{
    // Reading debug files can have side effects; they are never opened.
    if (path.find("/kernel/debug") != std::string::npos)
    {
        return std::string();
    }
    int fd = open(kyvHostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return std::string();
    }
    // The extra zeroed byte keeps the text terminated even when the read fills all 4095 bytes.
    char buffer[kReadLimit + 1] = {};
    ssize_t got = read(fd, buffer, kReadLimit);
    close(fd);
    if (got <= 0)
    {
        return std::string();
    }
    return _makePretty(std::string(buffer));
}

std::string SysFsAttrib::_makePretty(const std::string& raw)
{
    std::string pretty;
    pretty.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        char c = raw[i];
        // A blank or line feed yields a blank only if another character follows and that one is
        // not a blank: "a  b\n" becomes "a b".
        if (c != ' ' && c != '\n')
        {
            pretty += c;
        }
        else if (i + 1 < raw.size() && raw[i + 1] != ' ')
        {
            pretty += ' ';
        }
    }
    return pretty;
}
