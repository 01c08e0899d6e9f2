#pragma once

#include "platform/SysFsElement.h"

// An attribute file with its content, read once when the element is made.
class SysFsAttrib : public SysFsElement
{
public:
    SysFsAttrib();
    SysFsAttrib(std::string name, std::string path);
    // The copy reads the file status again and keeps the value.
    SysFsAttrib(const SysFsAttrib& other);
    SysFsAttrib& operator=(const SysFsAttrib&) = delete;

    std::string getValueSeparator() const override;
    std::string getValue() const override;

    // The file's content (one read of at most kReadLimit bytes, up to its
    // first NUL) made pretty; empty when it cannot be read or lies under
    // the kernel's debug file system.
    std::string readData() const;
    // Line feeds become blanks, a run of blanks shrinks to one, and blanks
    // at the end go.
    static std::string _makePretty(const std::string& raw);

    static constexpr int kReadLimit = 4095;

private:
    std::string value;
};
