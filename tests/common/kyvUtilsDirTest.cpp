/*
 * Puts the directory listings of kyvUtils through the same checks, one table row for each variant.
 * They share a contract: names are added to the caller's vector, the return value counts directory
 * entries, and -1 means the directory could not be read. They differ in which names they keep, in
 * their order and in how they treat a symbolic link.
 */
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using Names = std::vector<std::string>;
using Listing = std::function<int(kyvUtils&, const std::string&, Names&)>;

// A directory of the simulated root with these (empty) files; returns its path.
std::string makeDirectory(const std::string& path, const Names& files)
{
    // Writing .keep and removing it leaves the directory in place even when files is empty. A
    // leftover would raise the counts.
    kyvtest::writeHostFile(path + "/.keep", "");
    unlink(kyvtest::hostPath(path + "/.keep").c_str());
    for (const std::string& file : files)
    {
        kyvtest::writeHostFile(path + "/" + file, "");
    }
    return kyvtest::hostPath(path);
}

struct ListingCase
{
    const char* name;
    Listing list;
    Names files;
    Names expected;
    // Counts what the directory holds, not what was kept, and includes "." and "..": five files
    // give 7 for dirListIB, although only three names pass its filter.
    int count;
};

// The "x" is in the vector before the call. The first three listings leave the whole vector in
// ascending order, "x" included, while the namespace listing keeps "x" in front and adds its names
// in descending order. dirListIB matches "ib" anywhere and in lower case only, so "lib" stays and
// "IB2" goes.
const ListingCase kListingCases[] = {
    {"dirList",
     [](kyvUtils& u, const std::string& d, Names& n) { return u.dirList(d, n); },
     {"b", "a", "c"},
     {"a", "b", "c", "x"},
     5},
    {"dirListIB",
     [](kyvUtils& u, const std::string& d, Names& n) { return u.dirListIB(d, n); },
     {"vmnic0", "ib0", "mlx_ib1", "IB2", "lib"},
     {"ib0", "lib", "mlx_ib1", "x"},
     7},
    {"dirPciList",
     [](kyvUtils& u, const std::string& d, Names& n) { return u.dirPciList(d, n); },
     {"0001:00:00.0", "0000:3b:00.0", "1000:00:00.0", "0"},
     {"0000:3b:00.0", "0001:00:00.0", "x"},
     6},
    {"dirListNvmeNameSpacesAll",
     [](kyvUtils& u, const std::string& d, Names& n) { return u.dirListNvmeNameSpaces(d, "", n); },
     {"b", "a", "c"},
     {"x", "c", "b", "a"},
     5},
    {"dirListNvmeNameSpacesPrefix",
     [](kyvUtils& u, const std::string& d, Names& n) { return u.dirListNvmeNameSpaces(d, "nvme0n", n); },
     {"nvme0n1", "nvme0n2", "nvme1n1", "nvme0"},
     {"x", "nvme0n2", "nvme0n1"},
     6},
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class DirectoryListing : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(DirectoryListing, KeepsItsNamesInItsOrder)
{
    const ListingCase& c = GetParam();
    std::string directory = makeDirectory("/tmp/listing", c.files);
    kyvUtils utils;
    Names names{"x"};
    EXPECT_EQ(c.list(utils, directory, names), c.count);
    EXPECT_EQ(names, c.expected);
}

TEST_P(DirectoryListing, MissingDirectoryGivesMinusOneAndLeavesTheOutput)
{
    kyvUtils utils;
    Names names{"x"};
    EXPECT_EQ(GetParam().list(utils, kyvtest::hostPath("/tmp/absent"), names), -1);
    // A path that exists but is a plain file fails in the same way as a missing one.
    kyvtest::writeHostFile("/tmp/plain", "");
    EXPECT_EQ(GetParam().list(utils, kyvtest::hostPath("/tmp/plain"), names), -1);
    EXPECT_EQ(names, Names{"x"});
}

TEST_P(DirectoryListing, RelativeTextIsTakenFromTheTop)
{
    const ListingCase& c = GetParam();
    std::string directory = makeDirectory("/tmp/listing", c.files);
    ASSERT_EQ(directory[0], '/');
    kyvUtils utils;
    Names names{"x"};
    // Without its leading slash the path still gives the same result, so it is resolved from the
    // root and not from the working directory.
    EXPECT_EQ(c.list(utils, directory.substr(1), names), c.count);
    EXPECT_EQ(names, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, DirectoryListing, ::testing::ValuesIn(kListingCases),
                         [](const ::testing::TestParamInfo<ListingCase>& param) { return param.param.name; });

TEST(DirectoryListing, SymbolicLinkIsNotFollowedExceptForNamespaces)
{
    std::string directory = makeDirectory("/tmp/real", {"a", "b"});
    std::string link = kyvtest::hostPath("/tmp/link");
    ASSERT_EQ(symlink(directory.c_str(), link.c_str()), 0);
    kyvUtils utils;
    Names names{"x"};
    // An unfollowed link gives 0, not -1, and leaves the vector alone.
    EXPECT_EQ(utils.dirList(link, names), 0);
    EXPECT_EQ(utils.dirListIB(link, names), 0);
    EXPECT_EQ(utils.dirPciList(link, names), 0);
    EXPECT_EQ(names, Names{"x"});
    // Here the link is followed: two files plus "." and ".." make 4.
    EXPECT_EQ(utils.dirListNvmeNameSpaces(link, "", names), 4);
    EXPECT_EQ(names, (Names{"x", "b", "a"}));
}
} // namespace
