#pragma once

#include "platform/SysFsElement.h"

// A symbolic link with its target text as readlink gives it (not followed).
class SysFsLink : public SysFsElement
{
public:
    SysFsLink();
    SysFsLink(std::string name, std::string path);
    // The copy reads the file status again and keeps the target.
    SysFsLink(const SysFsLink& other);
    SysFsLink& operator=(const SysFsLink&) = delete;

    std::string getValueSeparator() const override;
    std::string getValue() const override;

    static constexpr int kTargetLimit = 254;

private:
    std::string value;
};
