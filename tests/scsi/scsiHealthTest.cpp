// The health, temperature, wear and identity commands of SAS and SATA drives
// against a simulated drive: what each sends and what it makes of the answer.
#include "kyvsimScsi.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kyvtest::CaseName;

namespace
{
// `count` times the byte `hex`, as the descriptions write bytes.
std::string bytes(std::size_t count, const char* hex)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The space goes only between bytes: bytes(3, "00") is "00 00 00". Callers that join
        // several pieces add the spaces around them themselves, and a count of 0 gives an empty
        // text.
        text += (i > 0 ? " " : "") + std::string(hex);
    }
    return text;
}

// Turns an int result into the text that a case compares, so that commands with different result
// types can share one table.
std::string number(int value)
{
    return std::to_string(value);
}

// A temperature parameter as the drive status sees it: the value, and
// whether it was read.
std::string parameter(int value, bool read)
{
    return std::to_string(value) + (read ? " read" : " not read");
}

// Fetches page 0Dh once and runs both parsers on the same copy, which they only read. The result
// shows the length, both values and both flags, as in "16: 40 read, 65 read", because a value can
// be given without counting as read.
std::string sasTemperatures(int fd)
{
    // No case expects a length of 99, so it shows when get_sas_temp leaves the length unset.
    // Failed calls are expected to set it to 0, which gives "null 0".
    unsigned length = 99;
    unsigned char* page = get_sas_temp(fd, &length);
    if (page == nullptr)
    {
        return "null " + std::to_string(length);
    }
    bool currentRead = false;
    bool maximumRead = false;
    int current = sas_parse_current(page, length, &currentRead);
    int maximum = sas_parse_mcot(page, length, &maximumRead);
    // Freed after both parsers have run. What they gave are plain numbers that do not point into
    // the page.
    std::free(page);
    return std::to_string(length) + ": " + parameter(current, currentRead) + ", " + parameter(maximum, maximumRead);
}

// The result code, the length and the first byte of a statistics page, and
// both temperatures of a page 05h.
std::string sataLog(int fd, int page)
{
    // An invalid address that is not null: get_sata_log must replace it in every case, with null
    // when it fails. If it stayed, the test below would take it for data and read through it.
    char* data = reinterpret_cast<char*>(0x1);
    unsigned length = 99;
    int result = get_sata_log(fd, page, &data, &length);
    std::string shown = std::to_string(result) + " " + std::to_string(length);
    // The pointer decides, not the result code, so a buffer handed back together with an error
    // would be shown and freed as well. Failures are expected to end after the two numbers, as in
    // "-4 0".
    if (data != nullptr)
    {
        int current = 0;
        int maximum = 0;
        // The first byte is read without looking at the length, so data that is not null must hold
        // at least one byte. The cast keeps bytes from 80h upwards from showing as negative
        // numbers.
        shown += " [" + std::to_string(static_cast<unsigned char>(data[0])) + "]";
        // Only page 05h holds temperatures. For the other pages the first byte is all that is
        // shown.
        if (page == 5)
        {
            // The parser's bool says whether the temperature was found, and the number is added
            // only then. A page of one byte gives "0 1 [1] no T no M": the read itself succeeded,
            // but neither value is in it.
            shown += sata_parse_current(data, length, &current) ? " T=" + std::to_string(current) : " no T";
            shown += sata_parse_mcot(data, length, &maximum) ? " M=" + std::to_string(maximum) : " no M";
        }
        std::free(data);
    }
    return shown;
}

std::string sataPowerOn(int fd)
{
    // Failed reads are expected to show -1, so the function has to store that itself. The 99 would
    // give away a path that leaves the hours alone.
    int hours = 99;
    int result = get_sata_pwron(fd, &hours);
    return std::to_string(result) + " " + std::to_string(hours);
}

// The result, the length and bytes 24-27 of the vendor log; the buffer's
// first byte shows whether a failed read wrote into it.
std::string vendorLog(int fd)
{
    char buffer[4096];
    // A known filling, so that bytes the command did not write can be told from those it did.
    // After a failure the four bytes at 24 must still read "xxxx".
    std::memset(buffer, 'x', sizeof(buffer));
    unsigned length = 99;
    int result = get_sata_log_vpd_pgD0(fd, buffer, &length);
    // The four bytes are taken by count because the log has no terminating zero. The expected
    // answer begins with 00h, which differs from 'x', so its first byte is enough to tell
    // "written" from "untouched".
    return std::to_string(result) + " " + std::to_string(length) + " [" + std::string(buffer + 24, 4) + "] " +
           (buffer[0] == 'x' ? "untouched" : "written");
}

std::string revision(int fd)
{
    char* text = get_sata_DiskRev(fd);
    if (text == nullptr)
    {
        return "null";
    }
    // Takes exactly eight characters, so spaces and even zero bytes within the revision stay
    // visible, then checks the ninth for the terminator. The returned buffer must therefore hold
    // nine bytes.
    std::string shown = "[" + std::string(text, 8) + "]" + (text[8] == '\0' ? "" : " unterminated");
    std::free(text);
    return shown;
}

std::string smartLog(int fd)
{
    unsigned char* log = get_sata_sct_stat(fd);
    if (log == nullptr)
    {
        return "null";
    }
    // The first and the last byte of the 512-byte log: together they show that the whole sector
    // was handed over, as in "1 255" for a log that begins with 01h and ends with FFh.
    std::string shown = std::to_string(log[0]) + " " + std::to_string(log[511]);
    std::free(log);
    return shown;
}

// ATA data puts the low byte of a word first: the bytes 06 05 are 0506h, which is 1286. The caller
// makes sure that byte 2 * index + 1 exists.
unsigned word(const unsigned char* data, std::size_t index)
{
    return data[2 * index] | static_cast<unsigned>(data[2 * index + 1]) << 8;
}

// Asks for `size` bytes and shows the result, the length received and, if they arrived, three
// words of the identity. An added "overrun" means that the command wrote past the length it was
// given.
std::string identify(int fd, unsigned size)
{
    // One byte more than the command is told of. It begins as AAh and has to stay so, since
    // neither the data nor any zero filling may reach it.
    std::vector<unsigned char> buffer(size + 1, 0xAA);
    // Goes in as the size of the buffer and comes back as the number of bytes received: 512
    // becomes 30 after a short answer and 0 after a failed ioctl.
    unsigned length = size;
    int result = get_ata_identify_device_info(fd, buffer.data(), &length);
    std::string shown = std::to_string(result) + " " + std::to_string(length);
    // Word 217 occupies bytes 434 and 435, so 436 bytes are needed before the three words can be
    // shown. A request for 100 bytes succeeds with "0 100" and no words.
    if (result == 0 && length >= 436)
    {
        char words[64];
        std::snprintf(words, sizeof(words), " %04x %04x %04x", word(buffer.data(), 76), word(buffer.data(), 80),
                      word(buffer.data(), 217));
        shown += words;
    }
    return shown + (buffer[size] == 0xAA ? "" : " overrun");
}

// Byte 2 of LOG SENSE joins the page with 40h, the request for current cumulative values: 2Fh
// becomes 6Fh, 0Dh becomes 4Dh. The log messages name this joined byte. Bytes 7-8 are the
// allocation length, 62h or 98 here, and must agree with the transfer length in the cases.
const std::string kLog2F = "4d 00 6f 00 00 00 00 00 62 00";
const std::string kLog0D = "4d 00 4d 00 00 00 00 00 10 00";
const std::string kLog11 = "4d 00 51 00 00 00 00 00 10 00";
const std::string kLog15 = "4d 00 55 00 00 00 00 00 20 00";
// Byte 2 joins 08h, the request for the grown defect list, with the format asked for: format 4
// gives 0Ch, format 0 gives 08h and format 3 gives 0Bh. The length in bytes 7-8 is 1000h, 4096.
const std::string kDefects = "37 00 0c 00 00 00 00 10 00 00";
const std::string kMode04 = "5a 00 04 00 00 00 00 10 00 00";
// The 08h in byte 1 asks for no block descriptors. A drive may send them all the same, so the
// cases with modeAnswer("1a", 8, ...) put some before the page. The allocation length of this
// short command is the single byte 4.
const std::string kMode1C = "1a 08 1c 00 fc 00";
const std::string kMode19 = "1a 08 19 00 ff 00";
// An ATA command wrapped in ATA PASS-THROUGH(16): byte 14 is the ATA command (2Fh, read log), byte
// 6 the count of one sector, byte 8 the log address 04h and byte 10 the page of that log. Page 05h
// is for temperatures, 01h for the power-on hours and 07h for wear.
std::string statistics(const char* page)
{
    return std::string("85 09 0e 00 00 00 01 00 04 00 ") + page + " 00 00 00 2f 00";
}
// The same wrapping with log address 03h in byte 8. The next constant differs from it in this byte
// alone, so a fault for both logs can use the prefix "85 08".
const std::string kErrorLog = "85 08 0e 00 00 00 01 00 03 00 00 00 00 00 2f 00";
const std::string kVendorLog = "85 08 0e 00 00 00 01 00 d0 00 00 00 00 00 2f 00";
// This log is read through the SMART command B0h instead: byte 4 holds its function D5h, byte 8
// the log address 0Eh, and the 4Fh and C2h in bytes 10 and 12 are the signature every SMART
// command must carry.
const std::string kSmartLog = "85 08 0e 00 d5 00 01 00 0e 00 4f 00 c2 00 b0 00";
const std::string kIdentify = "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00";

// A drive whose MODE SENSE answer (the CDB's first byte `opcode`: 1Ah or
// 5Ah) puts `descriptors` bytes of block descriptors, each `fill`, between
// its header and `page`, whatever the CDB asked for; the header's lengths
// say so.
std::string modeAnswer(const char* opcode, std::size_t descriptors, const std::vector<std::uint8_t>& page,
                       std::uint8_t fill = 0x00)
{
    const bool ten = std::string(opcode) == "5a";
    // MODE SENSE(10) answers with a header of 8 bytes, the short form with one of 4. The
    // descriptors and then the page are appended to it, so the length fields can be filled in only
    // once the total is known.
    std::vector<std::uint8_t> data(ten ? 8 : 4, 0);
    data.resize(data.size() + descriptors, fill);
    data.insert(data.end(), page.begin(), page.end());
    if (ten)
    {
        // The length does not count its own two bytes: 8 header bytes, 16 of descriptors and a
        // page of 24 make 48, so 46 is stored. Only the low byte is written, which is enough while
        // the total stays below 258.
        data[1] = static_cast<std::uint8_t>(data.size() - 2);
        // The flag for long LBA descriptors, which are 16 bytes each instead of 8. The parser has
        // to find the page by the descriptor length, whichever kind is announced.
        data[4] = descriptors == 16 ? 0x01 : 0x00; // LONGLBA
        data[7] = static_cast<std::uint8_t>(descriptors);
    }
    else
    {
        // In the short header the length field is one byte and leaves out just itself, hence the 1
        // here and the 2 above.
        data[0] = static_cast<std::uint8_t>(data.size() - 1);
        data[3] = static_cast<std::uint8_t>(descriptors);
    }
    // The fault matches on the opcode alone, so this answer is given for any page the command
    // names.
    return R"("drive": {"faults": [{"cdb": ")" + std::string(opcode) + R"(", "data": ")" + kyvsim::hexText(data) +
           R"("}]})";
}

std::vector<std::uint8_t> rigidDiskPage(unsigned rotationRate)
{
    // The page comes from the simulator's own builder. With only the rate set here, answers made
    // by hand keep the layout of those the simulated drive gives itself.
    kyvsim::ScsiDriveFacts facts;
    facts.rotationRate = rotationRate;
    return kyvsim::rigidDiskPage(facts);
}

// The informational exceptions control page with these flags (byte 2).
std::vector<std::uint8_t> exceptionsControlPage(std::uint8_t flags)
{
    std::vector<std::uint8_t> page = kyvsim::exceptionsControlPage();
    // Only the flags differ from the simulator's page. The cases expect 1 for 11h and 0 for 10h.
    // One of them also fills the descriptors with 11h, so a search that strays into them would
    // wrongly give 1.
    page[2] = flags;
    return page;
}

// A SATA drive with every ATA log it can give.
const std::string kSata = R"("vendor": "ATA", "serial": "SATA0001", "revision": "1A2B3C4D", "rotationRate": 1,
    "temperature": 36, "maxTemperature": 70, "wear": 3, "powerOnHours": 128,
    "sata": {"word76": 1286, "word80": 2032, "errorLogIndex": 0, "vendorLog": "QVD0"})";

// A row may repeat a key of kSata: the later one counts, so the added "wear": 200 replaces the 3.
// Several results are computed: health 5d 10 is 23824, 59 minutes are 0 hours, and 80 bytes of
// defects are 10 entries of 8 bytes or 20 short ones of 4. The rotation rate ends 22 bytes into
// mode page 04h, so 8 + 8 + 22 = 38 bytes are needed behind a short descriptor and 8 + 16 + 22 =
// 46 behind a long one.
const scsitest::CommandCase kHealthCases[] = {
    // Log page 2Fh
    {"UnitTemperature",
     R"("temperature": 36)",
     [](int fd) { return number(get_unit_temp(fd)); },
     "36",
     {kLog2F},
     98,
     ""},
    {"UnitTemperatureNotAvailable",
     R"("temperature": 255)",
     [](int fd) { return number(get_unit_temp(fd)); },
     "-1",
     {kLog2F},
     98,
     ""},
    {"UnitTemperatureOfTenBytes",
     R"("drive": {"faults": [{"cdb": "4d 00 6f", "transfer": 10}]})",
     [](int fd) { return number(get_unit_temp(fd)); },
     "-4",
     {kLog2F},
     98,
     "IOCTL for LOG SENSE(6Fh) returned 10 bytes. (Min expected: 11)"},
    {"UnitTemperatureNotSupported",
     R"("drive": {"log": {"2f": {"unsupported": 5}}})",
     [](int fd) { return number(get_unit_temp(fd)); },
     "-7",
     {kLog2F},
     98,
     "LOG SENSE(6Fh) command failed."},
    {"UnitTemperatureOfAnotherPage",
     R"("drive": {"faults": [{"cdb": "4d", "page": "0d"}]})",
     [](int fd) { return number(get_unit_temp(fd)); },
     "-1",
     {kLog2F},
     98,
     ""},
    {"HealthOfTenBytes",
     R"("exception": "5d10", "drive": {"faults": [{"cdb": "4d 00 6f", "transfer": 10}]})",
     [](int fd) { return number(get_sas_health(fd)); },
     "23824",
     {kLog2F},
     98,
     "SAS Health Response: 2f 5d 10"},
    {"HealthOfNineBytes",
     R"("drive": {"faults": [{"cdb": "4d 00 6f", "transfer": 9}]})",
     [](int fd) { return number(get_sas_health(fd)); },
     "-4",
     {kLog2F},
     98,
     "IOCTL for LOG SENSE(6Fh) returned 9 bytes. (Min expected: 10)"},
    {"HealthNotSupported",
     R"("drive": {"log": {"2f": {"unsupported": 5}}})",
     [](int fd) { return number(get_sas_health(fd)); },
     "-7",
     {kLog2F},
     98,
     ""},
    {"HealthAborted",
     R"("drive": {"log": {"2f": {"unsupported": 11}}})",
     [](int fd) { return number(get_sas_health(fd)); },
     "-9",
     {kLog2F},
     98,
     ""},
    {"HealthOfAnotherPage",
     R"("exception": "5d10", "drive": {"faults": [{"cdb": "4d", "page": "0d"}]})",
     [](int fd) { return number(get_sas_health(fd)); },
     "-1",
     {kLog2F},
     98,
     ""},
    {"HealthWhoseIoctlFails",
     R"("drive": {"faults": [{"cdb": "4d", "ioctlErrno": 5}]})",
     [](int fd) { return number(get_sas_health(fd)); },
     "-2",
     {kLog2F},
     98,
     "IOCTL for LOG SENSE(6Fh) failed. (-1, 5)"},
    // Log page 0Dh
    {"TemperaturePageOfTwoParameters",
     R"("temperature": 40, "maxTemperature": 65)",
     sasTemperatures,
     "16: 40 read, 65 read",
     {kLog0D},
     16,
     ""},
    {"TemperaturePageLongerThanTheTransfer",
     R"("drive": {"log": {"0d": "0d 00 00 0e 00 00 03 02 00 28 00 01 03 02 00 41 00 00"}})",
     sasTemperatures,
     "null 0",
     {kLog0D},
     16,
     "IOCTL for LOG SENSE(4Dh) returned 16 bytes. (Min expected: 18)"},
    {"TemperaturePageOfOneParameter",
     R"("drive": {"log": {"0d": "0d 00 00 06 00 00 03 02 00 28"}})",
     sasTemperatures,
     "10: 40 read, 0 not read",
     {kLog0D},
     16,
     ""},
    {"TemperaturePageOfThreeBytes",
     R"("drive": {"faults": [{"cdb": "4d 00 4d", "transfer": 3}]})",
     sasTemperatures,
     "null 0",
     {kLog0D},
     16,
     "IOCTL for LOG SENSE(4Dh) returned 3 bytes. (Min expected: 4)"},
    {"TemperaturePageNotSupported",
     R"("drive": {"log": {"0d": {"unsupported": 5}}})",
     sasTemperatures,
     "null 0",
     {kLog0D},
     16,
     "LOG SENSE(4Dh) command failed."},
    {"TemperatureOfAnotherPageIsNotRead",
     R"("temperature": 40, "drive": {"faults": [{"cdb": "4d", "page": "2f"}]})",
     sasTemperatures,
     "16: 40 not read, 60 not read",
     {kLog0D},
     16,
     ""},
    // Log page 11h
    {"Wear",
     R"("wear": 200)",
     [](int fd) { return number(get_sas_ssd_wear(fd)); },
     "200",
     {kLog11},
     16,
     "Wear Response: 11 08 c8"},
    {"WearOfAnotherPageIsNotRead",
     R"("wear": 3, "drive": {"faults": [{"cdb": "4d", "page": "2f"}]})",
     [](int fd) { return number(get_sas_ssd_wear(fd)); },
     "-1",
     {kLog11},
     16,
     ""},
    {"WearOfAnotherPageLength",
     R"("drive": {"log": {"11": "11 00 00 0c 00 01 03 04 00 00 00 c8"}})",
     [](int fd) { return number(get_sas_ssd_wear(fd)); },
     "-1",
     {kLog11},
     16,
     ""},
    {"WearOfARotatingDrive",
     "",
     [](int fd) { return number(get_sas_ssd_wear(fd)); },
     "-7",
     {kLog11},
     16,
     "LOG SENSE(51h) command failed."},
    // Log page 15h
    {"PowerOnHours", R"("powerOnHours": 60)", [](int fd) { return number(get_sas_pwron(fd)); }, "60", {kLog15}, 32, ""},
    {"PowerOnMinutesBelowAnHour",
     R"("drive": {"log": {"15": "15 00 00 10 00 00 03 0c 00 00 00 3b"}})",
     [](int fd) { return number(get_sas_pwron(fd)); },
     "0",
     {kLog15},
     32,
     ""},
    {"PowerOnOfAnotherPage",
     R"("drive": {"faults": [{"cdb": "4d", "page": "2f"}]})",
     [](int fd) { return number(get_sas_pwron(fd)); },
     "-1",
     {kLog15},
     32,
     ""},
    {"PowerOnOfElevenBytes",
     R"("drive": {"faults": [{"cdb": "4d", "transfer": 11}]})",
     [](int fd) { return number(get_sas_pwron(fd)); },
     "-4",
     {kLog15},
     32,
     "IOCTL for LOG SENSE(55h) returned 11 bytes. (Min expected: 12)"},
    // READ DEFECT DATA(10)
    {"DefectsBytesFromIndex",
     R"("defects": {"format": 4, "length": 80})",
     [](int fd) { return number(get_defect_data_size(fd, 4)); },
     "10",
     {kDefects},
     4096,
     ""},
    {"DefectsShortBlock",
     R"("defects": {"format": 0, "length": 80})",
     [](int fd) { return number(get_defect_data_size(fd, 0)); },
     "20",
     {"37 00 08 00 00 00 00 10 00 00"},
     4096,
     ""},
    {"DefectsOfAnotherFormat",
     R"("defects": {"format": 3, "length": 80})",
     [](int fd) { return number(get_defect_data_size(fd, 3)); },
     "0",
     {"37 00 0b 00 00 00 00 10 00 00"},
     4096,
     ""},
    {"DefectsOfThreeBytes",
     R"("defects": {"length": 80}, "drive": {"faults": [{"cdb": "37", "transfer": 3}]})",
     [](int fd) { return number(get_defect_data_size(fd, 4)); },
     "0",
     {kDefects},
     4096,
     "IOCTL for READ DEFECT DATA returned 3 bytes. (Min expected: 4)"},
    {"DefectsRefused",
     R"("drive": {"defects": {"unsupported": 5}})",
     [](int fd) { return number(get_defect_data_size(fd, 4)); },
     "0",
     {kDefects},
     4096,
     "READ DEFECT DATA command failed."},
    // Mode page 04h behind the block descriptors the header announces
    {"Speed",
     R"("rotationRate": 7200)",
     [](int fd) { return number(get_unit_speed(fd)); },
     "7200",
     {kMode04},
     4096,
     "Speed Response: 1c 20"},
    {"SpeedBehindALongLbaDescriptor",
     modeAnswer("5a", 16, rigidDiskPage(7200)),
     [](int fd) { return number(get_unit_speed(fd)); },
     "7200",
     {kMode04},
     4096,
     ""},
    {"SpeedWithoutBlockDescriptors",
     modeAnswer("5a", 0, rigidDiskPage(7200)),
     [](int fd) { return number(get_unit_speed(fd)); },
     "7200",
     {kMode04},
     4096,
     ""},
    {"SpeedOfAnotherPage",
     R"("rotationRate": 7200, "drive": {"faults": [{"cdb": "5a", "page": "08"}]})",
     [](int fd) { return number(get_unit_speed(fd)); },
     "-1",
     {kMode04},
     4096,
     ""},
    {"SpeedOfThirtySevenBytes",
     R"("rotationRate": 7200, "drive": {"faults": [{"cdb": "5a", "transfer": 37}]})",
     [](int fd) { return number(get_unit_speed(fd)); },
     "-4",
     {kMode04},
     4096,
     "IOCTL for MODE SENSE 10 returned 37 bytes. (Min expected: 38)"},
    {"SpeedCutBeforeTheRateBehindALongLbaDescriptor",
     R"("drive": {"faults": [{"cdb": "5a", "data": ")" +
         kyvsim::hexText(std::vector<std::uint8_t>{0x00, 0x2E, 0, 0, 0x01, 0, 0, 0x10}) + " " + bytes(16, "00") +
         " 04 16 " + bytes(19, "00") + R"("}]})",
     [](int fd) { return number(get_unit_speed(fd)); },
     "-4",
     {kMode04},
     4096,
     "IOCTL for MODE SENSE 10 returned 45 bytes. (Min expected: 46)"},
    {"SpeedOfAHeaderAlone",
     R"("drive": {"faults": [{"cdb": "5a", "transfer": 7}]})",
     [](int fd) { return number(get_unit_speed(fd)); },
     "-4",
     {kMode04},
     4096,
     "IOCTL for MODE SENSE 10 returned 7 bytes. (Min expected: 8)"},
    // Mode page 1Ch behind the header and the block descriptors it announces
    {"Smart", "", [](int fd) { return number(is_unit_smart(fd)); }, "1", {kMode1C}, 252, "Smart Response: 0f 00 00 00"},
    {"SmartBehindBlockDescriptors",
     modeAnswer("1a", 8, exceptionsControlPage(0x11)),
     [](int fd) { return number(is_unit_smart(fd)); },
     "1",
     {kMode1C},
     252,
     ""},
    {"SmartNotInThePageBehindBlockDescriptors",
     modeAnswer("1a", 8, exceptionsControlPage(0x10), 0x11),
     [](int fd) { return number(is_unit_smart(fd)); },
     "0",
     {kMode1C},
     252,
     ""},
    {"SmartNotFound",
     modeAnswer("1a", 0, exceptionsControlPage(0x10)),
     [](int fd) { return number(is_unit_smart(fd)); },
     "0",
     {kMode1C},
     252,
     ""},
    {"SmartOfAnotherPage",
     R"("drive": {"faults": [{"cdb": "1a", "page": "19"}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "-1",
     {kMode1C},
     252,
     ""},
    {"SmartWithNoModeData",
     R"("drive": {"faults": [{"cdb": "1a 08 1c", "data": "03 00 00 00"}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "0",
     {kMode1C},
     252,
     ""},
    {"SmartOfDescriptorsAlone",
     R"("drive": {"faults": [{"cdb": "1a 08 1c", "data": "0b 00 00 08 00 00 00 00 00 00 00 11"}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "0",
     {kMode1C},
     252,
     ""},
    {"SmartLengthAboveAHundred",
     R"("drive": {"faults": [{"cdb": "1a 08 1c", "data": "68 00 00 00 1c 11"}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "0",
     {kMode1C},
     252,
     ""},
    {"SmartLengthBeyondTheAnswer",
     R"("drive": {"faults": [{"cdb": "1a 08 1c", "data": "0b 00 00 00 1c 0a 11"}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "-4",
     {kMode1C},
     252,
     "IOCTL for MODE SENSE returned 7 bytes. (Min expected: 12)"},
    {"SmartWhoseIoctlFails",
     R"("drive": {"faults": [{"cdb": "1a", "ioctlErrno": 5}]})",
     [](int fd) { return number(is_unit_smart(fd)); },
     "-1",
     {kMode1C},
     252,
     "IOCTL for MODE SENSE failed. (-1, 5)"},
    // Mode page 19h
    {"ProtocolSas",
     "",
     [](int fd) { return number(get_scsi_transport_protocol(fd)); },
     "6",
     {kMode19},
     255,
     "PSPP Response: 0b 00 00 00 19 06 06"},
    {"ProtocolWithThePsBit",
     R"("drive": {"mode": {"19": "99 06 06 00 00 00 00 00"}})",
     [](int fd) { return number(get_scsi_transport_protocol(fd)); },
     "6",
     {kMode19},
     255,
     ""},
    {"ProtocolOfAnEmptyPage",
     R"("drive": {"mode": {"19": "19 00 06"}})",
     [](int fd) { return number(get_scsi_transport_protocol(fd)); },
     "-1",
     {kMode19},
     255,
     ""},
    {"ProtocolOfAnotherPage",
     R"("drive": {"faults": [{"cdb": "1a", "page": "1c"}]})",
     [](int fd) { return number(get_scsi_transport_protocol(fd)); },
     "-1",
     {kMode19},
     255,
     ""},
    {"ProtocolOfSixBytes",
     R"("drive": {"faults": [{"cdb": "1a", "transfer": 6}]})",
     [](int fd) { return number(get_scsi_transport_protocol(fd)); },
     "-4",
     {kMode19},
     255,
     "IOCTL for protocol-specific port page returned 6 bytes. (Min expected: 7)"},
    // Device Statistics
    {"StatisticsTemperatures",
     kSata,
     [](int fd) { return sataLog(fd, 5); },
     "0 512 [1] T=36 M=70",
     {statistics("05")},
     512,
     ""},
    {"StatisticsOfOneByte",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "transfer": 1}]})",
     [](int fd) { return sataLog(fd, 5); },
     "0 1 [1] no T no M",
     {statistics("05")},
     512,
     ""},
    {"StatisticsOfRevisionZero",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "data": "00 00 05 00 00 00 00 00 24 00 00 00 00 00 00 c0"}]})",
     [](int fd) { return sataLog(fd, 5); },
     "0 16 [0] no T no M",
     {statistics("05")},
     512,
     "The requested page 05 is not supported by Device Statistics Log(04h)"},
    {"StatisticsOfNoBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "transfer": 0}]})",
     [](int fd) { return sataLog(fd, 1); },
     "-4 0",
     {statistics("01")},
     512,
     "IOCTL for ATA DEV STAT LOG(1) returned no data."},
    {"StatisticsFailedKeepTheCount",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "hostStatus": 7, "resid": 500}]})",
     [](int fd) { return sataLog(fd, 1); },
     "-3 12",
     {statistics("01")},
     512,
     "ATA DEV STAT LOG(1) command failed."},
    {"StatisticsWhoseIoctlFails",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "ioctlErrno": 5}]})",
     [](int fd) { return sataLog(fd, 7); },
     "-2 0",
     {statistics("07")},
     512,
     "IOCTL for ATA DEV STAT LOG(7) failed. (-1, 5)"},
    {"SataWear",
     kSata + R"(, "wear": 200)",
     [](int fd) { return number(get_sata_ssd_wear(fd)); },
     "200",
     {statistics("07")},
     512,
     ""},
    {"SataWearNotSupported",
     kSata + R"(, "drive": {"ata": {"statistics": {"07": {"unsupported": 5}}}})",
     [](int fd) { return number(get_sata_ssd_wear(fd)); },
     "-7",
     {statistics("07")},
     512,
     ""},
    {"SataWearAborted",
     kSata + R"(, "drive": {"ata": {"statistics": {"07": {"unsupported": 11}}}})",
     [](int fd) { return number(get_sata_ssd_wear(fd)); },
     "-9",
     {statistics("07")},
     512,
     ""},
    {"SataWearOfEightBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "transfer": 8}]})",
     [](int fd) { return number(get_sata_ssd_wear(fd)); },
     "0",
     {statistics("07")},
     512,
     ""},
    {"SataPowerOnHours", kSata, sataPowerOn, "0 128", {statistics("01")}, 512, ""},
    {"SataPowerOnTenThousandHours",
     kSata + R"(, "powerOnHours": 10000)",
     sataPowerOn,
     "0 10000",
     {statistics("01")},
     512,
     ""},
    {"SataPowerOnOfNineteenBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 09", "transfer": 19}]})",
     sataPowerOn,
     "0 -1",
     {statistics("01")},
     512,
     ""},
    {"SataPowerOnNotSupported",
     kSata + R"(, "drive": {"ata": {"statistics": {"01": {"unsupported": 5}}}})",
     sataPowerOn,
     "-7 -1",
     {statistics("01")},
     512,
     ""},
    // SMART error log 03h
    {"ErrorLogIndex",
     kSata + R"(, "sata": {"errorLogIndex": 5})",
     [](int fd) { return number(get_sata_health(fd)); },
     "5",
     {kErrorLog},
     512,
     "SATA Health Response(log address 03h): 01 00 05 00",
     20000},
    {"ErrorLogOfAnotherVersion",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08 0e 00 00 00 01 00 03", "data": "00 00 05 00"}]})",
     [](int fd) { return number(get_sata_health(fd)); },
     "-1",
     {kErrorLog},
     512,
     "",
     20000},
    {"ErrorLogOfThreeBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "transfer": 3}]})",
     [](int fd) { return number(get_sata_health(fd)); },
     "-4",
     {kErrorLog},
     512,
     "IOCTL for SMART error log (address 03h) returned 3 bytes. (Min expected: 4)",
     20000},
    // Vendor log D0h
    {"VendorLog",
     kSata,
     vendorLog,
     "0 512 [QVD0] written",
     {kVendorLog},
     512,
     "SATA Health Response(log address D0h): 00 d0 00 00",
     20000},
    {"VendorLogAfterAFailedCommand",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08 0e 00 00 00 01 00 d0", "sense": {"key": 3}}]})",
     vendorLog,
     "-1 0 [xxxx] untouched",
     {kVendorLog},
     512,
     "Read SMART error log (address D0h) command failed.",
     20000},
    {"VendorLogAfterAFailedIoctl",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "ioctlErrno": 5}]})",
     vendorLog,
     "-1 0 [xxxx] untouched",
     {kVendorLog},
     512,
     "IOCTL to read SMART error log failed. (-1, 5)",
     20000},
    {"VendorLogOfAnotherLog",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "page": "03"}]})",
     vendorLog,
     "-1 0 [xxxx] untouched",
     {kVendorLog},
     512,
     "",
     20000},
    {"VendorLogOfOneByte",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "transfer": 1}]})",
     vendorLog,
     "-1 0 [xxxx] untouched",
     {kVendorLog},
     512,
     "",
     20000},
    // IDENTIFY DEVICE
    {"FirmwareRevision", kSata, revision, "[1A2B3C4D]", {kIdentify}, 512, ""},
    {"FirmwareRevisionHighByteFirst",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "data": ")" + bytes(46, "00") + " 31 41 " + bytes(6, "20") +
         R"("}]})",
     revision,
     "[A1      ]",
     {kIdentify},
     512,
     ""},
    // Byte 53 did not arrive: the text stops before its place, and byte 52
    // ("D") follows it.
    {"FirmwareRevisionOfFiftyThreeBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "transfer": 53}]})",
     [](int fd) {
         // The revision lies in bytes 46-53 with the two characters of each word swapped.
         // Character 6 comes from byte 53, which is missing and leaves a zero, and character 7
         // from byte 52.
         char* text = get_sata_DiskRev(fd);
         // The text ends at that zero, after "1A2B3C". Character 7 is therefore read on its own
         // and shown as a number, 68 for "D". The helper revision() would put the zero byte into
         // the result.
         std::string shown = text != nullptr ? std::string(text) + "|" + std::to_string(text[7]) : "null";
         std::free(text);
         return shown;
     },
     "1A2B3C|68",
     {kIdentify},
     512,
     ""},
    {"FirmwareRevisionOfFiftyTwoBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85 08", "transfer": 52}]})",
     revision,
     "null",
     {kIdentify},
     512,
     "IOCTL for ATA IDENTIFY DEVICE returned 52 bytes. (Min expected: 53)"},
    {"FirmwareRevisionOfASasDrive", "", revision, "null", {kIdentify}, 512, "ATA IDENTIFY DEVICE command failed."},
    {"IdentifyWords", kSata, [](int fd) { return identify(fd, 512); }, "0 512 0506 07f0 0001", {kIdentify}, 512, ""},
    {"IdentifyIntoASmallerBuffer", kSata, [](int fd) { return identify(fd, 100); }, "0 100", {kIdentify}, 100, ""},
    // An answer shorter than asked for leaves the rest zero: no identity.
    {"IdentifyOfThirtyBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85", "transfer": 30}]})",
     [](int fd) { return identify(fd, 512); },
     "-4 30",
     {kIdentify},
     512,
     "IOCTL for ATA IDENTIFY DEVICE returned 30 bytes. (Min expected: 512)"},
    {"IdentifyOfNoBytes",
     kSata + R"(, "drive": {"faults": [{"cdb": "85", "transfer": 0}]})",
     [](int fd) { return identify(fd, 512); },
     "-4 0",
     {kIdentify},
     512,
     "IOCTL for ATA IDENTIFY DEVICE returned 0 bytes. (Min expected: 512)"},
    {"IdentifyWhoseIoctlFails",
     kSata + R"(, "drive": {"faults": [{"cdb": "85", "ioctlErrno": 5}]})",
     [](int fd) { return identify(fd, 512); },
     "-2 0",
     {kIdentify},
     512,
     "IOCTL for ATA IDENTIFY DEVICE failed. (-1, 5)"},
    // SMART log 0Eh
    {"SmartLog",
     kSata + R"(, "drive": {"ata": {"smart": {"0e": "01 )" + bytes(510, "00") + R"( ff"}}})",
     smartLog,
     "1 255",
     {kSmartLog},
     512,
     ""},
    {"SmartLogShort",
     kSata + R"(, "drive": {"ata": {"smart": {"0e": ")" + bytes(512, "01") +
         R"("}}, "faults": [{"cdb": "85 08 0e 00 d5", "transfer": 511}]})",
     smartLog,
     "null",
     {kSmartLog},
     512,
     "IOCTL for READ SMART LOG returned 511 bytes. (Min expected: 512)"},
};

// No TEST_P for Command stands in this file. GoogleTest collects parameterized suites by name, so
// these rows run through the one in scsiCommandTest.cpp when both are linked into the same
// program.
INSTANTIATE_TEST_SUITE_P(Health, Command, ::testing::ValuesIn(kHealthCases), CaseName());
} // namespace

namespace
{
// The temperature parameters of a page 0Dh copy: the value the Part gives,
// and whether the drive status may take it as read.
struct SasTemperatureCase
{
    const char* name;
    // The bytes handed to the parsers. Their count is the length passed, which may be less than
    // the page's own length field claims.
    std::vector<unsigned char> page;
    // What the parser returns even if the flag says not read: another page with the same bytes
    // still gives 40. The flag, not the number, tells whether the value may be used.
    int current;
    bool currentRead;
    int maximum;
    // Not the same rule as for the current temperature: a reference of 0 counts as not given,
    // while a current value of 0 is a real one.
    bool maximumRead;
};

// A 4-byte header is followed by parameters of 6 bytes, so the length field is 0Ch for two and 06h
// for one. The values stand at bytes 9 and 15: 28h is 40 and 41h is 65. They are signed, so F6h is
// 246 - 256 = -10, and FFh gives -1, not available. The parameter codes in front must be 0 and 1,
// otherwise the value stays 0 and unread.
const SasTemperatureCase kSasTemperatureCases[] = {
    {"BothThere", {0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0x28, 0, 1, 3, 2, 0, 0x41}, 40, true, 65, true},
    // A reference of 0 is no reference; a temperature of 0 is one.
    {"BelowZeroWithAReferenceOfZero",
     {0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0xF6, 0, 1, 3, 2, 0, 0x00},
     -10,
     true,
     0,
     false},
    {"ZeroWithAReference", {0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0x00, 0, 1, 3, 2, 0, 0x41}, 0, true, 65, true},
    {"NotAvailable", {0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0xFF, 0, 1, 3, 2, 0, 0xFF}, -1, false, -1, false},
    {"OtherParameterCodes", {0x0D, 0, 0, 0x0C, 0, 1, 3, 2, 0, 0x28, 0, 2, 3, 2, 0, 0x41}, 0, false, 0, false},
    {"OneParameter", {0x0D, 0, 0, 0x06, 0, 0, 3, 2, 0, 0x28}, 40, true, 0, false},
    {"CutBeforeTheFirstValue", {0x0D, 0, 0, 0x06, 0, 0, 3, 2, 0}, 0, false, 0, false},
    {"CutBeforeTheSecondValue", {0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0x28, 0, 1, 3, 2, 0}, 40, true, 0, false},
    {"AnotherPage", {0x2F, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0x28, 0, 1, 3, 2, 0, 0x41}, 40, false, 65, false},
    {"Empty", {}, 0, false, 0, false},
};

class SasTemperature : public ::testing::TestWithParam<SasTemperatureCase>
{
};

TEST_P(SasTemperature, GivesTheValueAndWhetherItWasRead)
{
    const SasTemperatureCase& c = GetParam();
    // An exact copy on the heap: the sanitizer build sees a read past it.
    auto* page = static_cast<unsigned char*>(std::malloc(c.page.size() + 1));
    std::copy(c.page.begin(), c.page.end(), page);
    auto length = static_cast<unsigned>(c.page.size());
    // Starts as the opposite of what is expected, so the check fails if the parser leaves the flag
    // alone, for true as well as for false.
    bool read = !c.currentRead;
    EXPECT_EQ(sas_parse_current(page, length, &read), c.current);
    EXPECT_EQ(read, c.currentRead);
    read = !c.maximumRead;
    EXPECT_EQ(sas_parse_mcot(page, length, &read), c.maximum);
    EXPECT_EQ(read, c.maximumRead);
    // The flag may be left out: with null the value is the same and nothing is stored.
    EXPECT_EQ(sas_parse_mcot(page, length, nullptr), c.maximum);
    std::free(page);
}

INSTANTIATE_TEST_SUITE_P(Pages, SasTemperature, ::testing::ValuesIn(kSasTemperatureCases), CaseName());

TEST(SasTemperature, NoPageIsNotRead)
{
    // Set beforehand, so that the parser has to clear it. With no page, the length of 16 must not
    // lead to a read.
    bool read = true;
    EXPECT_EQ(sas_parse_current(nullptr, 16, &read), 0);
    EXPECT_FALSE(read);
}

// A temperature statistics page (05h) of `length` bytes with the current
// temperature's value and flags and the maximum's.
std::vector<char> statisticsPage(std::size_t length, unsigned revision, unsigned char current,
                                 unsigned char currentFlags, unsigned char maximum, unsigned char maximumFlags)
{
    // Built at full size first, because the maximum's bytes at 88 and 95 lie beyond the end of the
    // shorter pages. The cut comes last.
    std::vector<char> page(512, 0);
    page[0] = static_cast<char>(revision);
    page[2] = 0x05;
    // Each statistic takes 8 bytes with the value in the first and the flags in the last: bytes
    // 8-15 for the current temperature and 88-95 for the maximum.
    page[8] = static_cast<char>(current);
    // Bit 7 says that the drive supports the statistic and bit 6 that its value is valid. C0h is
    // both.
    page[15] = static_cast<char>(currentFlags);
    page[88] = static_cast<char>(maximum);
    page[95] = static_cast<char>(maximumFlags);
    // Drops whatever lies past `length`, like an answer that was cut off. With 95 bytes the
    // maximum's value is still there, but its flags are gone.
    page.resize(length);
    return page;
}

struct SataTemperatureCase
{
    const char* name;
    std::vector<char> page;
    // Whether the parser returns true. If not, the number beside it is 0, the value the test put
    // there before the call.
    bool currentFound;
    int current;
    bool maximumFound;
    int maximum;
};

// The valid bit alone decides: 40h is enough, 80h is not. Values are signed, so E8h is 232 - 256 =
// -24. A statistic counts only once its flags byte has arrived, which takes 16 bytes for the
// current temperature and 96 for the maximum. Revision 0 means that the page is not supported,
// whatever follows.
const SataTemperatureCase kSataTemperatureCases[] = {
    {"SupportedAndValid", statisticsPage(512, 1, 0xE8, 0xC0, 0x46, 0xC0), true, -24, true, 70},
    {"NoFlags", statisticsPage(512, 1, 0x24, 0x00, 0x46, 0x00), false, 0, false, 0},
    // A value the drive marks not valid is none, however stale it is.
    {"SupportedNotValid", statisticsPage(512, 1, 0x7F, 0x80, 0x46, 0x80), false, 0, false, 0},
    {"ValidOnly", statisticsPage(512, 1, 0x24, 0x40, 0x46, 0x40), true, 36, true, 70},
    {"RevisionZero", statisticsPage(512, 0, 0x24, 0xC0, 0x46, 0xC0), false, 0, false, 0},
    {"NinetyFiveBytes", statisticsPage(95, 1, 0x24, 0xC0, 0x46, 0xC0), true, 36, false, 0},
    {"NinetySixBytes", statisticsPage(96, 1, 0x24, 0xC0, 0x46, 0xC0), true, 36, true, 70},
    {"EightBytes", statisticsPage(8, 1, 0, 0, 0, 0), false, 0, false, 0},
    {"CutBeforeTheCurrentFlags", statisticsPage(15, 1, 0x24, 0xC0, 0x46, 0xC0), false, 0, false, 0},
    {"JustTheCurrentStatistic", statisticsPage(16, 1, 0x24, 0xC0, 0x46, 0xC0), true, 36, false, 0},
};

class SataTemperature : public ::testing::TestWithParam<SataTemperatureCase>
{
};

TEST_P(SataTemperature, FindsTheStatisticsOnlyWhenUsable)
{
    const SataTemperatureCase& c = GetParam();
    auto* page = static_cast<char*>(std::malloc(c.page.size() + 1));
    std::copy(c.page.begin(), c.page.end(), page);
    // The parsers get the real number of bytes, so the cut pages test their bounds.
    auto length = static_cast<unsigned>(c.page.size());
    // Cases without a usable statistic expect 0 afterwards, so what the parser did not find must
    // not reach the variable.
    int current = 0;
    int maximum = 0;
    EXPECT_EQ(sata_parse_current(page, length, &current), c.currentFound);
    EXPECT_EQ(current, c.current);
    EXPECT_EQ(sata_parse_mcot(page, length, &maximum), c.maximumFound);
    EXPECT_EQ(maximum, c.maximum);
    std::free(page);
}

INSTANTIATE_TEST_SUITE_P(Pages, SataTemperature, ::testing::ValuesIn(kSataTemperatureCases), CaseName());

TEST(SataTemperature, AnotherPageIsNoTemperature)
{
    std::vector<char> page = statisticsPage(512, 1, 0x24, 0xC0, 0x46, 0xC0);
    // The statistics stay valid and only the page number changes, so a refusal can come from
    // nothing else.
    page[2] = 0x07;
    int temperature = 99;
    EXPECT_FALSE(sata_parse_current(page.data(), 512, &temperature));
    EXPECT_FALSE(sata_parse_mcot(page.data(), 512, &temperature));
    // Neither call wrote to it. A caller's earlier value survives a page that is refused.
    EXPECT_EQ(temperature, 99);
}

// The vendor log is read only from a SCSI generic node: a plain file fails
// its ioctl, and nothing reaches the buffer.
TEST(VendorLog, ADescriptorThatIsNoGenericNodeGivesNothing)
{
    kyvtest::writeHostFile("/dev/sg9", "");
    kyvtest::SimulatedDrives drives;
    int fd = drives.open("sg9");
    // With a descriptor of -1 the ioctl would fail with another error than the ENOTTY (25)
    // expected below.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(vendorLog(fd), "-1 0 [xxxx] untouched");
    EXPECT_TRUE(kyvtest::logContains("IOCTL to read SMART error log failed. (-1, 25)"));
    // The failed ioctl was tried once and not repeated.
    EXPECT_EQ(kyvsim::scsiCalls().size(), 1u);
}

// Every command of a SAS and a SATA drive against every kind of malformed
// answer: one SG_IO each, results within their rules, and the sanitizer
// build sees any read or write beyond what was received.
TEST(HealthCommand, EveryCommandKeepsWithinAnyMalformedAnswer)
{
    // Both kinds of drive get the commands of both, so SATA commands also meet a SAS drive and the
    // other way round. The SATA text belongs to a constant of the namespace, so its pointer stays
    // valid through the loop.
    for (const char* drive : {R"("wear": 3, "defects": {"length": 80})", kSata.c_str()})
    {
        for (const char* fault : scsitest::kMalformedAnswers)
        {
            // Names the drive and the fault, since the same checks run for every pair.
            SCOPED_TRACE(std::string(drive) + " " + fault);
            scsitest::writeDevices(std::string(R"([{"generic": "sg0", )") + drive + R"(, "drive": {"faults": [)" +
                                   fault + "]}}]");
            // Made anew in each round. The count of 19 at the end is for one round, so the record
            // of calls has to start empty here.
            kyvtest::SimulatedDrives drives;
            int fd = drives.open("sg0");
            // Takes the value as an argument, so a command written in the call is sent once
            // although its result is compared twice. The count at the end depends on that.
            auto within = [](int value, int low, int high) { return value >= low && value <= high; };
            // The upper bound is 254 because FFh means that no temperature is available and
            // becomes -1.
            EXPECT_TRUE(within(get_unit_temp(fd), -9, 254));
            EXPECT_TRUE(within(get_sas_health(fd), -9, 0xFFFF));
            // The text is not checked: the call fetches the page and runs both parsers for the
            // sanitizer build.
            std::string temperatures = sasTemperatures(fd);
            EXPECT_TRUE(within(get_sas_ssd_wear(fd), -9, 255));
            // The drive counts minutes in 32 bits. Taken as a signed number, the lowest is
            // -2147483648, and divided by 60 it is -35791394. No upper bound is needed, since
            // hours are at most a sixtieth of the minutes.
            EXPECT_GE(get_sas_pwron(fd), -35791394);
            // At most 4096 - 4 bytes of the transfer can be defect entries, and the smallest entry
            // takes 4 bytes: 1023, whatever length or format the answer claims.
            EXPECT_LE(get_defect_data_size(fd, 4), 4092 / 4);
            EXPECT_TRUE(within(get_unit_speed(fd), -9, 0xFFFF));
            EXPECT_TRUE(within(is_unit_smart(fd), -9, 1));
            // The protocol identifier is a field of four bits, hence 15.
            EXPECT_TRUE(within(get_scsi_transport_protocol(fd), -9, 15));
            // The pages that the power-on, temperature and wear queries use. Here they are read
            // directly, which also runs the temperature parsers on a malformed page 05h.
            for (int page : {1, 5, 7})
            {
                sataLog(fd, page);
            }
            EXPECT_TRUE(within(get_sata_ssd_wear(fd), -9, 255));
            sataPowerOn(fd);
            // The index of the error log is a 16-bit number, so a regular result can be as high as
            // FFFFh.
            EXPECT_TRUE(within(get_sata_health(fd), -9, 0xFFFF));
            std::string vendor = vendorLog(fd);
            // rfind with position 0 tests for a beginning. Either the read succeeded, or it failed
            // with length 0 and the buffer as it was. A failure that left part of the data behind
            // matches neither.
            EXPECT_TRUE(vendor.rfind("0 ", 0) == 0 || vendor == "-1 0 [xxxx] untouched") << vendor;
            revision(fd);
            smartLog(fd);
            // Any result code and length will do, as long as the byte after the buffer is
            // unchanged.
            EXPECT_EQ(identify(fd, 512).find("overrun"), std::string::npos);
            // Nine commands up to the transport protocol, three statistics pages, then wear,
            // power-on hours, error log, vendor log, revision, SMART log and identity: 9 + 3 + 7 =
            // 19. A retry, a skipped command or another call added above changes this number.
            EXPECT_EQ(kyvsim::scsiCalls().size(), 19u);
        }
    }
}
} // namespace
