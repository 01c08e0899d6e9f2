#pragma once

#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "kyvsimHost.h"
#include "platform/kyvOSInterface.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "support/kyvTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kyvtest
{

// A host description of sim/hosts written into the test's root, its log
// lines still going to the captured sink, and the daemon's start-up steps
// that the NVMe facts rely on: SMBIOS with the platform family, the
// hardware PCI list and the GeoID map.
inline void writeNvmeHost(const std::string& description = sourceDir() + "/sim/hosts/demo.json")
{
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(description, root(), {"KYVLogLocation=syslog", "DebugLogLocation=syslog"}, error))
        << error;
    platformCheck::setDirectoryPath();
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvSystemInterfaceFactory::getSystemInterface()->Initialize();
    kyvUtils::initGeoIDMap();
}

// The demo's two adapters, in listing order.
inline const std::vector<std::string>& demoAdapters()
{
    static const std::vector<std::string> names = {"vmhba4", "vmhba6"};
    return names;
}

// Holds the tool stand-in inside the command `words` until released: the
// answer is a named pipe, which the stand-in waits on.
inline void holdToolAnswer(const std::vector<std::string>& words)
{
    const std::string path = hostPath("/sim/cmd/" + toolFixtureName(words));
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// Lets the held command answer `output`; later runs find it as a file.
inline void releaseToolAnswer(const std::vector<std::string>& words, const std::string& output)
{
    const std::string path = "/sim/cmd/" + toolFixtureName(words);
    int pipe = open(hostPath(path).c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0) << path;
    replaceHostFile(path, output);
    EXPECT_EQ(write(pipe, output.data(), output.size()), static_cast<ssize_t>(output.size()));
    close(pipe);
}

// Whether the stand-in has been asked `words` (its calls log the words).
inline bool toolWasAsked(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
    {
        line += (line.empty() ? "" : " ") + word;
    }
    return countToolCalls(line) > 0;
}

} // namespace kyvtest
