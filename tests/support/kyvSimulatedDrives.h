#pragma once

#include <map>
#include <string>

// The command library's ioctl seam pointed at the simulated drives of
// sim/scsi, which answer from $KYV_ROOT/sim/scsi/<node>.json. Tests that
// use it link kyvsim_scsi and compile kyvSimulatedDrives.cpp.
namespace kyvtest
{
// Installs the simulated drives (the call log starts empty); uninstall at the
// end of the test, which restores the real ioctl.
void installSimulatedDrives();
void uninstallSimulatedDrives();

// Opens the node /dev/<node> under the root as drive discovery does
// (read-write, non-blocking); -1 with errno when it cannot.
int openScsiNode(const std::string& node);

// Installs for the life of a scope and closes the nodes it opened.
class SimulatedDrives
{
public:
    SimulatedDrives();
    ~SimulatedDrives();
    SimulatedDrives(const SimulatedDrives&) = delete;
    SimulatedDrives& operator=(const SimulatedDrives&) = delete;
    // The descriptor of /dev/<node>, opened once; the test fails when it
    // cannot be opened.
    int open(const std::string& node);

private:
    std::map<std::string, int> nodes_;
};
} // namespace kyvtest
