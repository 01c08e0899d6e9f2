#pragma once

#include "platform/SysFsElement.h"

// A directory; its entries are the children of its tree node.
class SysFsDirectory : public SysFsElement
{
public:
    SysFsDirectory();
    SysFsDirectory(std::string name, std::string path);
    // The copy reads the file status again.
    SysFsDirectory(const SysFsDirectory& other);
    SysFsDirectory& operator=(const SysFsDirectory&) = delete;
    ~SysFsDirectory() override;
};
