#pragma once

#include <string>
#include <vector>

// The saved hardware list ("localcli hardware pci list" as start-up wrote
// it), read once and kept for every lookup until the file changes. Each
// lookup checks the file with one stat (device, inode, size, modification
// time); a file whose modification time is too recent to tell a rewrite in
// the same clock tick from no change is read again until it has settled.
// Safe to call from any thread; no tool is run.
class kyvHardwareList
{
public:
    // Appends the list's lines from each line that holds `marker` up to and
    // including the next empty line, in file order. 0, the errno of the
    // stat or open that failed, or EFBIG for a list past the tool output
    // limit (nothing appended then).
    static int deviceLines(const std::string& marker, std::vector<std::string>& lines);
};
