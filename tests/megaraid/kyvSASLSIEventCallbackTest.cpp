#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvEventArgs.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <syslog.h>
#include <vector>

// The callback on the stand-in library's delivery thread: events injected
// through events.jsonl become event records with the controller's and the
// drive's serial numbers, rebuild the cache part they name and reach the
// receiver; what is dropped leaves no record and sends no command.
namespace
{
using kyvtest::EventArgs;
using kyvtest::StoreLibEvent;
// Expected wherever an event gives no enclosure, slot or volume target.
constexpr std::uint32_t kNone = KYV_SAS_EVENT_DETAIL::kNoId;

// Controller 0 ("SKA") with drive 12 (enclosure 4, slot 9, serial in its
// INQUIRY data), SAS drive 13 whose VPD page 80h fails, and volume 2.
std::string fixture(const std::string& vpd80 = R"({"status": 32770})")
{
    // vpd80 is pasted in as raw JSON, so it must be a complete value. The default makes the page
    // read fail with 32770 (0x8002); an object with a "serial" makes it succeed.
    return R"({"controllers": [{"id": 0, "serial": "SKA", "firmware": "52.20.0-4341",
        "pci": {"vendor": 4096, "device": 93, "subvendor": 4096, "subdevice": 37731, "bus": 23},
        "drives": [
          {"deviceId": 12, "interface": 3, "vendor": "ATA", "inq36_67": "SERD12", "enclosure": 4, "slot": 9,
           "blocks": 100, "blockSize": 512},
          {"deviceId": 13, "interface": 2, "vendor": "SEAGATE", "enclosure": 4, "slot": 10, "blocks": 100,
           "blockSize": 512, "vpd80": )" +
           vpd80 + R"(}],
        "volumes": [{"target": 2, "primary": 1, "spanDepth": 1, "state": 3, "blocks": 100, "members": [12]}]}]})";
}

// Every record handed on, copied as the receiver must.
std::mutex gMutex;
// Guarded by gMutex; deliver empties it after each marker.
std::vector<KYV_SAS_EVENT_DETAIL> gRecords;
// Event code for which keep throws; 0 matches no code injected here.
std::uint32_t gThrowOn = 0;

// Stores the copy before it may throw, so a test still sees the record whose handling failed. The
// guard releases the mutex while the exception unwinds.
void keep(KYV_SAS_EVENT_DETAIL* detail)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gRecords.push_back(*detail);
    if (detail->eventCode == gThrowOn)
    {
        throw std::runtime_error("receiver failed");
    }
}

std::size_t recordCount()
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gRecords.size();
}

// Calling back() on an empty vector is undefined, so check recordCount() first, as deliver does.
KYV_SAS_EVENT_DETAIL lastRecord()
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gRecords.back();
}

// A battery event by code: handed on with no cache rebuild, so it marks
// the end of what came before it without commands of its own.
constexpr std::uint32_t kMarkerCode = 0x0092;
StoreLibEvent marker()
{
    StoreLibEvent event;
    event.code = kMarkerCode;
    event.locale = 0x0008;
    event.description = "marker";
    return event;
}

// The arguments travel as hex text; the default EventArgs suits events whose argument type is 0.
StoreLibEvent event(std::uint16_t locale, std::uint32_t code, int eventClass, unsigned argType,
                    const EventArgs& args = EventArgs(), const std::string& description = "An event")
{
    StoreLibEvent e;
    e.locale = locale;
    e.code = code;
    e.eventClass = eventClass;
    e.argType = argType;
    e.args = args.hex();
    e.description = description;
    return e;
}

class MegaRAIDEventCallback : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture());
        kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
        ASSERT_TRUE(library->kyvStoreInit());
        // The cache must be filled before events can arrive, because the callback takes the serial
        // numbers from it. This is also the first build in which drive 13's serial number fails,
        // which the retry test counts on.
        library->cacheBuild("All");
        ASSERT_TRUE(kyvSASLSIEvent::getInstance()->RegisterForAEN(&keep));
    }
    void TearDown() override { kyvSASLSIEvent::getInstance()->UnregisterForAEN(); }

    // Injects the event and then the marker and waits for the marker: the
    // records and the commands the event gave.
    bool deliver(const StoreLibEvent& injected, std::vector<KYV_SAS_EVENT_DETAIL>& records,
                 std::vector<kyvtest::StoreLibCall>& calls)
    {
        // Both counts are taken before the injection, so the commands sent by SetUp or an earlier
        // delivery stay out of the result.
        std::size_t recordsBefore = recordCount();
        std::size_t callsBefore = kyvtest::storeLibCalls().size();
        kyvtest::appendStoreLibEvent(injected);
        kyvtest::appendStoreLibEvent(marker());
        // Events are handled one after another, so the marker's record means the injected event is
        // finished, even when it was dropped and left nothing to wait for.
        if (!kyvtest::eventually([] { return recordCount() > 0 && lastRecord().eventCode == kMarkerCode; }))
        {
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(gMutex);
            // Leaves out the marker, which is the last record: [event, marker] gives one record,
            // and [marker] alone gives none.
            records.assign(gRecords.begin() + static_cast<std::ptrdiff_t>(recordsBefore), gRecords.end() - 1);
            // Without this, a second deliver would find the old marker as the last record and
            // return before its own event was handled.
            gRecords.clear();
        }
        std::vector<kyvtest::StoreLibCall> all = kyvtest::storeLibCalls();
        calls.assign(all.begin() + static_cast<std::ptrdiff_t>(callsBefore), all.end());
        return true;
    }
};

int countOf(const std::vector<kyvtest::StoreLibCall>& calls, unsigned type, unsigned cmd)
{
    int count = 0;
    for (const kyvtest::StoreLibCall& call : calls)
    {
        count += call.type == type && call.cmd == cmd ? 1 : 0;
    }
    return count;
}

// For a dropped event only the injected event, scope and line are checked; the remaining
// expectations are placeholders.
struct Case
{
    const char* name;
    StoreLibEvent injected;
    bool handedOn;
    const char* category;
    std::uint32_t severity;
    const char* pdSerial;
    std::uint32_t enclIndex;
    std::uint32_t slot;
    std::uint32_t newState;
    std::uint32_t target;
    const char* scope; // "PD", "LD", "CTRL" or "" for the cache part rebuilt
    const char* line;  // a line the callback writes, or null
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class EventCallbackCases : public MegaRAIDEventCallback, public ::testing::WithParamInterface<Case>
{
};

TEST_P(EventCallbackCases, RecordAndRebuildScope)
{
    const Case& c = GetParam();
    // SetUp writes to the log too, and the counts below must cover this case alone.
    kyvtest::clearLog();
    std::vector<KYV_SAS_EVENT_DETAIL> records;
    std::vector<kyvtest::StoreLibCall> calls;
    ASSERT_TRUE(deliver(c.injected, records, calls));

    // Each comparison works both ways. Scope "PD" requires command 4 and forbids 0x0D and 0, while
    // an empty scope forbids all three, so a rebuild that is too wide fails as well.
    EXPECT_EQ(countOf(calls, kSlCmdTypeController, 4) > 0, std::string(c.scope) == "PD");
    EXPECT_EQ(countOf(calls, kSlCmdTypeController, 0x0D) > 0, std::string(c.scope) == "LD");
    EXPECT_EQ(countOf(calls, kSlCmdTypeController, 0) > 0, std::string(c.scope) == "CTRL");
    if (c.line != nullptr)
    {
        EXPECT_EQ(kyvtest::logCount(c.line), 1) << c.line;
    }
    if (!c.handedOn)
    {
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(kyvtest::logCount("[Msg # "), 1); // the marker's
        return;
    }
    // Has to stop the test on a mismatch, since records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    const KYV_SAS_EVENT_DETAIL& record = records[0];
    EXPECT_EQ(record.eventCode, c.injected.code);
    EXPECT_EQ(record.eventLocale, c.category);
    EXPECT_EQ(record.severity, c.severity);
    EXPECT_EQ(record.ctrlId, 0u);
    EXPECT_EQ(record.ctrlSerialNumber, "SKA");
    EXPECT_EQ(record.pdSerialNumber, c.pdSerial);
    EXPECT_EQ(record.enclIndex, c.enclIndex);
    EXPECT_EQ(record.slotNumber, c.slot);
    EXPECT_EQ(record.newState, c.newState);
    EXPECT_EQ(record.ldTargetId, c.target);
    EXPECT_EQ(record.description, c.injected.description);
    char line[64];
    // Code 0x72 gives "[Msg # 0x0072] "; the description follows directly after it.
    std::snprintf(line, sizeof(line), "[Msg # 0x%04x] ", c.injected.code);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, line + c.injected.description));
}

// The record and the log line must hold exactly these 128 characters, so reading beyond the end of
// the text would fail the comparison.
const std::string kLong(128, 'L');

// DriveStateChange puts device 12 at byte 0, enclosure 4 at 2, slot 9 at 3 and state 0x18 at 8;
// device 12 leads to serial SERD12. WideEnclosure has a two-byte enclosure, 0x0104, which moves
// the slot to byte 5, and fills the other bytes with 0xEE so that a read at the wrong offset
// shows. Classes 0, 1, 2, 3 and 5 expect severities 2, 3, 4, 5 and 7, and class -3 also expects 7.
// Locale 0x0003 has two bits set, so code 0x008A settles the category.
INSTANTIATE_TEST_SUITE_P(
    Injected, EventCallbackCases,
    ::testing::Values(Case{"DriveStateChange",
                           event(0x0002, 0x0072, 0, 0x0F, EventArgs().u16(0, 12).u8(2, 4).u8(3, 9).u32(8, 0x18)), true,
                           "PD_EVENT", 2, "SERD12", 4, 9, 0x18, kNone, "PD",
                           "Resetting retry/failure counters on PD inserted/state-change event @ [4:9]."},
                      Case{"VolumeByCodeOfTwoBits", event(0x0003, 0x008A, 1, 0x08, EventArgs().u16(0, 2).u32(8, 3)),
                           true, "LD_EVENT", 3, "NotAvailable", kNone, kNone, 3, 2, "LD", nullptr},
                      Case{"BatteryByCode", event(0x0000, 0x0002, 2, 0), true, "BBU_EVENT", 4, "", kNone, kNone, 0,
                           kNone, "", nullptr},
                      Case{"AllLocalesDropped", event(0xFFFF, 0x0072, 2, 0x0F, EventArgs().u16(0, 12)), false, "", 0,
                           "", 0, 0, 0, 0, "", nullptr},
                      Case{"UnnamedDropped", event(0x0000, 0x1234, 2, 0), false, "", 0, "", 0, 0, 0, 0, "", nullptr},
                      Case{"ClassThree", event(0x0020, 0x0198, 3, 0), true, "CTRL_EVENT", 5, "NotAvailable", kNone,
                           kNone, 0, kNone, "CTRL", nullptr},
                      Case{"ClassFive", event(0x0020, 0x0198, 5, 0), true, "CTRL_EVENT", 7, "NotAvailable", kNone,
                           kNone, 0, kNone, "CTRL", nullptr},
                      Case{"ClassMinusThree", event(0x0020, 0x0198, -3, 0), true, "CTRL_EVENT", 7, "NotAvailable",
                           kNone, kNone, 0, kNone, "CTRL", nullptr},
                      Case{"WideEnclosure",
                           event(0x0002, 0x0060, 0, 0x1D, EventArgs().fill(0xEE).u16(0, 12).u16(2, 0x0104).u8(5, 9)),
                           true, "PD_EVENT", 2, "SERD12", 0x0104, 9, 0, kNone, "PD", nullptr},
                      Case{"UnknownDriveArgType", event(0x0002, 0x0060, 0, 0x40, EventArgs().u16(0, 12)), true,
                           "PD_EVENT", 2, "NotAvailable", kNone, kNone, 0, kNone, "PD",
                           "Ignoring LSI MegaRAID PD-locale event argument type: [64]; Event code: [0x60]"},
                      Case{"UnknownDrive", event(0x0002, 0x0060, 0, 0x01, EventArgs().u16(0, 99).u8(2, 1).u8(3, 2)),
                           true, "PD_EVENT", 2, "NotAvailable", 1, 2, 0, kNone, "PD", nullptr},
                      Case{"LongDescriptionWithoutNul", event(0x0020, 0x0198, 0, 0, EventArgs(), kLong), true,
                           "CTRL_EVENT", 2, "NotAvailable", kNone, kNone, 0, kNone, "CTRL", nullptr}),
    kyvtest::CaseName());

TEST_F(MegaRAIDEventCallback, NonZeroStatusAndOtherControllersAreNotHandled)
{
    StoreLibEvent failed = event(0x0020, 0x0198, 2, 0);
    // The status alone must stop this event: with status 0, the same locale and code are handed on
    // and rebuild the controller part.
    failed.status = 0x8002;
    std::vector<KYV_SAS_EVENT_DETAIL> records;
    std::vector<kyvtest::StoreLibCall> calls;
    ASSERT_TRUE(deliver(failed, records, calls));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(countOf(calls, kSlCmdTypeController, 0), 0);
}

// A drive whose serial number failed three builds is read no more, until
// an insertion event starts its retries again.
TEST_F(MegaRAIDEventCallback, ADriveInsertionResetsTheDrivesRetries)
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    // With the build in SetUp, these two make the three failures that end the reading of drive
    // 13's page.
    library->cacheBuild("PD_EVENT");
    library->cacheBuild("PD_EVENT");
    // From here the page can be read, so a serial number that stays empty is due to the used-up
    // retries and not to the drive.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(R"({"serial": "SERS13"})"));
    // Returns "absent" when the drive is missing, which keeps a lost drive apart from one with an
    // empty serial number.
    auto serialOf13 = [library] {
        for (const kyvStoreLibInterface::PD_INFO& drive : library->getPDInventoryForCtrl(0))
        {
            if (drive.deviceId == 13)
            {
                return drive.serialNumber;
            }
        }
        return std::string("absent");
    };
    std::vector<KYV_SAS_EVENT_DETAIL> records;
    std::vector<kyvtest::StoreLibCall> calls;
    // Code 0x0060 rebuilds the drive part but does not reset the retries.
    ASSERT_TRUE(deliver(event(0x0002, 0x0060, 0, 0x01, EventArgs().u16(0, 13).u8(2, 4).u8(3, 10)), records, calls));
    EXPECT_EQ(serialOf13(), ""); // no page read without the reset

    // Code 0x005B resets the retries before the rebuild, which then reads the page and caches
    // SERS13.
    ASSERT_TRUE(deliver(event(0x0002, 0x005B, 0, 0x01, EventArgs().u16(0, 13).u8(2, 4).u8(3, 10)), records, calls));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pdSerialNumber, ""); // as cached before the rebuild
    EXPECT_EQ(serialOf13(), "SERS13");
    EXPECT_TRUE(kyvtest::logContains("Resetting retry/failure counters on PD inserted/state-change event @ [4:10]."));
}

TEST_F(MegaRAIDEventCallback, AnExceptionStaysOnTheLibrarysThread)
{
    gThrowOn = 0x0198;
    std::vector<KYV_SAS_EVENT_DETAIL> records;
    std::vector<kyvtest::StoreLibCall> calls;
    // The marker comes after the event whose receiver throws, so its arrival shows that the
    // delivery thread survived the exception.
    ASSERT_TRUE(deliver(event(0x0020, 0x0198, 2, 0), records, calls));
    EXPECT_EQ(records.size(), 1u);
    // Needs no wait: this line belongs to the event before the marker, whose handling is already
    // over.
    EXPECT_EQ(kyvtest::logCount("Event 0x0198 of controller [0] not handled: receiver failed"), 1);
    // The lock was given back: only the registration holds it.
    EXPECT_TRUE(kyvtest::eventually([] { return kyvSASLSIEvent::epRemoveLock.holders() == 1; }));
    // The global outlives the test, so it is put back.
    gThrowOn = 0;
    ASSERT_TRUE(deliver(event(0x0020, 0x0199, 2, 0), records, calls));
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(MegaRAIDEventCallback, AnEventAfterTheUnregistrationBeganHasNoEffect)
{
    ASSERT_EQ(kyvSASLSIEvent::getInstance()->UnregisterForAEN(), 0u);
    // Zeroed, so the controller id and status are both 0 until set.
    _SL_EVENT_DETAIL_T detail = {};
    detail.firmwareEvent.code = 0x0198;
    detail.firmwareEvent.locale = 0x0020;
    // Counted after the withdrawal, whose own command must not be included.
    std::size_t callsBefore = kyvtest::storeLibCalls().size();
    kyvtest::clearLog();
    EXPECT_EQ(AENCallBack(&detail), 0u);
    detail.status = 0x8002;
    // A failed status is returned unchanged even after the withdrawal.
    EXPECT_EQ(AENCallBack(&detail), 0x8002u);
    EXPECT_EQ(recordCount(), 0u);
    EXPECT_EQ(kyvtest::storeLibCalls().size(), callsBefore);
    EXPECT_FALSE(kyvtest::logContains("[Msg # "));
    // The registration's hold is gone, and the calls that were turned away left none behind.
    EXPECT_EQ(kyvSASLSIEvent::epRemoveLock.holders(), 0);
}
} // namespace
