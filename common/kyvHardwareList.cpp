#include "common/kyvHardwareList.h"

#include "common/kyvFileStamp.h"
#include "common/kyvHostPath.h"
#include "common/kyvMutexLocker.h"
#include "common/kyvUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";

// The file split as std::getline splits it: at newlines, a last line without
// one kept, no empty line after a final newline.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size())
    {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Lines [first, last) of the file.
using LineRange = std::pair<std::size_t, std::size_t>;

// The lines of one read of the file, and the ranges each marker selected.
// A file past the tool output limit is kept as refused (EFBIG), so that it is
// neither read nor logged again while it stays the same.
struct Snapshot
{
    bool kept = false;
    bool trusted = false;
    int refused = 0;
    std::string path;
    kyvFileStamp stamp;
    std::vector<std::string> lines;
    std::map<std::string, std::vector<LineRange>> selected;
};

std::mutex snapshotMutex;
// Never destroyed: a thread may still look up while the process ends.
Snapshot& snapshot = *new Snapshot();

// Reads the file into the snapshot: 0, or the errno of the open. A file past
// the tool output limit leaves no lines and its refusal.
int readSnapshot(const std::string& path)
{
    snapshot = Snapshot();
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return errno != 0 ? errno : ENOENT;
    }
    struct stat status;
    bool stamped = fstat(descriptor, &status) == 0;
    timespec readAt = kyvFileStamp::now();
    std::string text;
    int result = kyvUtils::readToolOutputFile(descriptor, path, text);
    close(descriptor);
    snapshot.refused = result == EFBIG ? result : 0;
    snapshot.lines = splitLines(text);
    // A read that failed half-way gives what it read, as a stream would, but
    // is not kept for the next lookup.
    snapshot.kept = stamped && (result == 0 || snapshot.refused != 0);
    if (snapshot.kept)
    {
        snapshot.path = path;
        snapshot.stamp = kyvFileStamp(status);
        snapshot.trusted = snapshot.stamp.settledAt(readAt);
    }
    return 0;
}

std::vector<LineRange> select(const std::vector<std::string>& lines, const std::string& marker)
{
    std::vector<LineRange> found;
    bool inDevice = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (!inDevice && lines[i].find(marker) != std::string::npos)
        {
            inDevice = true;
            found.emplace_back(i, i);
        }
        if (inDevice)
        {
            found.back().second = i + 1;
            inDevice = !lines[i].empty();
        }
    }
    return found;
}
} // namespace

int kyvHardwareList::deviceLines(const std::string& marker, std::vector<std::string>& lines)
{
    std::string path = kyvHostPath(kHardwareList);
    struct stat status;
    errno = 0;
    bool present = stat(path.c_str(), &status) == 0;
    int statError = errno != 0 ? errno : ENOENT;
    kyvMutexLocker<std::mutex> lock(snapshotMutex);
    if (!present)
    {
        snapshot = Snapshot();
        return statError;
    }
    bool current = snapshot.kept && snapshot.trusted && snapshot.path == path && snapshot.stamp == kyvFileStamp(status);
    if (!current)
    {
        int error = readSnapshot(path);
        if (error != 0)
        {
            return error;
        }
    }
    if (snapshot.refused != 0)
    {
        return snapshot.refused;
    }
    auto found = snapshot.selected.find(marker);
    if (found == snapshot.selected.end())
    {
        found = snapshot.selected.emplace(marker, select(snapshot.lines, marker)).first;
    }
    for (const LineRange& range : found->second)
    {
        lines.insert(lines.end(), snapshot.lines.begin() + static_cast<std::ptrdiff_t>(range.first),
                     snapshot.lines.begin() + static_cast<std::ptrdiff_t>(range.second));
    }
    if (!snapshot.kept)
    {
        snapshot = Snapshot();
    }
    return 0;
}
