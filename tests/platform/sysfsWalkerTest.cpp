/*
 * Checks the SysFs tree, which mirrors a directory as elements for attributes, links and
 * directories, and answers searches by name, value and path. Most tests build the same host tree
 * with writeHost, synchronize a SysFs from some root and then query it, so the host files must
 * exist before synchronize runs. Links are kept as leaves of the tree; getValue alone follows
 * them, and only to targets inside the synchronized part. The last tests use the element classes
 * directly, without a tree.
 */
#include "platform/SysFs.h"
#include "platform/SysFsAttrib.h"
#include "platform/SysFsDirectory.h"
#include "platform/SysFsLink.h"
#include "support/kyvTestSupport.h"
#include "sysfsTestCases.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using kyvtest::CaseName;

namespace
{
using Paths = std::vector<std::string>;

// Expected paths are built from this constant, but kValueCases writes the same path out in full,
// so a change here has to be made there as well.
const std::string kAdapter = "/sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0";

// Two interfaces on real devices and one virtual, their class links
// (relative, absolute, through an inner "..", looping), a big attribute, a
// nested name and a debug file system that must not be read.
void writeHost()
{
    using kyvtest::makeHostLink;
    using kyvtest::writeHostFile;
    writeHostFile(kAdapter + "/class", "0x020000\n");
    writeHostFile(kAdapter + "/vendor", "0x15b3\n");
    writeHostFile(kAdapter + "/net/eth0/address", "00:11:22:33:44:55\n");
    writeHostFile(kAdapter + "/net/eth0/mtu", "1500\n");
    writeHostFile(kAdapter + "/net/eth0/ifalias", "two  words\n");
    // Longer than the 4095 characters a value can have, so reading it shows the cut.
    writeHostFile(kAdapter + "/net/eth0/big", std::string(5000, 'a'));
    // Three steps up from net/eth0 lead to the parent bridge, and the last part goes down again to
    // the adapter.
    makeHostLink(kAdapter + "/net/eth0/device", "../../../0000:02:00.0");
    writeHostFile("/sys/devices/virtual/net/lo/address", "00:00:00:00:00:00\n");
    writeHostFile("/sys/devices/virtual/net/lo/mtu", "65536\n");
    writeHostFile("/sys/devices/virtual/net/eth1/address", "aa:bb:cc:dd:ee:ff\n");
    writeHostFile("/sys/devices/virtual/net/eth1/mtu", "9000\n");
    makeHostLink("/sys/class/net/eth0", "../../devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net/eth0");
    makeHostLink("/sys/class/net/lo", "../../devices/virtual/net/lo");
    makeHostLink("/sys/class/net/eth1", "/sys/devices/virtual/net/eth1");
    makeHostLink("/sys/class/net/eth2", "../../devices/virtual/net/../net/eth1");
    makeHostLink("/sys/class/net/loop", "loop");
    // A directory and a file of the same name, one inside the other, to show that a search stops
    // at the first match on the way down.
    writeHostFile("/sys/bus/demo/device/device", "1\n");
    writeHostFile("/sys/kernel/debug/secret", "do not read\n");
}

// ---- Tree shape -------------------------------------------------------------------
TEST(SysFsTree, MirrorsTheDirectoryInNameOrderWithoutFollowingLinks)
{
    writeHost();
    SysFs tree;
    tree.synchronize("/sys/class/net");
    const SysFsTreeElement& root = tree.getRoot();
    ASSERT_NE(root.getElement(), nullptr);
    // The root keeps the full path as its name, while the elements below it carry only their last
    // part.
    EXPECT_EQ(root.getElement()->getName(), "/sys/class/net");
    EXPECT_EQ(root.getElement()->getPath(), "/sys/class/net");
    Paths names;
    for (const auto& child : root.getChildren())
    {
        names.push_back(child->getElement()->getName());
        // The links must come out as SysFsLink elements without children even though some lead to
        // directories; following "loop" would never end.
        EXPECT_NE(dynamic_cast<SysFsLink*>(child->getElement()), nullptr) << names.back();
        EXPECT_TRUE(child->getChildren().empty()) << names.back();
        EXPECT_EQ(child->getElement()->getPath(), "/sys/class/net/" + names.back());
    }
    // Differs from the order in which writeHost creates the links, so it shows sorting and not
    // creation order.
    EXPECT_EQ(names, (Paths{"eth0", "eth1", "eth2", "lo", "loop"}));
}

TEST(SysFsTree, OrdersEveryLevelAndSkipsTheDebugFileSystem)
{
    writeHost();
    SysFs tree;
    tree.synchronize("/sys");
    // The value "notset" matches any value. Each address appears once, as the same files are not
    // found again through the links in /sys/class/net.
    EXPECT_EQ(tree.getPaths("address", "notset"),
              (Paths{kAdapter + "/net/eth0/address", "/sys/devices/virtual/net/eth1/address",
                     "/sys/devices/virtual/net/lo/address"}));
    // The directory itself is an element of the tree; only its content is left out, for searches
    // by path and by name alike.
    EXPECT_TRUE(tree.existsPath("/sys/kernel/debug"));
    EXPECT_FALSE(tree.existsPath("/sys/kernel/debug/secret"));
    EXPECT_FALSE(tree.exists("secret"));
}

// A second synchronize drops the old root and all below it, so one object can be used for
// different directories in turn.
TEST(SysFsTree, ResynchronizingReplacesTheTree)
{
    writeHost();
    SysFs tree;
    tree.synchronize("/sys/class/net");
    // The depth is worked out by this listing, not by synchronize: it stays 0 until toCout has run
    // and falls back to 0 when the tree is replaced or deleted.
    tree.toCout(false, false, 0);
    EXPECT_EQ(tree.getMaxDepth(), 1);
    tree.synchronize("/sys/devices/virtual");
    EXPECT_EQ(tree.getMaxDepth(), 0);
    EXPECT_FALSE(tree.existsPath("/sys/class/net/lo"));
    EXPECT_TRUE(tree.existsPath("/sys/devices/virtual/net/lo/mtu"));
    tree.toCout(true, true, 3);
    EXPECT_EQ(tree.getMaxDepth(), 3) << "net, lo, mtu below the root";
    tree.deleteAll();
    EXPECT_EQ(tree.getMaxDepth(), 0);
    EXPECT_FALSE(tree.existsPath("/sys/devices/virtual/net/lo/mtu"));
}

// ---- Values -------------------------------------------------------------------------
struct ValueCase
{
    const char* name;
    // The same path can give different values under different roots, because a link is followed
    // only when its target lies below this root.
    const char* treeRoot;
    const char* path;
    std::string expected;
};

// ThroughTwoLinks shows the steps: eth0 leads to the adapter's net/eth0, device there leads back
// to the adapter, and vendor is read from it. A path that ends at a link gives the link's target
// as an absolute path, not the content behind it. Directories, unknown paths, loops and targets
// outside the tree all give an empty string. The cut is at 4095 characters, one less than in
// get_sysfs_str.
const ValueCase kValueCases[] = {
    {"Attribute", "/sys", "/sys/devices/virtual/net/lo/mtu", "65536"},
    {"BlanksShrink", "/sys", "/sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net/eth0/ifalias", "two words"},
    {"LinkTargetMadeAbsolute", "/sys/class/net", "/sys/class/net/eth0",
     "/sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net/eth0"},
    {"AbsoluteLinkTargetAsItIs", "/sys/class/net", "/sys/class/net/eth1", "/sys/devices/virtual/net/eth1"},
    {"ThroughRelativeLink", "/sys", "/sys/class/net/eth0/mtu", "1500"},
    {"ThroughTwoLinks", "/sys", "/sys/class/net/eth0/device/vendor", "0x15b3"},
    {"LinkAtTheEndOfALink", "/sys", "/sys/class/net/eth0/device", "/sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0"},
    {"ThroughAbsoluteLink", "/sys", "/sys/class/net/eth1/mtu", "9000"},
    {"ThroughLinkWithInnerDotDot", "/sys", "/sys/class/net/eth2/mtu", "9000"},
    {"LinkThatLoops", "/sys", "/sys/class/net/loop/mtu", ""},
    {"ThroughLinkOutOfTheTree", "/sys/class/net", "/sys/class/net/eth0/mtu", ""},
    {"OutsideTheTree", "/sys/class/net", "/proc/uptime", ""},
    {"ShorterThanTheRoot", "/sys/class/net", "/sys/class", ""},
    {"Directory", "/sys", "/sys/devices/virtual", ""},
    {"Unknown", "/sys", "/sys/class/net/eth9/mtu", ""},
    {"Empty", "/sys", "", ""},
    {"DoubledAndTrailingSlashes", "/sys", "//sys//devices/virtual/net/lo/mtu/", "65536"},
    {"OverLongFileCut", "/sys", "/sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/net/eth0/big",
     std::string(4095, 'a')},
    {"DebugFileNotRead", "/sys/kernel", "/sys/kernel/debug/secret", ""},
};

class SysFsValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(SysFsValue, FollowsLinksWithinTheTree)
{
    writeHost();
    const ValueCase& c = GetParam();
    SysFs tree;
    tree.synchronize(c.treeRoot);
    EXPECT_EQ(tree.getValue(c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, SysFsValue, ::testing::ValuesIn(kValueCases), CaseName());

// The tree was filled before the link changed, yet the new target is returned, so link values are
// read at the time of the call. The target lo2 does not exist, which does not matter: only the
// text of the link is used.
TEST(SysFsValue, LinksAreLookedAtAgain)
{
    writeHost();
    SysFs tree;
    tree.synchronize("/sys/class/net");
    kyvtest::makeHostLink("/sys/class/net/lo", "../../devices/virtual/net/lo2");
    EXPECT_EQ(tree.getValue("/sys/class/net/lo"), "/sys/devices/virtual/net/lo2");
}

// ---- Searches -------------------------------------------------------------------------
struct ExistsCase
{
    const char* name;
    std::string element;
    std::string value;
    // Chooses between the two forms of exists(), so that leaving the value out and passing an
    // empty one are both covered.
    bool withValue;
    bool expected;
};

// A value has to match in full, and the search goes on after an element with the right name and
// another value: aa:bb:cc:dd:ee:ff belongs to the second address in the tree. Links are compared
// by their target as stored, "../../devices/virtual/net/lo", not by the absolute form that
// getValue returns. An empty name matches nothing, even with a value that does occur.
const ExistsCase kExistsCases[] = {
    {"NameAnyValue", "address", "", false, true},
    {"NameEmptyValueMatchesAny", "address", "", true, true},
    {"NameAndValue", "address", "aa:bb:cc:dd:ee:ff", true, true},
    {"NameOtherValue", "address", "zz", true, false},
    {"LinkByTarget", "lo", "../../devices/virtual/net/lo", true, true},
    {"Directory", "virtual", "", false, true},
    {"RootByItsPath", "/sys", "", false, true},
    {"Unknown", "speed", "", false, false},
    {"EmptyName", "", "", false, false},
    {"EmptyNameWithValue", "", "1500", true, false},
};

class SysFsExists : public ::testing::TestWithParam<ExistsCase>
{
};

TEST_P(SysFsExists, MatchesNameAndValue)
{
    writeHost();
    const ExistsCase& c = GetParam();
    SysFs tree;
    tree.synchronize("/sys");
    EXPECT_EQ(c.withValue ? tree.exists(c.element, c.value) : tree.exists(c.element), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, SysFsExists, ::testing::ValuesIn(kExistsCases), CaseName());

TEST(SysFsSearch, DeviceClassAndPaths)
{
    writeHost();
    SysFs tree;
    tree.synchronize("/sys");
    // The argument is the class without its last byte: the adapter's 0x020000 has 0x0200 in front.
    EXPECT_TRUE(tree.existsDeviceClass(0x0200));
    EXPECT_FALSE(tree.existsDeviceClass(0x0100));
    EXPECT_EQ(tree.getPaths("mtu", "1500"), (Paths{kAdapter + "/net/eth0/mtu"}));
    // The value is compared as a whole, so "1" does not find 1500.
    EXPECT_EQ(tree.getPaths("mtu", "1"), Paths{});
    // Nothing below a match is visited.
    EXPECT_EQ(tree.getPaths("device", "notset"), (Paths{"/sys/bus/demo/device", kAdapter + "/net/eth0/device"}));
}

struct PathCase
{
    const char* name;
    const char* path;
    bool expected;
};

// Unlike getValue, existsPath does not go through links, so lo exists but lo/address does not.
// OtherRoot begins with the same letters as the root, which is not enough: the match has to end at
// a slash.
const PathCase kPathCases[] = {
    {"Link", "/sys/class/net/lo", true},         {"BelowALink", "/sys/class/net/lo/address", false},
    {"TheRoot", "/sys/class/net", true},         {"TheRootWithSlash", "/sys/class/net/", true},
    {"ShorterThanTheRoot", "/sys/class", false}, {"OtherRoot", "/sys/class/netx/lo", false},
    {"Unknown", "/sys/class/net/eth9", false},   {"Empty", "", false},
};

class SysFsPath : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(SysFsPath, ExistsOnlyWithinTheTree)
{
    writeHost();
    const PathCase& c = GetParam();
    SysFs tree;
    tree.synchronize("/sys/class/net");
    EXPECT_EQ(tree.existsPath(c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, SysFsPath, ::testing::ValuesIn(kPathCases), CaseName());

// Each query has to cope with a tree that has no root yet, and gives the same answers as for
// something not found.
TEST(SysFsSearch, AnUnsynchronizedTreeFindsNothing)
{
    writeHost();
    SysFs tree;
    EXPECT_FALSE(tree.exists("address"));
    EXPECT_FALSE(tree.existsDeviceClass(0x0200));
    EXPECT_EQ(tree.getPaths("address", "notset"), Paths{});
    EXPECT_FALSE(tree.existsPath("/sys/class/net/lo"));
    EXPECT_EQ(tree.getValue("/sys/class/net/lo"), "");
    tree.toCout(false, false, 0);
    EXPECT_EQ(tree.getMaxDepth(), 0);
}

// ---- Listing ----------------------------------------------------------------------------
TEST(SysFsList, PutsEachListingInFront)
{
    writeHost();
    SysFs tree;
    Paths names{"before"};
    // The leading slash may be missing. The returned 4 is two more than the names added, eth1 and
    // lo, so it is not a count of what was put into the vector.
    EXPECT_EQ(tree.dirList("sys/devices/virtual/net", names), 4);
    EXPECT_EQ(tree.dirList("/sys/devices/virtual/net/lo", names), 4);
    // The second listing goes in front of the first, each in name order, and "before" has moved to
    // the end.
    EXPECT_EQ(names, (Paths{"address", "mtu", "eth1", "lo", "before"}));
    // A link gives 0 and a missing directory -1; the size check below shows that neither changes
    // the names gathered so far.
    EXPECT_EQ(tree.dirList("/sys/class/net/lo", names), 0) << "a link is not listed";
    EXPECT_EQ(tree.dirList("/sys/class/none", names), -1);
    EXPECT_EQ(names.size(), 5U);
}

// ---- Elements -----------------------------------------------------------------------------
struct PrettyCase
{
    const char* name;
    std::string raw;
    std::string pretty;
};

// Line feeds count as blanks, and a run of blanks becomes one. At the end of the text blanks
// vanish altogether, so "a\nb\n" gives "a b", while a blank at the start is kept.
const PrettyCase kPrettyCases[] = {
    {"TrailingLineFeed", "1500\n", "1500"},
    {"TwoBlanks", "two  words\n", "two words"},
    {"InnerLineFeed", "a\nb\n", "a b"},
    {"LeadingBlank", " lead", " lead"},
    {"TrailingBlanks", "trail  ", "trail"},
    {"OnlyLineFeed", "\n", ""},
    {"Empty", "", ""},
};

class MakePretty : public ::testing::TestWithParam<PrettyCase>
{
};

TEST_P(MakePretty, FoldsBlanksAndLineFeeds)
{
    EXPECT_EQ(SysFsAttrib::_makePretty(GetParam().raw), GetParam().pretty);
}

INSTANTIATE_TEST_SUITE_P(Texts, MakePretty, ::testing::ValuesIn(kPrettyCases), CaseName());

struct PermissionCase
{
    const char* name;
    const char* path;
    // 0 means that the mode is not changed. The link needs this, because chmod follows links and
    // would change the target instead.
    mode_t mode;
    const char* expected;
};

// The first letter is the type, then come three groups of rights: 0640 reads as rw-, r-- and ---.
// The link shows its own l and full rights and not the d of the directory it leads to. A missing
// path gives ten dashes.
const PermissionCase kPermissionCases[] = {
    {"Directory", "/sys/devices/virtual", 0755, "[drwxr-xr-x]"},
    {"File", "/sys/devices/virtual/net/lo/mtu", 0640, "[-rw-r-----]"},
    {"Link", "/sys/class/net/lo", 0, "[lrwxrwxrwx]"},
    {"Missing", "/sys/class/net/none", 0, "[----------]"},
};

class Permissions : public ::testing::TestWithParam<PermissionCase>
{
};

TEST_P(Permissions, ShowTheElementsOwnMode)
{
    writeHost();
    const PermissionCase& c = GetParam();
    if (c.mode != 0)
    {
        // Set explicitly, since the mode a file gets on creation also depends on the umask of the
        // process. chmod works on the real file system, so the path is translated by hostPath
        // first.
        chmod(kyvtest::hostPath(c.path).c_str(), c.mode);
    }
    // The mode is looked up by path; the name has no effect on the result.
    EXPECT_EQ(SysFsElement("x", c.path).getPermissions(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, Permissions, ::testing::ValuesIn(kPermissionCases), CaseName());

TEST(SysFsElements, ValuesSeparatorsAndCopies)
{
    writeHost();
    const std::string mtu = "/sys/devices/virtual/net/lo/mtu";
    SysFsAttrib attribute("mtu", mtu);
    SysFsLink link("lo", "/sys/class/net/lo");
    SysFsDirectory directory("net", "/sys/class/net");
    EXPECT_EQ(attribute.getValue(), "65536");
    EXPECT_EQ(attribute.getValueSeparator(), " = ");
    // The element returns the link text as stored; making it absolute is the work of the tree's
    // getValue.
    EXPECT_EQ(link.getValue(), "../../devices/virtual/net/lo");
    EXPECT_EQ(link.getValueSeparator(), " -> ");
    EXPECT_EQ(directory.getValue(), "");
    EXPECT_EQ(directory.getValueSeparator(), "");
    EXPECT_EQ(SysFsLink("mtu", mtu).getValue(), "") << "not a link";
    EXPECT_EQ(SysFsAttrib("none", "/sys/none").getValue(), "");
    // The debug file system is refused by the attribute itself, not only by the walk that builds
    // the tree.
    EXPECT_EQ(SysFsAttrib("secret", "/sys/kernel/debug/secret").getValue(), "");

    // A copy reads the status again but keeps the value it was given.
    kyvtest::writeHostFile(mtu, "1280\n", 0600);
    // The file now holds 1280 with mode 0600, so the old value together with the new mode shows
    // which part comes from the original and which from the disk.
    SysFsAttrib copy(attribute);
    EXPECT_EQ(copy.getValue(), "65536");
    // The mask removes the file type bits, which st_mode holds next to the permissions.
    EXPECT_EQ(copy.getStat().st_mode & 0777, 0600U);
    EXPECT_EQ(copy.getName(), "mtu");
    EXPECT_EQ(copy.getPath(), mtu);
    EXPECT_TRUE(copy.loadStatData(mtu));
    // A failed load also clears the status read before, so st_mode is 0 afterwards and no stale
    // mode remains.
    EXPECT_FALSE(copy.loadStatData("/sys/none"));
    EXPECT_EQ(copy.getStat().st_mode, 0U);
}
} // namespace
