#include "kyvMegaRAIDTestHost.h"

#include "resources/megaraid/kyvSASLSIEvent.h"
#include "sim/storelib/kyvsimStoreLib.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

// The registration of the library's events for every controller, its
// withdrawal beside callbacks at work, and the stand-in's deliveries by
// sequence number.
namespace
{
using mrtest::unregistrations;

// Raised on the delivery thread and read by the test thread, hence atomic.
std::atomic<int> received{0};

void receiver(KYV_SAS_EVENT_DETAIL* /*detail*/)
{
    ++received;
}

kyvSASLSIEvent* events()
{
    return kyvSASLSIEvent::getInstance();
}

// The library initialised over `controllers` (ids 0, 1, ...).
void initialise(unsigned count, const std::string& faults = "[]", unsigned newestSeq = 0)
{
    // Controller ids run from 0 and the serials follow them: SK0, SK1 and so on. The faults are a
    // JSON array, and newestSeq is the number each controller's event log starts from.
    std::vector<mrtest::Controller> controllers;
    for (unsigned id = 0; id < count; ++id)
    {
        mrtest::Controller c;
        c.id = id;
        c.serial = "SK" + std::to_string(id);
        c.newestSeq = newestSeq;
        controllers.push_back(c);
    }
    mrtest::writeLibrary(controllers, faults);
    // A failure here leaves only this helper; the calling test records it and carries on.
    ASSERT_TRUE(kyvStoreLibInterface::getInstance()->kyvStoreInit());
}

// The (0, 1) commands sent, with the number of controllers each registered.
std::vector<unsigned> registrations()
{
    // Refused commands are listed as well, so a refusal followed by a retry over one controller
    // gives {1, 1}.
    std::vector<unsigned> counts;
    for (const kyvtest::StoreLibCall& call : kyvtest::storeLibCalls())
    {
        if (call.type == kSlCmdTypeLibrary && call.cmd == kSlCmdRegisterEvents)
        {
            counts.push_back(call.id);
        }
    }
    return counts;
}

TEST(EventRegistration, LeavesOutTheControllerWhoseLogCannotBeRead)
{
    // Status 32778 is 0x800a, the value expected in the warning. The fault names controller 1, so
    // the logs of 0 and 2 stay readable.
    initialise(3, R"([{"type": 7, "cmd": 0, "ctrl": 1, "status": 32778}])");
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    // One command covers both remaining controllers.
    EXPECT_EQ(registrations(), std::vector<unsigned>{2});
    // Stays 1 for two controllers, because it tells that a registration is in force and not how
    // many controllers it covers.
    EXPECT_EQ(events()->registered, 1u);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Skipping AEN registration for this controller. (ID: [1]; "
                                                    "rval = [0x800a])"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Invalid controller"));
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [2] LSI MR controllers. (Unique ID: [0x"));

    // Deliveries follow the file: the left-out controller's event never
    // comes, the next one does.
    mrtest::injectEvent(1);
    mrtest::injectEvent(2);
    ASSERT_TRUE(kyvtest::eventually([] { return received.load() >= 1; }));
    mrtest::injectEvent(0);
    ASSERT_TRUE(kyvtest::eventually([] { return received.load() >= 2; }));
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
    // Three events were injected, and an event from controller 1 would have made this 3. The count
    // is final because the withdrawal has already returned.
    EXPECT_EQ(received.load(), 2);
}

struct NoSelectionCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    unsigned listedAtRegistration;
    const char* faults;
    const char* warning;
};

void PrintTo(const NoSelectionCase& item, std::ostream* out)
{
    *out << item.name;
}

// The second fault names no controller and so applies to both: two are listed, but none can be
// selected.
const NoSelectionCase kNoSelection[] = {
    {"NoControllerListed", 0, "[]", "(Total: [0]; Selected: [0])"},
    {"NoLogReadable", 2, R"([{"type": 7, "cmd": 0, "status": 32770}])", "(Total: [2]; Selected: [0])"},
};

class EventRegistrationWithoutControllers : public ::testing::TestWithParam<NoSelectionCase>
{
};

TEST_P(EventRegistrationWithoutControllers, SendsNothingAndSaysSo)
{
    const NoSelectionCase& c = GetParam();
    // Brings the library up with two controllers first. The next call rewrites the fixture, and
    // its kyvStoreInit must succeed even when that fixture lists no controller.
    initialise(2);
    // The library's list as a cache build last read it.
    initialise(c.listedAtRegistration, c.faults);
    mrtest::rebuildCache();
    EXPECT_FALSE(events()->RegisterForAEN(&receiver));
    // With nothing selected, no command goes out at all, not even one for zero controllers.
    EXPECT_TRUE(registrations().empty());
    EXPECT_EQ(events()->registered, 0u);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, std::string("Unable to register for AEN: No controllers could be "
                                                                "selected. ") +
                                                        c.warning));
}

INSTANTIATE_TEST_SUITE_P(Lists, EventRegistrationWithoutControllers, ::testing::ValuesIn(kNoSelection),
                         [](const ::testing::TestParamInfo<NoSelectionCase>& param) { return param.param.name; });

struct RefusalCase
{
    const char* name;
    unsigned status;
    const char* error;
    const char* debug;
};

void PrintTo(const RefusalCase& item, std::ostream* out)
{
    *out << item.name;
}

// A status with a known text is logged with that text. For 0x1234 there is none, so the error line
// has nothing between its two spaces and shows the status in decimal, 4660, while the debug line
// falls back to a general message.
const RefusalCase kRefusals[] = {
    {"StatusWithItsText", 0x8004, "RegisterAENCall failed WMI Registration failed", "WMI Registration failed"},
    {"StatusWithoutText", 0x1234, "RegisterAENCall failed  (rval:4660)", "RegisterAEN command failed"},
};

class EventRegistrationRefused : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(EventRegistrationRefused, KeepsTheReceiverAndTriesAgainNextTime)
{
    const RefusalCase& c = GetParam();
    // "times": 1 makes only the first registration command fail, so the second attempt below goes
    // through.
    initialise(1, R"([{"type": 0, "cmd": 1, "times": 1, "status": )" + std::to_string(c.status) + "}]");
    EXPECT_FALSE(events()->RegisterForAEN(&receiver));
    // The receiver stays in place after the refusal, although nothing is registered.
    EXPECT_EQ(kyvSASLSIEvent::_kyvSASFunc.load(), &receiver);
    EXPECT_EQ(events()->registered, 0u);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, c.error));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, c.debug));

    EXPECT_TRUE(events()->RegisterForAEN(&receiver));
    EXPECT_EQ(registrations(), (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, EventRegistrationRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST(EventRegistration, WithoutTheLibraryIsRefusedQuietly)
{
    // No fixture and no controller: the library knows none.
    EXPECT_FALSE(events()->RegisterForAEN(&receiver));
    // Unlike a command the library refuses, this refusal leaves no receiver set.
    EXPECT_EQ(kyvSASLSIEvent::_kyvSASFunc.load(), nullptr);
    EXPECT_TRUE(registrations().empty());
}

TEST(EventUnregistration, SendsNothingUnlessRegistered)
{
    initialise(1);
    // Having nothing to withdraw counts as success.
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
    EXPECT_EQ(unregistrations(), 0);
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
    // Of the three calls, only the one made while a registration was in force sent a command.
    EXPECT_EQ(unregistrations(), 1);
    EXPECT_EQ(events()->registered, 0u);
}

TEST(EventUnregistration, RefusedThreeTimesStaysRegistered)
{
    // Without "times" the fault hits every attempt; 32777 is the 0x8009 expected below.
    initialise(1, R"([{"type": 0, "cmd": 2, "status": 32777}])");
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    EXPECT_EQ(events()->UnregisterForAEN(), 0x8009u);
    EXPECT_EQ(unregistrations(), 3);
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        // Attempts are numbered from 1 in the log, with one line for each.
        EXPECT_EQ(kyvtest::logCount("Failed to unregister AEN for LSI MR controllers on attempt #" +
                                    std::to_string(attempt) + ". (Unique ID: [0x"),
                  1)
            << attempt;
    }
    EXPECT_EQ(kyvtest::logCount("rval: [0x8009])"), 3);
    // The library still has the registration, so the count must not drop; the next RegisterForAEN
    // relies on it to know that something is left to withdraw.
    EXPECT_EQ(events()->registered, 1u);
    // The lock stays removed, so events the library still delivers are turned away.
    EXPECT_TRUE(kyvSASLSIEvent::epRemoveLock.isRemoved());
}

// A registration the library refused to withdraw still delivers: the next
// registration withdraws it first, and is refused while it cannot.
struct LeftoverCase
{
    const char* name;
    const char* faults;
    bool registers;
    // Total of withdrawal commands over both calls, UnregisterForAEN and the RegisterForAEN after
    // it.
    int withdrawals;
};

void PrintTo(const LeftoverCase& item, std::ostream* out)
{
    *out << item.name;
}

// In the first case UnregisterForAEN uses up the three faults, and the withdrawal sent by
// RegisterForAEN is the fourth and succeeds. In the second case each call makes three failing
// attempts, which gives 6, and the new registration is refused.
const LeftoverCase kLeftovers[] = {
    {"WithdrawnAtTheFourthTry", R"([{"type": 0, "cmd": 2, "times": 3, "status": 32777}])", true, 4},
    {"StillRefused", R"([{"type": 0, "cmd": 2, "status": 32777}])", false, 6},
};

class EventRegistrationLeftover : public ::testing::TestWithParam<LeftoverCase>
{
};

TEST_P(EventRegistrationLeftover, IsWithdrawnBeforeANewOne)
{
    const LeftoverCase& c = GetParam();
    initialise(1, c.faults);
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    ASSERT_EQ(events()->UnregisterForAEN(), 0x8009u);
    ASSERT_EQ(events()->registered, 1u);

    EXPECT_EQ(events()->RegisterForAEN(&receiver), c.registers);
    EXPECT_EQ(unregistrations(), c.withdrawals);
    // A new registration command goes out only once the old registration is withdrawn.
    EXPECT_EQ(registrations().size(), c.registers ? 2u : 1u);
    // Holds in both cases: it stands for the new registration or for the one that could not be
    // withdrawn.
    EXPECT_EQ(events()->registered, 1u);
    // Only a successful new registration puts the lock back into use.
    EXPECT_EQ(kyvSASLSIEvent::epRemoveLock.isRemoved(), !c.registers);
    EXPECT_EQ(kyvtest::logCount("is still in force."), c.registers ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Withdrawals, EventRegistrationLeftover, ::testing::ValuesIn(kLeftovers),
                         [](const ::testing::TestParamInfo<LeftoverCase>& param) { return param.param.name; });

// A receiver that holds the event until the test lets it go.
struct Gate
{
    // The receiver sets inside on entry and left just before it returns; the test sets open to let
    // it go.
    std::atomic<bool> inside{false};
    std::atomic<bool> open{false};
    std::atomic<bool> left{false};
};

Gate& gate()
{
    static Gate instance;
    return instance;
}

void heldReceiver(KYV_SAS_EVENT_DETAIL* /*detail*/)
{
    gate().inside = true;
    // Spins on the delivery thread, so a test that uses this receiver must set open before it
    // joins anything that waits for the callback.
    while (!gate().open.load())
    {
        std::this_thread::yield();
    }
    gate().left = true;
}

TEST(EventUnregistration, WaitsForTheCallbackAtWork)
{
    initialise(1);
    ASSERT_TRUE(events()->RegisterForAEN(&heldReceiver));
    mrtest::injectEvent(0);
    // The receiver must be inside first, or the withdrawal could finish before there is a callback
    // to wait for.
    ASSERT_TRUE(kyvtest::eventually([] { return gate().inside.load(); }));

    std::atomic<bool> callbackLeftFirst{false};
    std::atomic<bool> returned{false};
    // Runs on a thread of its own because UnregisterForAEN blocks until the gate opens. The lambda
    // refers to locals of this test, so the thread has to be joined before they go.
    std::thread unregistering([&] {
        events()->UnregisterForAEN();
        // Read as soon as the withdrawal returns: false here would mean that it did not wait for
        // the receiver.
        callbackLeftFirst = gate().left.load();
        returned = true;
    });
    // Shows that the withdrawal has begun, so the checks below see it waiting and not merely
    // unstarted.
    ASSERT_TRUE(kyvtest::eventually([] { return kyvSASLSIEvent::epRemoveLock.isRemoved(); }));
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(unregistrations(), 0); // the command waits for the callback too
    gate().open = true;
    unregistering.join();
    EXPECT_TRUE(callbackLeftFirst.load());
    EXPECT_EQ(unregistrations(), 1);
}

TEST(EventCallback, HandsNothingOnAfterTheWithdrawalOrForABadEvent)
{
    initialise(1);
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    // A controller event, one the callback hands on when its status is 0.
    _SL_EVENT_DETAIL_T detail = {};
    detail.firmwareEvent.code = 0x0143;
    detail.firmwareEvent.locale = 0x0020;
    detail.status = 5;
    // The callback returns the failed status as its own result and hands nothing on.
    EXPECT_EQ(AENCallBack(&detail), 5u);
    EXPECT_EQ(received.load(), 0);
    detail.status = 0;
    // Called directly on this thread, so the count can be checked at once.
    EXPECT_EQ(AENCallBack(&detail), 0u);
    EXPECT_EQ(received.load(), 1);

    ASSERT_EQ(events()->UnregisterForAEN(), 0u);
    // The same detail was handed on a moment ago, so only the withdrawal can be what stops it now.
    EXPECT_EQ(AENCallBack(&detail), 0u);
    EXPECT_EQ(received.load(), 1);
    // A call that is turned away must not leave a hold behind, or a later withdrawal would wait
    // for it.
    EXPECT_EQ(kyvSASLSIEvent::epRemoveLock.holders(), 0);
}

TEST(EventRegistration, AfterAWithdrawalDeliversAgain)
{
    initialise(1);
    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    mrtest::injectEvent(0);
    ASSERT_TRUE(kyvtest::eventually([] { return received.load() == 1; }));
    ASSERT_EQ(events()->UnregisterForAEN(), 0u);

    ASSERT_TRUE(events()->RegisterForAEN(&receiver));
    // The lock was marked removed by the withdrawal; without being made usable again it would turn
    // every new callback away.
    EXPECT_FALSE(kyvSASLSIEvent::epRemoveLock.isRemoved());
    // Read before the next event is injected, so the one hold is the registration's.
    EXPECT_EQ(kyvSASLSIEvent::epRemoveLock.holders(), 1);
    mrtest::injectEvent(0);
    EXPECT_TRUE(kyvtest::eventually([] { return received.load() == 2; }));
    EXPECT_EQ(events()->UnregisterForAEN(), 0u);
}

// The stand-in's side: what a raw registration receives, detail by detail.
std::mutex deliveredMutex;
// Returns a reference to the shared vector, so callers must hold deliveredMutex for as long as
// they use it.
std::vector<_SL_EVENT_DETAIL_T>& delivered()
{
    static std::vector<_SL_EVENT_DETAIL_T> details;
    return details;
}

// Runs on the delivery thread and copies the whole detail, so that tests can read it after the
// callback has returned.
std::uint32_t recordDetail(_SL_EVENT_DETAIL_T* detail)
{
    std::lock_guard<std::mutex> guard(deliveredMutex);
    delivered().push_back(*detail);
    return 0;
}

std::size_t deliveredCount()
{
    std::lock_guard<std::mutex> guard(deliveredMutex);
    return delivered().size();
}

// A raw registration of controllers 0 and 1 after their numbers `seq0` and
// `seq1`; its unique id.
std::uint32_t registerRaw(std::uint32_t seq0, std::uint32_t seq1)
{
    const std::uint32_t seq[] = {seq0, seq1};
    _SL_REG_AEN_INPUT_T input = {};
    input.count = 2;
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        input.entries[i].ctrlId = i;
        input.entries[i].locale = kSlAllLocales;
        // Only events with a higher number are delivered: 11 here means that 12 is the first to
        // come.
        input.entries[i].seqNum = seq[i];
    }
    input.callback = &recordDetail;
    _SL_REG_AEN_OUTPUT_T output = {};
    // EXPECT is used because GoogleTest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(events()->RegisterAENCall(&input, &output), 0u);
    return output.uniqueId;
}

// Returns the library's status; a second call with the same id gives kStoreLibNoRegistration.
std::uint32_t unregisterRaw(std::uint32_t uniqueId)
{
    _SL_LIB_CMD_PARAM_T command = {};
    command.cmdType = kSlCmdTypeLibrary;
    command.cmd = kSlCmdRemoveEvents;
    command.cmdParam.id = uniqueId;
    return kyvStoreLibInterface::getInstance()->ProcessLibCommandCall(&command);
}

// With the default seq the event takes the controller's next number; a value such as 30 sets it
// outright.
kyvtest::StoreLibEvent event(unsigned ctrl, const std::string& description, long long seq = -1)
{
    kyvtest::StoreLibEvent e;
    e.ctrl = ctrl;
    e.code = 0x0071;
    e.locale = 0x0002;
    e.eventClass = -1;
    e.argType = 0x0F;
    // The two literals join into 24 hex digits, which are 12 argument bytes.
    e.args = "0900fc0300000000"
             "03000000";
    e.description = description;
    e.seq = seq;
    return e;
}

std::vector<std::string> deliveredDescriptions()
{
    std::lock_guard<std::mutex> guard(deliveredMutex);
    std::vector<std::string> texts;
    for (const _SL_EVENT_DETAIL_T& detail : delivered())
    {
        // The description may fill its field without a terminator, so the length has to be
        // bounded.
        texts.emplace_back(detail.firmwareEvent.description,
                           strnlen(detail.firmwareEvent.description, kMrEventDescriptionLength));
    }
    return texts;
}

TEST(StandInDeliveries, ComeInOrderOnceEachAboveTheRegisteredNumber)
{
    initialise(2, "[]", 10);
    // The newest number is set to 10, so this event takes 11 on controller 0, while controller 1
    // stays at 10.
    kyvtest::appendStoreLibEvent(event(0, "before")); // 11: in the log already
    _MR_EVT_LOG_INFO info = {};
    ASSERT_EQ(events()->IssueEventSequenceInfo(&info, 0), 0u);
    EXPECT_EQ(info.newestSeqNum, 11u);
    ASSERT_EQ(events()->IssueEventSequenceInfo(&info, 1), 0u);
    EXPECT_EQ(info.newestSeqNum, 10u);
    EXPECT_EQ(events()->IssueEventSequenceInfo(&info, 7), kSlStatusInvalidCtrl);

    // Registers each controller at its newest number, so "before" is not delivered and the next
    // event of either controller is.
    std::uint32_t id = registerRaw(11, 10);
    // Mirrors the event file line by line, so that the replacement below begins with the same
    // content.
    std::string grown = kyvtest::storeLibEventLine(event(0, "before")) + "\n";
    for (const kyvtest::StoreLibEvent& e :
         {event(1, "first"), event(5, "unregistered controller"), event(0, "second"), event(0, "explicit", 30)})
    {
        kyvtest::appendStoreLibEvent(e);
        grown += kyvtest::storeLibEventLine(e) + "\n";
    }
    // Three of the four events arrive; controller 5 is not part of the registration.
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 3; }));
    // The grown file replaced, with an old number again and a new line.
    grown += kyvtest::storeLibEventLine(event(0, "stale", 12)) + "\n" + kyvtest::storeLibEventLine(event(1, "third")) +
             "\n" + R"({"ctrl": 1, "code": )";
    // The old lines are read again but must not be delivered twice. "stale" has number 12, below
    // the 30 that controller 0 has reached, so it is skipped. "third" is new on controller 1 and
    // comes. The last line is cut off in the middle of its JSON and yields no event.
    kyvtest::replaceHostFile("/sim/storelib/events.jsonl", grown);
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 4; }));
    EXPECT_EQ(unregisterRaw(id), 0u);
    EXPECT_EQ(deliveredDescriptions(), (std::vector<std::string>{"first", "second", "explicit", "third"}));

    // Taken only now because deliveredDescriptions locks the same mutex, which is not recursive.
    std::lock_guard<std::mutex> guard(deliveredMutex);
    const _SL_EVENT_DETAIL_T& first = delivered()[0];
    EXPECT_EQ(first.status, 0u);
    EXPECT_EQ(first.ctrlId, 1u);
    EXPECT_EQ(first.firmwareEvent.code, 0x0071u);
    EXPECT_EQ(first.firmwareEvent.locale, 0x0002u);
    EXPECT_EQ(first.firmwareEvent.eventClass, -1);
    EXPECT_EQ(first.firmwareEvent.argType, 0x0Fu);
    // Thirteen bytes: the twelve given by event() and one beyond them, which must be zero.
    const std::uint8_t args[] = {0x09, 0x00, 0xFC, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(first.firmwareEvent.args, args, sizeof(args)), 0);
}

TEST(StandInDeliveries, CarryTheirFaults)
{
    // The fault applies to the second delivery only, so the events before and after it keep status
    // 0.
    initialise(2, R"([{"event": true, "call": 2, "times": 1, "noNul": true, "status": 7}])");
    std::uint32_t id = registerRaw(0, 0);
    kyvtest::appendStoreLibEvent(event(0, "plain"));
    kyvtest::appendStoreLibEvent(event(0, "faulted"));
    kyvtest::appendStoreLibEvent(event(0, std::string(200, 'x')));
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 3; }));
    EXPECT_EQ(unregisterRaw(id), 0u);
    // The first withdrawal used up the id.
    EXPECT_EQ(unregisterRaw(id), kyvsim::kStoreLibNoRegistration);

    std::lock_guard<std::mutex> guard(deliveredMutex);
    ASSERT_EQ(delivered().size(), 3u);
    EXPECT_EQ(delivered()[0].status, 0u);
    EXPECT_STREQ(delivered()[0].firmwareEvent.description, "plain");
    EXPECT_EQ(delivered()[1].status, 7u);
    // With noNul the 7 characters of "faulted" are padded with spaces to the full field, which
    // leaves no terminator.
    std::string padded = std::string("faulted") + std::string(kMrEventDescriptionLength - 7, ' ');
    EXPECT_EQ(std::string(delivered()[1].firmwareEvent.description, kMrEventDescriptionLength), padded);
    // The 200 characters are cut to the length of the field, which they fill completely.
    EXPECT_EQ(std::string(delivered()[2].firmwareEvent.description, kMrEventDescriptionLength),
              std::string(kMrEventDescriptionLength, 'x'));
}

// A file that replaced the log by a rename is the one followed from then on:
// what is appended to it comes too, once.
TEST(StandInDeliveries, FollowTheFileThatReplacedTheLog)
{
    initialise(2);
    std::uint32_t id = registerRaw(0, 0);
    kyvtest::appendStoreLibEvent(event(0, "first"));
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 1; }));
    // "first" is repeated in the new file but must not come again; only "second" lies above the
    // number already delivered.
    kyvtest::replaceHostFile("/sim/storelib/events.jsonl", kyvtest::storeLibEventLine(event(0, "first")) + "\n" +
                                                               kyvtest::storeLibEventLine(event(0, "second")) + "\n");
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 2; }));
    // Goes into the replacement file, so a reader still holding the old one open would miss it.
    kyvtest::appendStoreLibEvent(event(0, "third"));
    ASSERT_TRUE(kyvtest::eventually([] { return deliveredCount() >= 3; }));
    EXPECT_EQ(unregisterRaw(id), 0u);
    EXPECT_EQ(deliveredDescriptions(), (std::vector<std::string>{"first", "second", "third"}));
}

// How many of this process's threads have the name.
int threadsNamed(const std::string& name)
{
    int count = 0;
    // Linux keeps one directory per thread here, with the thread's name in its comm file.
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        // A thread that ends before its file is read makes getline fail and is not counted.
        count += std::getline(comm, text) && text == name ? 1 : 0;
    }
    return count;
}

// The delivery thread has a name, so that a benchmark tells its cost from
// the daemon's own threads'; it ends with the registration.
TEST(StandInDeliveries, RunOnANamedThreadThatEndsWithTheRegistration)
{
    initialise(2);
    // The name is 15 characters long, the most Linux keeps; a longer one could not match in full.
    EXPECT_EQ(threadsNamed("storelib-events"), 0);
    std::uint32_t id = registerRaw(0, 0);
    // Waits because the new thread may not carry its name yet when the registration returns.
    EXPECT_TRUE(kyvtest::eventually([] { return threadsNamed("storelib-events") == 1; }));
    EXPECT_EQ(unregisterRaw(id), 0u);
    EXPECT_TRUE(kyvtest::eventually([] { return threadsNamed("storelib-events") == 0; }));
}
} // namespace
