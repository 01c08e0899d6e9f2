/*
 * Directory listings that differ only in their name filter, the end of the caller's vector they
 * add to, and whether a symbolic link is refused. The public methods pass these choices to one
 * template, which scans, filters and frees. Names join what the vector already holds, and no state
 * is kept between calls.
 */
#include "common/kyvUtils.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
enum class Placement
{
    Front,
    Back,
};

bool isDotEntry(const std::string& name)
{
    return name == "." || name == "..";
}

// Scans `directory` in ascending name order and walks the entries from the
// last to the first, so names put in front end up ascending and names put
// at the back descending. Returns the number of entries scanned.
template <typename Keep>
int listDirectory(const std::string& directory, bool skipSymbolicLink, Placement placement, Keep keep,
                  std::vector<std::string>& names)
{
    // Relative text is taken from the root: "sys/class" becomes "/sys/class", and empty text
    // becomes "/".
    std::string path = (!directory.empty() && directory[0] == '/') ? directory : "/" + directory;
    struct stat status;
    if (skipSymbolicLink && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    {
        return 0;
    }
    dirent** entries = nullptr;
    // The count includes dot entries and names the filter rejects, so it can exceed the number of
    // names added.
    int count = scandir(path.c_str(), &entries, nullptr, alphasort);
    if (count < 0)
    {
        return -1;
    }
    std::vector<std::string> kept;
    for (int i = count - 1; i >= 0; --i)
    {
        std::string name = entries[i]->d_name;
        if (keep(name))
        {
            kept.push_back(name);
        }
        std::free(entries[i]);
    }
    std::free(entries);
    if (placement == Placement::Front)
    {
        names.insert(names.begin(), kept.rbegin(), kept.rend());
    }
    else
    {
        names.insert(names.end(), kept.begin(), kept.end());
    }
    return count;
}
} // namespace

int kyvUtils::dirList(const std::string& directory, std::vector<std::string>& names)
{
    return listDirectory(
        directory, true, Placement::Front, [](const std::string& name) { return !isDotEntry(name); }, names);
}

int kyvUtils::dirListIB(const std::string& directory, std::vector<std::string>& names)
{
    return listDirectory(
        directory, true, Placement::Front,
        [](const std::string& name) { return !isDotEntry(name) && name.find("ib") != std::string::npos; }, names);
}

int kyvUtils::dirPciList(const std::string& directory, std::vector<std::string>& names)
{
    // The dot entries need no check of their own, as neither begins with "00"; "0000:3b:00.0"
    // passes.
    return listDirectory(
        directory, true, Placement::Front, [](const std::string& name) { return name.compare(0, 2, "00") == 0; },
        names);
}

int kyvUtils::dirListNvmeNameSpaces(const std::string& directory, std::string prefix, std::vector<std::string>& names)
{
    // With prefix "nvme0n", "nvme0n1" is kept and "nvme1n1" is not; an empty prefix keeps all but
    // the dot entries.
    return listDirectory(
        directory, false, Placement::Back,
        [&prefix](const std::string& name) { return !isDotEntry(name) && name.compare(0, prefix.size(), prefix) == 0; },
        names);
}
