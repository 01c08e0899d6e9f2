#pragma once

#include <string>
#include <sys/stat.h>

// One entry of a mirrored sysfs directory: its own name, its full (host)
// path and the file status lstat gave for it (all zero when lstat failed).
class SysFsElement
{
public:
    SysFsElement();
    SysFsElement(std::string name, std::string path);
    virtual ~SysFsElement();

    virtual std::string getName() const;
    virtual std::string getPath() const;
    // Text between a path and its value when an element is shown.
    virtual std::string getValueSeparator() const;
    virtual std::string getValue() const;

    // lstat of the path; false, with the status all zero, when it fails.
    bool loadStatData(std::string path);
    struct stat getStat() const;
    // The mode as "[drwxr-xr-x]"; a link shows its own mode.
    std::string getPermissions() const;

protected:
    std::string name;
    std::string path;
    struct stat statBuf;
};
