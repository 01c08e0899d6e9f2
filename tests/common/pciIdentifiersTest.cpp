/*
 * Checks how kyvUtils finds the PCI ids of a device in the hardware list file, and the PCI address
 * of an adapter in the output of localcli. A lookup picks the blocks that mention the address, up
 * to the next empty line, and takes the first value for each key; what is not found becomes empty
 * text and a log line. The list is kept between lookups and across objects, so several tests
 * control the file's size, inode and modification time to decide whether it is read again. The
 * last test does lookups on many threads while the file is replaced.
 */
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using IdPair = std::pair<std::string, std::string>;
const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";

// One device block whose ids are the four given hexadecimal digits each.
std::string oneDevice(const char* vendor, const char* device)
{
    // The empty line at the end closes the block, so more text can follow it. With four digits for
    // each id the length is the same for any values, which the same-size cases below rely on.
    return std::string("0000:01:00.0\n   Vendor ID: 0x") + vendor + "\n   Device ID: 0x" + device + "\n\n";
}

// Keeps the nanoseconds, so the time can be put back exactly. EXPECT is used because ASSERT works
// only in functions that return void.
timespec modifiedTime(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(kyvtest::hostPath(path).c_str(), &status), 0);
    return status.st_mtim;
}

// Has to come after the write, which sets the time itself. A failed ASSERT leaves only this
// helper, not the calling test.
void setModifiedTime(const std::string& path, timespec modified)
{
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, kyvtest::hostPath(path).c_str(), times, 0), 0);
}

// Uses the wall clock because file times do; a negative number gives a time in the past.
timespec secondsFromNow(long seconds)
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += seconds;
    return now;
}

std::string hostFixture()
{
    return kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/localcli-hardware-pci-list.txt");
}
} // namespace

// Pairs hold the device id first and the vendor id second, although the method names say it the
// other way round: 0x1572 is the device and 0x8086 the vendor. The address is plain text to look
// for, so part of one is accepted, but case and dots count.
TEST(PciIdentifiers, DevicePairsComeDeviceFirst)
{
    kyvtest::writeHostFile(kHardwareList, hostFixture());
    struct Case
    {
        const char* address;
        IdPair vendorDevice;
        IdPair subsystem;
    };
    const Case cases[] = {
        {"0000:3b:00.0", {"0x1572", "0x8086"}, {"0x0000", "0x8086"}},
        {"0000:3b:00.1", {"0x1572", "0x8086"}, {"0x0007", "0x8086"}},
        {"0000:5e:00.0", {"0xf400", "0x10df"}, {"0xf401", "0x10df"}},
        {"0000:af:00.0", {"0x2261", "0x1077"}, {"0x02a8", "0x1077"}},
        {"0000:99:00.0", {"", ""}, {"", ""}},
        {"0000:AF:00.0", {"", ""}, {"", ""}},                        // exact text, no case folding
        {"0000:5e:00.", {"0xf400", "0x10df"}, {"0xf401", "0x10df"}}, // a part of a line is enough
        {"0000.3b.00.0", {"", ""}, {"", ""}},                        // dots are no wildcards
    };
    kyvUtils utils;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(utils.get_vendor_device(c.address), c.vendorDevice);
        EXPECT_EQ(utils.get_subvendor_subdevice(c.address), c.subsystem);
    }
    EXPECT_TRUE(kyvtest::logContains("vendorId = 0x8086, deviceId = 0x1572"));
    EXPECT_TRUE(kyvtest::logContains("subVendorId = 0x8086, subDeviceId = 0x0007"));
    // The log text is compared as it is written, spelling included, so a change to the message has
    // to be made here too.
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch vendorId for 0000:99:00.0"));
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch subDeviceId for 0000:99:00.0"));
}

TEST(PciIdentifiers, KeysAreWholeWordsAndValuesFourCharacters)
{
    struct Case
    {
        const char* name;
        const char* block;
        IdPair vendorDevice;
        IdPair subsystem;
    };
    // "Vendor ID" must not match inside "SubVendor ID", or the subsystem's id would be taken for
    // the device's. Four characters are taken after 0x: 0x80861 gives 0x8086, but 0x808 gives
    // nothing. One id can be missing while the other is found, and then only its half of the pair
    // is empty.
    const Case cases[] = {
        {"subsystem lines are not taken for the device's",
         "0000:01:00.0\n   SubVendor ID: 0x1111\n   SubDevice ID: 0x2222\n   Vendor ID: 0x8086\n   Device ID: 0x1572\n",
         {"0x1572", "0x8086"},
         {"0x2222", "0x1111"}},
        {"only subsystem lines",
         "0000:01:00.0\n   SubVendor ID: 0x1111\n   SubDevice ID: 0x2222\n",
         {"", ""},
         {"0x2222", "0x1111"}},
        {"longer values are cut",
         "0000:01:00.0\n   Vendor ID: 0x80861\n   Device ID: 0x1572AB\n",
         {"0x1572", "0x8086"},
         {"", ""}},
        {"shorter values do not match", "0000:01:00.0\n   Vendor ID: 0x808\n   Device ID: 0x15\n", {"", ""}, {"", ""}},
        {"a value glued to its key is no word",
         "0000:01:00.0\n   Vendor ID:0x8086\n   Device ID: 0x1572\n",
         {"0x1572", ""},
         {"", ""}},
        {"the block ends at the empty line",
         "0000:01:00.0\n   Vendor ID: 0x8086\n\n0000:02:00.0\n   Device ID: 0x1572\n",
         {"", "0x8086"},
         {"", ""}},
        {"another block naming the address is read too, the first match wins",
         "0000:02:00.0\n   Parent: 0000:01:00.0\n   Vendor ID: 0xaaaa\n   Device ID: 0xbbbb\n\n"
         "0000:01:00.0\n   Vendor ID: 0x8086\n   Device ID: 0x1572\n",
         {"0xbbbb", "0xaaaa"},
         {"", ""}},
        {"letters keep their case",
         "0000:01:00.0\n   Vendor ID: 0x10DF\n   Device ID: 0xF400\n",
         {"0xF400", "0x10DF"},
         {"", ""}},
    };
    kyvUtils utils;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The file has just been written, so its time is too recent for the list to be kept, and
        // the lookups below see this row's block and not the previous one.
        kyvtest::writeHostFile(kHardwareList, c.block);
        EXPECT_EQ(utils.get_vendor_device("0000:01:00.0"), c.vendorDevice);
        EXPECT_EQ(utils.get_subvendor_subdevice("0000:01:00.0"), c.subsystem);
    }
}

// A missing file looks to the caller just like an unknown address: two empty texts, with one log
// line for each of the four ids.
TEST(PciIdentifiers, MissingListGivesEmptyTexts)
{
    kyvUtils utils;
    EXPECT_EQ(utils.get_vendor_device("0000:3b:00.0"), IdPair("", ""));
    EXPECT_EQ(utils.get_subvendor_subdevice("0000:3b:00.0"), IdPair("", ""));
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch vendorId for 0000:3b:00.0"));
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch deviceId for 0000:3b:00.0"));
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch subVendorId for 0000:3b:00.0"));
    EXPECT_TRUE(kyvtest::logContains("Cound not fetch subDeviceId for 0000:3b:00.0"));
}

TEST(PciIdentifiers, AddressFromOutsideReachesNoShell)
{
    kyvtest::writeHostFile(kHardwareList, hostFixture());
    kyvUtils utils;
    // In a shell command with the address in single quotes, the quote after the slash would close
    // the argument and the touch would create /pwned. The absent file and the empty list of tool
    // calls show that the address is handled as text.
    std::string hostile = "0000:3b:00.0/' /dev/null; touch " + kyvtest::hostPath("/pwned") + "; echo '";
    EXPECT_EQ(utils.get_vendor_device(hostile), IdPair("", ""));
    EXPECT_EQ(utils.get_subvendor_subdevice(hostile), IdPair("", ""));
    EXPECT_FALSE(kyvtest::hostFileExists("/pwned"));
    EXPECT_TRUE(kyvtest::toolCalls().empty());
}

// The result is 1 whether or not the adapter is found, so a caller learns of a miss only from the
// text, which keeps its old content.
TEST(PciString, TextInParenthesesOfTheNamedAdapter)
{
    kyvtest::setToolAnswer({"localcli", "storage", "core", "adapter", "list"},
                           "HBA Name  Driver  Link State  UID  Capabilities  Description\n"
                           "vmhba0    lsi_mr3 link-n/a   sas.5  Second Level  (0000:18:00.0) Broadcom MegaRAID\n"
                           "vmhba2    lpfc    link-up    fc.20  Second Level  (0000:5e:00.0) Emulex LPe36000\n");
    struct Case
    {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"vmhba2", "0000:5e:00.0"},
        {"VMHBA0", "0000:18:00.0"}, // names compare without case
        {"vmhba9", "unchanged"},
    };
    kyvUtils utils;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = "unchanged";
        EXPECT_EQ(utils.getPCIString(c.name, text), 1);
        EXPECT_EQ(text, c.expected);
    }

    // Here the closing parenthesis comes before the opening one, so there is no text between them
    // to take, although the adapter's name matches.
    kyvtest::setToolAnswer({"localcli", "storage", "core", "adapter", "list"}, "vmhba5 closes) before (it opens\n");
    std::string text = "unchanged";
    EXPECT_EQ(utils.getPCIString("vmhba5", text), 1);
    EXPECT_EQ(text, "unchanged");
}

// A list past the tool output limit (here in lines, each costing a string)
// is refused as a failed run gives none: nothing is looked up in it, and it
// is logged once while it stays the same. A new list is read again.
TEST(PciIdentifiers, ListPastTheToolOutputLimitIsRefusedOnce)
{
    // The file has only about 1 MiB, well under the limit in bytes, but 1048576 empty lines. At 32
    // bytes for a std::string, as in 64-bit libstdc++, they would cost 32 MiB, more than the
    // 8388608 allowed.
    kyvtest::writeHostFile(kHardwareList, oneDevice("1111", "2222") + std::string(1u << 20, '\n'));
    // An hour-old file can be remembered by its stat. With a fresh time it would count as changed
    // at each lookup and be logged again.
    setModifiedTime(kHardwareList, secondsFromNow(-3600));
    kyvUtils utils;
    EXPECT_EQ(utils.get_vendor_device("0000:01:00.0"), IdPair("", ""));
    EXPECT_EQ(utils.get_subvendor_subdevice("0000:01:00.0"), IdPair("", ""));
    std::vector<std::string> lines;
    // The lower-level call reports the refusal as EFBIG, while the pair lookups above show only
    // empty texts.
    EXPECT_EQ(kyvUtils::hardwareListDeviceLines("0000:01:00.0", lines), EFBIG);
    EXPECT_TRUE(lines.empty());
    // Three lookups have met the refused file by now, yet one line is logged, so the refusal is
    // remembered like a good list.
    EXPECT_EQ(kyvtest::logCount("KYV_UTILS: The file " + kyvtest::hostPath(kHardwareList) +
                                " that a tool wrote is past its limit of 8388608 bytes and was not read."),
              1);

    // Shows that the refusal ends with the file that caused it: the new list has another size and
    // is read at once.
    kyvtest::replaceHostFile(kHardwareList, oneDevice("1111", "2222"));
    EXPECT_EQ(utils.get_vendor_device("0000:01:00.0"), IdPair("0x2222", "0x1111"));
}

// The list is read once and kept while its stat stays the same: any change
// of device, inode, size or modification time, or a modification too recent
// to trust, makes the next lookup read it again.
TEST(PciIdentifiers, ListThatChangesIsReadAgain)
{
    struct Case
    {
        const char* name;
        // A negative age puts the time in the future: -10 means ten seconds from now, which stays
        // too recent for the whole row however slowly the test runs.
        long firstAgeSeconds; // how long before the first lookup the list was written
        // Gets the modification time the file had at the first lookup, so that a change can put it
        // back and leave another property as the only difference.
        std::function<void(timespec firstModified)> change;
        IdPair after;
    };
    // Has exactly the length of the first list, so its size cannot give the change away.
    const std::string shorter = oneDevice("3333", "4444");
    const Case cases[] = {
        {"rewritten in place, same size, later time",
         3600,
         [&](timespec) { kyvtest::writeHostFile(kHardwareList, shorter); },
         {"0x4444", "0x3333"}},
        {"renamed over, same size and time",
         3600,
         [&](timespec first) {
             kyvtest::replaceHostFile(kHardwareList, shorter);
             setModifiedTime(kHardwareList, first);
         },
         {"0x4444", "0x3333"}},
        {"grown in place, same time",
         3600,
         [&](timespec first) {
             // The second block adds 14 bytes; with the old time put back, the size is what
             // differs.
             kyvtest::writeHostFile(kHardwareList, oneDevice("5555", "6666") + "0000:02:00.0\n\n");
             setModifiedTime(kHardwareList, first);
         },
         {"0x6666", "0x5555"}},
        // Too recent to tell from a rewrite in the same clock tick.
        {"rewritten in place, same size and time, just written",
         -10,
         [&](timespec first) {
             kyvtest::writeHostFile(kHardwareList, shorter);
             setModifiedTime(kHardwareList, first);
         },
         {"0x4444", "0x3333"}},
        {"removed", 3600, [](timespec) { std::remove(kyvtest::hostPath(kHardwareList).c_str()); }, {"", ""}},
        // What the stat shows is all that is compared: an old list rewritten
        // in place with its stat put back is not read again.
        {"same stat",
         3600,
         [&](timespec first) {
             // The old ids are expected here. Writing in place keeps the inode, and the size and
             // time match again; the inode's change time does move, but it is not compared.
             kyvtest::writeHostFile(kHardwareList, shorter);
             setModifiedTime(kHardwareList, first);
         },
         {"0x2222", "0x1111"}},
    };
    kyvUtils utils;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A replaced and aged file gives each row the same start, whatever the previous row did to
        // the list, including removing it.
        kyvtest::replaceHostFile(kHardwareList, oneDevice("1111", "2222"));
        setModifiedTime(kHardwareList, secondsFromNow(-c.firstAgeSeconds));
        // This lookup also fills the kept list. If it failed, the check after the change would
        // prove nothing, so the test stops here.
        ASSERT_EQ(utils.get_vendor_device("0000:01:00.0"), IdPair("0x2222", "0x1111"));
        c.change(modifiedTime(kHardwareList));
        EXPECT_EQ(utils.get_vendor_device("0000:01:00.0"), c.after);
    }
}

// Lookups on sixteen threads while the list is replaced under them: each
// answer is one whole version's, and the last version is what remains.
TEST(PciIdentifiers, SixteenThreadsLookUpWhileTheListIsReplaced)
{
    const char* const addresses[] = {"0000:01:00.0", "0000:02:00.0", "0000:03:00.0", "0000:04:00.0"};
    // The digit marks the version and address[6] the device: version a gives 0000:01:00.0 the
    // vendor 0xaaaa and the device 0x1aaa. An answer mixed from two versions or two devices
    // therefore matches no expected pair. The subdevice, 0x0001 here, is the same in both
    // versions.
    auto version = [&](char digit) {
        std::string text;
        for (const char* address : addresses)
        {
            text += std::string(address) + ":\n   Vendor ID: 0x" + std::string(4, digit) + "\n   Device ID: 0x" +
                    address[6] + std::string(3, digit) + "\n   SubVendor ID: 0x" + std::string(4, digit) +
                    "\n   SubDevice ID: 0x000" + address[6] + "\n\n";
        }
        return text;
    };
    auto answer = [](const char* address, char digit) {
        return IdPair(std::string("0x") + address[6] + std::string(3, digit), "0x" + std::string(4, digit));
    };
    kyvtest::replaceHostFile(kHardwareList, version('a'));
    std::atomic<bool> replacing{true};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i)
        {
            // The last round has i = 39, which is odd, so version a is the one that stays; the
            // final check depends on this.
            kyvtest::replaceHostFile(kHardwareList, version(i % 2 == 0 ? 'b' : 'a'));
        }
        replacing = false;
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 16; ++t)
    {
        // t is copied because the loop goes on changing it while the threads run.
        readers.emplace_back([&, t] {
            kyvUtils utils;
            // At least 50 rounds, and more until the writer is done, so the readers cover the
            // whole time of the replacing even if they are faster.
            for (int i = 0; i < 50 || replacing; ++i)
            {
                // Threads start at different addresses, so different devices are looked up at the
                // same time.
                const char* address = addresses[(t + i) % 4];
                IdPair ids = utils.get_vendor_device(address);
                IdPair subsystem = utils.get_subvendor_subdevice(address);
                if (ids != answer(address, 'a') && ids != answer(address, 'b'))
                {
                    ++wrong;
                }
                // The two lookups may fall on different versions, so their answers are not
                // compared with each other; only the subdevice, which does not depend on the
                // version, is checked.
                if (subsystem.first != std::string("0x000") + address[6])
                {
                    ++wrong;
                }
            }
        });
    }
    // The readers can end only after the writer has cleared replacing, and wrong is final only
    // once they have been joined.
    writer.join();
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    EXPECT_EQ(wrong, 0);
    kyvUtils utils;
    for (const char* address : addresses)
    {
        // The last replacement may be moments old, so this also shows that a late lookup does not
        // get stuck on version b.
        EXPECT_EQ(utils.get_vendor_device(address), answer(address, 'a')) << address;
    }
}
