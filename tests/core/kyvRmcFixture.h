/*
 * Starts a simulated RMC before each test body and stops it afterwards, and works out payloads and
 * counts afresh from the simulator's records on each call, so tests can poll them through
 * eventually().
 */
#pragma once

#include "kyvsimRmc.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kyvtest
{

// A simulated RMC behind $KYV_ROOT/dev/ipmi0 for the life of a test.
class RmcFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The socket's directory has to exist before start(); the result is ignored, so an
        // existing one does no harm.
        mkdir(hostPath("/dev").c_str(), 0755);
        kyvsimRmcOptions options;
        options.socketPath = hostPath("/dev/ipmi0");
        rmc = std::make_unique<kyvsimRmc>(options);
        std::string error;
        // A failure here skips the test body but still runs TearDown, which needs rmc already set.
        ASSERT_TRUE(rmc->start(error)) << error;
    }
    void TearDown() override { rmc->stop(); }

    // The payloads of the completed commands named `name`, in order.
    std::vector<std::string> payloads(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const kyvsimRmcCommand& command : rmc->commands())
        {
            if (command.command.name == name)
            {
                texts.push_back(command.command.payload);
            }
        }
        return texts;
    }
    std::size_t pushes() const { return payloads("WriteInventory").size(); }

    std::size_t doorBellReads() const
    {
        std::size_t count = 0;
        for (const kyvsimRmcRequest& request : rmc->requests())
        {
            // Counts raw requests, not the completed commands that payloads() reads.
            count += request.netfn == 0x3A && request.cmd == 0x81 ? 1 : 0;
        }
        return count;
    }

    // Without the qualifier the call would find this member and recurse.
    static bool eventually(const std::function<bool()>& condition) { return kyvtest::eventually(condition); }

    std::unique_ptr<kyvsimRmc> rmc;
};

} // namespace kyvtest
