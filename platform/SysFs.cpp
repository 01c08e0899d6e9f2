/*
 * Reads everything below a directory into a tree and answers questions about names, values and
 * paths from it. synchronize() drops the old tree, then _traversDir lists one directory into
 * elements while _synchronize hangs them under their node and descends. Name queries search depth
 * first; path queries split the path, match the root's own components and step down from there.
 * getValue also asks the file system which elements are links, and follows one by starting again
 * at the root with a rewritten path. Until synchronize() has run, and after deleteAll(), the root
 * has no element and tree queries answer false or empty.
 */
#include "platform/SysFs.h"

#include "common/kyvHostPath.h"
#include "common/kyvUtils.h"
#include "platform/SysFsAttrib.h"
#include "platform/SysFsDirectory.h"
#include "platform/SysFsLink.h"
#include "platform/sysfs.h"

#include <cstdio>
#include <dirent.h>

std::string SysFs::networkPath = "/sys/class/net";

namespace
{
bool isSymbolicLink(const std::string& path)
{
    struct stat status
    {
    };
    // lstat looks at the name itself; stat would follow the link and so not report one.
    return lstat(kyvHostPath(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The element for one directory entry by the kind of its lstat mode; null
// for any other kind or when lstat fails.
SysFsElement* makeElement(const std::string& name, const std::string& path)
{
    struct stat status
    {
    };
    if (lstat(kyvHostPath(path).c_str(), &status) != 0)
    {
        return nullptr;
    }
    // The link test has to come first: a link's mode 0xA000 contains the 0x8000 bit, so the
    // attribute test would take it. A regular file has 0x8000 without 0x2000 and falls through to
    // that test.
    if ((status.st_mode & 0xA000) == 0xA000)
    {
        return new SysFsLink(name, path);
    }
    if ((status.st_mode & 0x8000) != 0)
    {
        return new SysFsAttrib(name, path);
    }
    if ((status.st_mode & 0x4000) != 0)
    {
        return new SysFsDirectory(name, path);
    }
    return nullptr;
}

const SysFsTreeElement* findChild(const SysFsTreeElement* node, const std::string& name)
{
    for (const std::unique_ptr<SysFsTreeElement>& child : node->getChildren())
    {
        if (child->getElement() != nullptr && child->getElement()->getName() == name)
        {
            return child.get();
        }
    }
    return nullptr;
}

// Joins the half-open range [from, to), a slash before each part: "sys", "class" give
// "/sys/class". An empty range gives an empty string, so two results can simply be put together.
std::string joinPath(const std::vector<std::string>& components, std::size_t from, std::size_t to)
{
    std::string path;
    for (std::size_t i = from; i < to; ++i)
    {
        path += "/" + components[i];
    }
    return path;
}

// Nothing is written for an element; the walk only measures the tree.
void showElement(const SysFsElement&, int, bool, bool, int) {}
} // namespace

SysFs::SysFs() : root(new SysFsTreeElement()), maxDepth(0) {}

SysFs::~SysFs() = default;

void SysFs::synchronize(std::string path)
{
    deleteAll();
    // The root's name is the whole path, so in a tree of /sys/class/net a search for "net" does
    // not match the root.
    root->setElement(new SysFsDirectory(path, path));
    _synchronize(path, root.get());
}

void SysFs::deleteAll()
{
    root.reset(new SysFsTreeElement());
    maxDepth = 0;
}

bool SysFs::exists(std::string name)
{
    return exists(name, std::string());
}

bool SysFs::exists(std::string name, std::string value)
{
    return !name.empty() && _exists(root.get(), name, value);
}

bool SysFs::existsDeviceClass(unsigned int classCode)
{
    // Code 0x0200 gives "0x020000", eight characters and the terminator; snprintf cuts what a far
    // larger code would add.
    char text[10];
    std::snprintf(text, sizeof(text), "0x%04x00", classCode);
    return exists("class", text);
}

std::vector<std::string> SysFs::getPaths(std::string name, std::string value)
{
    std::vector<std::string> paths;
    _getPaths(root.get(), name, value, paths);
    return paths;
}

bool SysFs::existsPath(std::string path)
{
    if (path.empty())
    {
        return false;
    }
    Components components = _tokenizePath(path);
    long index = _belowRoot(components);
    return index >= 0 && _existsPath(root.get(), components, static_cast<std::size_t>(index));
}

std::string SysFs::getValue(std::string path)
{
    return _valueAt(path, kMaxLinkFollows);
}

int SysFs::dirList(std::string dir, std::vector<std::string>& out)
{
    // Lists the live directory, not the tree, so it works without synchronize().
    std::string path = (!dir.empty() && dir[0] == '/') ? dir : "/" + dir;
    kyvUtils utils;
    return utils.dirList(kyvHostPath(path), out);
}

void SysFs::toCout(bool b1, bool b2, int n)
{
    _toCout(root.get(), 0, b1, b2, n);
}

void SysFs::stats() {}

// Stays 0 until toCout() has walked the tree; the root counts as depth 0.
int SysFs::getMaxDepth() const
{
    return maxDepth;
}

const SysFsTreeElement& SysFs::getRoot() const
{
    return *root;
}

int SysFs::_traversDir(const std::string& dir, Elements& items)
{
    // scandir would follow a link, and links that lead back to a parent would keep the recursion
    // going. The debug path is matched anywhere in `dir`.
    if (isSymbolicLink(dir) || dir.find("/sys/kernel/debug") != std::string::npos)
    {
        return 0;
    }
    dirent** entries = nullptr;
    // alphasort fixes the order of the children, and with it the order of getPaths() results. The
    // count includes "." and ".." and entries that give no element.
    int count = scandir(kyvHostPath(dir).c_str(), &entries, nullptr, alphasort);
    if (count < 0)
    {
        return -1;
    }
    for (int i = 0; i < count; ++i)
    {
        std::string name = entries[i]->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        if (SysFsElement* element = makeElement(name, dir + "/" + name))
        {
            items.emplace_back(element);
        }
    }
    kyvFreeDirEntries(entries, count);
    return count;
}

void SysFs::_synchronize(const std::string& path, SysFsTreeElement* node)
{
    Elements items;
    _traversDir(path, items);
    for (std::unique_ptr<SysFsElement>& item : items)
    {
        // The path is built before release(), which leaves item null.
        std::string childPath = path + "/" + item->getName();
        auto* child = new SysFsTreeElement(item.release());
        node->addChildtoBack(child);
        // Called for files as well: scandir fails on them, the list stays empty and the recursion
        // ends there.
        _synchronize(childPath, child);
    }
}

bool SysFs::_exists(const SysFsTreeElement* node, const std::string& name, const std::string& value) const
{
    const SysFsElement* element = node->getElement();
    if (element != nullptr && element->getName() == name && (value.empty() || element->getValue() == value))
    {
        return true;
    }
    for (const std::unique_ptr<SysFsTreeElement>& child : node->getChildren())
    {
        if (_exists(child.get(), name, value))
        {
            return true;
        }
    }
    return false;
}

void SysFs::_getPaths(const SysFsTreeElement* node, const std::string& name, const std::string& value,
                      std::vector<std::string>& paths) const
{
    const SysFsElement* element = node->getElement();
    // Unlike in exists(), an empty value here matches only an element whose value is empty;
    // "notset" is the wildcard. The return skips what lies below a match, while its siblings are
    // still searched.
    if (element != nullptr && element->getName() == name && (value == "notset" || element->getValue() == value))
    {
        paths.push_back(element->getPath());
        return;
    }
    for (const std::unique_ptr<SysFsTreeElement>& child : node->getChildren())
    {
        _getPaths(child.get(), name, value, paths);
    }
}

SysFs::Components SysFs::_tokenizePath(const std::string& path)
{
    Components components;
    std::size_t start = 0;
    while (start < path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
        {
            end = path.size();
        }
        // Empty parts are dropped, so "/sys//class/" and "sys/class" give the same components.
        if (end > start)
        {
            components.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return components;
}

long SysFs::_belowRoot(const Components& components) const
{
    const SysFsElement* element = root->getElement();
    if (element == nullptr)
    {
        return -1;
    }
    Components rootComponents = _tokenizePath(element->getPath());
    if (components.size() < rootComponents.size())
    {
        return -1;
    }
    for (std::size_t i = 0; i < rootComponents.size(); ++i)
    {
        if (components[i] != rootComponents[i])
        {
            return -1;
        }
    }
    // For a root of /sys/class/net and the path /sys/class/net/eth0/mtu this is 3, the index of
    // "eth0". For the root's own path it equals the number of components, so callers must not
    // index with it unchecked.
    return static_cast<long>(rootComponents.size());
}

bool SysFs::_existsPath(const SysFsTreeElement* node, const Components& components, std::size_t index) const
{
    for (; index < components.size(); ++index)
    {
        node = findChild(node, components[index]);
        if (node == nullptr)
        {
            return false;
        }
    }
    return true;
}

std::string SysFs::_valueAt(const std::string& path, int followsLeft)
{
    Components components = _tokenizePath(path);
    long index = _belowRoot(components);
    if (index < 0)
    {
        return std::string();
    }
    std::string value = _getValue(root.get(), components, static_cast<std::size_t>(index), followsLeft);
    // A value reached through a link was already made absolute by the nested call against the
    // rewritten path, so this pass leaves it alone.
    return _makeAbsolutePath(value, path);
}

std::string SysFs::_getValue(const SysFsTreeElement* node, const Components& components, std::size_t index,
                             int followsLeft)
{
    for (;; ++index)
    {
        const SysFsElement* element = node->getElement();
        // A link at the end of the path is not followed: its target is the value. A new SysFsLink
        // is made because the tree may hold another kind of element for this path.
        if (index == components.size())
        {
            if (isSymbolicLink(element->getPath()))
            {
                return SysFsLink(element->getName(), element->getPath()).getValue();
            }
            return element->getValue();
        }
        const SysFsTreeElement* child = findChild(node, components[index]);
        if (child == nullptr)
        {
            return std::string();
        }
        const SysFsElement* childElement = child->getElement();
        if (index + 1 < components.size() && isSymbolicLink(childElement->getPath()))
        {
            // The count goes down with each link followed, so links that lead to each other end in
            // an empty value.
            if (followsLeft <= 0)
            {
                return std::string();
            }
            // Where the link leads, as a host path: an absolute target from
            // the top of the host tree, a relative one from the link's
            // directory.
            std::string target = childElement->getValue();
            Components resolved;
            if (target.empty() || target[0] != '/')
            {
                resolved = _tokenizePath(childElement->getPath());
                // Removes the link's own name, as a relative target counts from its directory. For
                // /sys/class/net/eth0 with target ../../devices/x, "sys", "class", "net" remain,
                // ".." twice leaves "sys", and the result is /sys/devices/x.
                resolved.pop_back();
            }
            for (const std::string& part : _tokenizePath(target))
            {
                if (part == "..")
                {
                    if (!resolved.empty())
                    {
                        resolved.pop_back();
                    }
                }
                else if (part != ".")
                {
                    resolved.push_back(part);
                }
            }
            std::string next =
                joinPath(resolved, 0, resolved.size()) + joinPath(components, index + 1, components.size());
            // The new path is matched from the root again, so a target outside the synchronized
            // directory gives an empty value.
            return _valueAt(next, followsLeft - 1);
        }
        node = child;
    }
}

std::string SysFs::_makeAbsolutePath(const std::string& value, const std::string& path)
{
    Components parts = _tokenizePath(value);
    // Text that does not begin with a ".." part is returned untouched, which includes a target
    // such as "eth1".
    if (parts.empty() || parts[0] != "..")
    {
        return value;
    }
    std::size_t up = 0;
    while (up < parts.size() && parts[up] == "..")
    {
        ++up;
    }
    Components base = _tokenizePath(path);
    // Drops the last component of `path` and one more for each "..". With /sys/class/net/eth0 and
    // ../../devices/x, 4 - 1 - 2 keeps "sys" and gives /sys/devices/x. The comparison keeps the
    // unsigned subtraction from wrapping when there are more ".." than directories.
    std::size_t keep = (base.size() > up + 1) ? base.size() - 1 - up : 0;
    std::string absolute = "/";
    for (std::size_t i = 0; i < keep; ++i)
    {
        absolute += base[i] + "/";
    }
    for (std::size_t i = up; i < parts.size(); ++i)
    {
        absolute += parts[i];
        if (i + 1 < parts.size())
        {
            absolute += "/";
        }
    }
    return absolute;
}

void SysFs::_toCout(const SysFsTreeElement* node, int depth, bool b1, bool b2, int n)
{
    // Only raised here; deleteAll() sets it back, so repeated walks of one tree give the same
    // depth.
    if (depth > maxDepth)
    {
        maxDepth = depth;
    }
    if (const SysFsElement* element = node->getElement())
    {
        showElement(*element, depth, b1, b2, n);
    }
    for (const std::unique_ptr<SysFsTreeElement>& child : node->getChildren())
    {
        _toCout(child.get(), depth + 1, b1, b2, n);
    }
}
