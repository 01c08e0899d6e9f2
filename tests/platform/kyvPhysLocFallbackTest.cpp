/*
 * Checks what the factory does when the host's family is known but its library fails to load or
 * lacks its entry point. The first call must log one error and one warning and return the mock.
 * The test then loads a working library of the same name and asks three more times, expecting the
 * same mock and no new log lines. The expected error depends on which of the two builds is
 * running.
 */
#include "platform/kyvMockPhysLocInterface.h"
#include "platform/kyvPhysLocFactory.h"
#include "support/kyvTestSupport.h"

#include "physLocFixtures.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

// Built twice: with the stand-in libraries that lack physloc_encode on the
// loader's path, and (KYVTEST_PHYSLOC_ABSENT) with none at all. Either way
// the family's library cannot be used.
using namespace physlocfixture;

namespace
{
// The warning here names no platform, unlike the one for an unknown family.
constexpr const char kWarning[] =
    "PL_FACT: Physical location will be reported by KYV as FFFFFFFFFFFFFFFF for all FRUs.";

#ifdef KYVTEST_PHYSLOC_ABSENT
#define KYVTEST_LIBRARIES Absent
constexpr bool kLibraryAbsent = true;
#else
#define KYVTEST_LIBRARIES WithoutEncode
constexpr bool kLibraryAbsent = false;
#endif

std::string libraryName(const std::string& family)
{
    return isZelm(family) ? "libpl0808.so" : "libpl0707.so";
}

// The error line Initialize gives for the library as it is on the path.
std::string expectedError(const std::string& family)
{
    // The loader's message repeats the library name, so it appears twice in the line: once in the
    // square brackets and once in the loader's own text.
    if (kLibraryAbsent)
    {
        std::string name = libraryName(family);
        return encoderTag(family) + ": Failed to load physical location library [" + name + "]: (" + name +
               ": cannot open shared object file: No such file or directory)";
    }
    // Cut at the bracket because the loader's text follows; this line carries no family tag.
    return "PL_INTF: Failed to find address of symbol [physloc_encode]: (";
}

void expectMockAnswers(kyvPhysLocInterface* pl)
{
    EXPECT_EQ(pl, __kyvMockPhysLocInterface__getInstance());
    EXPECT_EQ(pl->getPhysLocForIOSlot(kAddIn), kyvPhysLocNotAvailable);
    EXPECT_EQ(pl->getPCIeSlotForIOSlot(kAddIn), "0");
    EXPECT_EQ(pl->checkIfPCICardIsOnBoard(kOnboardPort), -4);
    EXPECT_EQ(pl->checkPCIDevicesLocatedInSameChassis(kAddIn, kSameChassis), -3);
}

class PhysLocLibraryUnusable : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(PhysLocLibraryUnusable, ErrorAndWarningOnceThenMockForTheProcess)
{
    const std::string family = GetParam();
    startHost(family);
    expectMockAnswers(kyvPhysLocFactory::getPhysLocInterface());
    EXPECT_EQ(kyvtest::logCount(expectedError(family)), 1) << expectedError(family);
    EXPECT_EQ(kyvtest::logCount(kWarning), 1);
    EXPECT_EQ(kyvtest::logCount("Successfully loaded physical location library."), 0);

    // Not tried again, even once a working library is in the process.
    std::string working = kyvtest::buildDir() + "/sim/physloc/" + libraryName(family);
    // From here a second attempt to load by name could succeed, so getting the mock again shows
    // that the failure was remembered.
    void* handle = dlopen(working.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (int i = 0; i < 3; ++i)
    {
        expectMockAnswers(kyvPhysLocFactory::getPhysLocInterface());
    }
    EXPECT_EQ(kyvtest::logCount(expectedError(family)), 1);
    EXPECT_EQ(kyvtest::logCount(kWarning), 1);
    // Matches both kinds of error line, so a different failure on a later call would be counted
    // too.
    EXPECT_EQ(kyvtest::logCount("Failed to"), 1);
    dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(KYVTEST_LIBRARIES, PhysLocLibraryUnusable, ::testing::Values(kQz, kZelm1, kZelm2),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string family = param.param;
                             // The parameter was copied into a std::string so that these
                             // comparisons go by content and not by pointer.
                             return family == kQz ? "Qz" : family == kZelm1 ? "Zelm1" : "Zelm2";
                         });
