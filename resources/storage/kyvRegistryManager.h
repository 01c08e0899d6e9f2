#pragma once

#include <algorithm>
#include <vector>

// A process-wide registry of T, filled while the library loads: a
// registering file defines a file-scope kyvRegistryManager<T> built from its
// entry. The list is created on first use, so the order in which files are
// initialised does not matter; it has no lock, as every registration
// happens before the daemon starts a thread and afterwards it is only read.
template <class T> class kyvRegistryManager
{
public:
    static std::vector<T>& _registryList()
    {
        static std::vector<T> list;
        return list;
    }

    // Removes every entry equal to `entry`, then appends it: registering
    // again replaces the earlier entry and moves it to the end.
    explicit kyvRegistryManager(T entry)
    {
        std::vector<T>& list = _registryList();
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
        list.push_back(entry);
    }
};
