#pragma once

#include "common/kyvCommonDefs.h"

#include <string>

// Turns one row of the host's interface table into an adapter record, and
// holds the rules by which a change of an interface's state and health
// becomes an event. No data of its own: callers use a temporary object.
class NICPhysicalAdapter
{
public:
    // Status code 1 to 6 from the link and administrative status texts
    // (compared whole, in any case); null counts as an empty text.
    int get_adapter_status(const char* linkStatus, const char* adminStatus);
    void setNICStateHealthValues(int statusCode, KYV_RESOURCE_STATE& state, KYV_RESOURCE_HEALTH& health);

    // The interface's firmware version from its report; `firmVersion` is
    // changed only when one is found. A name that is not a safe name is not
    // put into a command: the step is skipped with a warning. The report's
    // scratch file is removed before the command and left for the caller.
    void getFWVersion(std::string intfName, std::string& firmVersion);

    // Model name and part number of the adapter by its four PCI identifier
    // texts. On a miss getNICModel leaves `model` unchanged and
    // getPartNumValue gives an empty text.
    void getNICModel(std::string vendor, std::string device, std::string subVendor, std::string subDevice,
                     std::string& model);
    std::string getPartNumValue(std::string vendor, std::string device, std::string subVendor, std::string subDevice);

    // 1 to 4 for the changes of state and health that raise an event, -1 for
    // any other; the texts are compared exactly.
    void fetchNICAdapterCondition(std::string currentState, std::string currentHealth, std::string prevState,
                                  std::string prevHealth, std::string intfName, int& condition);
    void setEventAttributes(int condition, int& eventId, bool& serviceEvent);
};
