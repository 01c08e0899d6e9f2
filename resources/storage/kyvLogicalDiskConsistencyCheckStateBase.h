#pragma once

#include <string>

// The state of a volume's consistency check, as a controller family follows
// it. A volume record owns, copies (clone) and deletes its states without
// knowing the family.
class kyvLogicalDiskConsistencyCheckStateBase
{
public:
    virtual ~kyvLogicalDiskConsistencyCheckStateBase() = default;
    // A new heap copy, owned by the caller.
    virtual kyvLogicalDiskConsistencyCheckStateBase* clone() const = 0;
    // A text summary of what the check found.
    virtual std::string getStateInfoString() = 0;
};
