#pragma once

#include "platform/SysFsElement.h"
#include "platform/SysFsTreeElement.h"

#include <memory>
#include <string>
#include <vector>

// Mirrors a sysfs directory (e.g. "/sys/class/net") as a tree of
// directories, attribute files with their contents and symbolic links with
// their targets, and answers questions about it. Paths are the host's own;
// the root prefix is put in front when the file system is read. The tree
// shows the file system as it was at the last synchronize(); only getValue
// looks again, to see which elements on its way are links now. One thread
// at a time; writes no log lines.
class SysFs
{
public:
    SysFs();
    ~SysFs();
    SysFs(const SysFs&) = delete;
    SysFs& operator=(const SysFs&) = delete;

    // Rebuilds the tree from everything below `path`. Links are not
    // followed and the kernel's debug file system is left out.
    void synchronize(std::string path);
    void deleteAll();

    // Whether an element has this name (and, unless empty, this value).
    bool exists(std::string name);
    bool exists(std::string name, std::string value);
    // Whether an element "class" has the value 0x<classCode as 4 digits>00.
    bool existsDeviceClass(unsigned int classCode);
    // Paths of the elements with this name and value ("notset": any value),
    // none below a match.
    std::vector<std::string> getPaths(std::string name, std::string value);
    bool existsPath(std::string path);
    // The value at `path`: an attribute's text, a link's target made
    // absolute; links on the way are followed. Empty when the path is not
    // in the tree or leads out of it.
    std::string getValue(std::string path);
    // Adds the entry names of `dir` in front of `out`, ascending; the
    // scandir count, 0 for a link, -1 when it cannot be listed.
    int dirList(std::string dir, std::vector<std::string>& out);

    // Walks the tree and records its depth.
    void toCout(bool b1, bool b2, int n);
    void stats();
    int getMaxDepth() const;
    // The tree itself: the root's element is null until synchronize().
    const SysFsTreeElement& getRoot() const;

    static std::string networkPath;

    // Most links one getValue follows before it gives up (a loop).
    static constexpr int kMaxLinkFollows = 40;

private:
    using Elements = std::vector<std::unique_ptr<SysFsElement>>;
    using Components = std::vector<std::string>;

    int _traversDir(const std::string& dir, Elements& items);
    void _synchronize(const std::string& path, SysFsTreeElement* node);
    bool _exists(const SysFsTreeElement* node, const std::string& name, const std::string& value) const;
    void _getPaths(const SysFsTreeElement* node, const std::string& name, const std::string& value,
                   std::vector<std::string>& paths) const;
    static Components _tokenizePath(const std::string& path);
    // Index of the first component after the root's, or -1 when `path` is
    // not in the tree.
    long _belowRoot(const Components& components) const;
    bool _existsPath(const SysFsTreeElement* node, const Components& components, std::size_t index) const;
    std::string _valueAt(const std::string& path, int followsLeft);
    std::string _getValue(const SysFsTreeElement* node, const Components& components, std::size_t index,
                          int followsLeft);
    static std::string _makeAbsolutePath(const std::string& value, const std::string& path);
    void _toCout(const SysFsTreeElement* node, int depth, bool b1, bool b2, int n);

    std::unique_ptr<SysFsTreeElement> root;
    int maxDepth;
};
