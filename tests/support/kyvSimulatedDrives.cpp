/*
 * Routes SCSI ioctls to simulated drives and hands out descriptors for their nodes. The ioctl hook
 * is one setting for the whole process, so two SimulatedDrives must not overlap: the first one
 * destroyed would unhook the other.
 */
#include "support/kyvSimulatedDrives.h"

#include "common/kyvHostPath.h"
#include "kyvsimScsi.h"
#include "resources/storage/scsi_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kyvtest
{
void installSimulatedDrives()
{
    kyvsim::clearScsiCalls();
    kyvSetScsiIoctl(kyvsim::scsiDriveIoctl);
}

void uninstallSimulatedDrives()
{
    kyvSetScsiIoctl(nullptr);
}

int openScsiNode(const std::string& node)
{
    return ::open(kyvHostPath("/dev/" + node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

SimulatedDrives::SimulatedDrives()
{
    installSimulatedDrives();
}

SimulatedDrives::~SimulatedDrives()
{
    for (const auto& node : nodes_)
    {
        // Descriptors returned by open() belong to this object, so callers must not close them.
        close(node.second);
    }
    uninstallSimulatedDrives();
}

int SimulatedDrives::open(const std::string& node)
{
    auto known = nodes_.find(node);
    if (known != nodes_.end())
    {
        return known->second;
    }
    int fd = openScsiNode(node);
    EXPECT_GE(fd, 0) << "cannot open /dev/" << node;
    // A failed open is not remembered, so a later call tries the node again.
    if (fd >= 0)
    {
        nodes_[node] = fd;
    }
    return fd;
}
} // namespace kyvtest
