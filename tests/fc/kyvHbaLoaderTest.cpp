#include "resources/fc/kyvHbaLoader.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <json/json.h>

#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char kStandIn[] = "libkyvsim-hba.so";
// This build lacks the HBA_RegisterLibrary export, so the loader has no way to get its entry
// points.
constexpr const char kStandInWithoutRegistration[] = "libkyvsim-hba-noreg.so";
constexpr const char kConf[] = "/etc/config/qel/kyv/hba.conf";

// The empty indentation puts the whole document on one line that ends in its closing brace.
// namedAdapters relies on that when it cuts off the last character.
std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// Test names, and what a failing case prints, from each case's description.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& test)
{
    // GoogleTest accepts only letters, digits and underscores here and needs each name to be
    // unique within its suite, so descriptions are written as one word.
    return test.param.description;
}

// GoogleTest finds PrintTo by the type of its argument; without it, a failing case would be
// printed as raw bytes. The attribute avoids an unused-function warning for a type whose printer
// is not needed.
#define KYV_PRINT_CASE_AS_DESCRIPTION(Case)                                                                            \
    [[maybe_unused]] void PrintTo(const Case& c, std::ostream* out)                                                    \
    {                                                                                                                  \
        *out << c.description;                                                                                         \
    }

// A fixture adapter with a serial number and one port named after it.
Json::Value adapter(const std::string& name, HBA_HANDLE handle)
{
    Json::Value value;
    value["name"] = name;
    value["handle"] = handle;
    value["serialNumber"] = "SN-" + name;
    // The last byte of the port name comes from the handle, at most two digits of it: handle 9
    // ends the name in ":9", which the handle test reads back as 0x09.
    value["ports"][0]["portWwn"] = "10:00:00:00:00:00:00:" + std::to_string(handle % 100);
    value["ports"][0]["state"] = HBA_PORTSTATE_ONLINE;
    return value;
}

Json::Value library(std::initializer_list<Json::Value> adapters)
{
    Json::Value value(Json::objectValue);
    // Set even when the list is empty, so library({}) describes a library with an empty adapter
    // array rather than one without the key.
    value["adapters"] = Json::Value(Json::arrayValue);
    for (const Json::Value& a : adapters)
    {
        value["adapters"].append(a);
    }
    return value;
}

std::string adapterName(HBA_UINT32 index)
{
    // Zero-filled, so a failed call gives an empty name besides the recorded failure.
    char name[KYV_HBA_ADAPTER_NAME_SIZE] = {};
    EXPECT_EQ(HBA_GetAdapterName(index, name), HBA_STATUS_OK) << index;
    return name;
}

HBA_HANDLE open(const std::string& name)
{
    // HBA_OpenAdapter takes a writable character pointer, which a const string cannot supply, so
    // it gets a copy.
    std::string copy = name;
    return HBA_OpenAdapter(copy.data());
}

// Returns an empty string when the call fails. Callers that care why pass a status pointer; the
// attributes are read only after HBA_STATUS_OK.
std::string serialOf(HBA_HANDLE handle, HBA_STATUS* status = nullptr)
{
    HBA_ADAPTERATTRIBUTES attributes{};
    HBA_STATUS result = HBA_GetAdapterAttributes(handle, &attributes);
    if (status != nullptr)
    {
        *status = result;
    }
    return result == HBA_STATUS_OK ? std::string(attributes.SerialNumber) : std::string();
}

// Vendor libraries under the simulated root: copies of the stand-in, each
// with its own fixture and call log.
class HbaLoaderTest : public ::testing::Test
{
protected:
    // A library left loaded would still sit in the global tables when the next test starts. The
    // call is also fine when nothing is loaded or the test has already freed everything: it then
    // returns HBA_STATUS_OK.
    void TearDown() override { HBA_FreeLibrary(); }

    static std::string libraryPath(const std::string& stem) { return kyvtest::hostPath("/opt/vendor/" + stem + ".so"); }

    static std::string install(const std::string& stem, const Json::Value& fixture, const char* build = kStandIn)
    {
        setFixture(stem, fixture);
        std::string path = libraryPath(stem);
        kyvtest::writeHostFile("/opt/vendor/" + stem + ".so", kyvtest::readFile(kyvtest::simLibDir() + "/" + build),
                               0755);
        return path;
    }

    // Separate from install so that a test can change the answers of a library that is already
    // loaded.
    static void setFixture(const std::string& stem, const Json::Value& fixture)
    {
        kyvtest::writeHostFile("/sim/hba/" + stem + ".json", compact(fixture));
    }

    // A library that was never called may have no log file; the stream then fails to open and the
    // result is empty, which callers read as zero calls.
    static std::vector<std::string> calls(const std::string& stem)
    {
        std::vector<std::string> lines;
        std::ifstream file(kyvtest::hostPath("/sim/hba/" + stem + ".calls"));
        for (std::string line; std::getline(file, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    // Matches the start of each line, because the log puts the vendor handle after the operation:
    // "CloseAdapter" counts "CloseAdapter 7" and "CloseAdapter 9" alike. A line shorter than the
    // prefix simply does not match.
    static int countCalls(const std::string& stem, const std::string& prefix)
    {
        int count = 0;
        for (const std::string& line : calls(stem))
        {
            count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        }
        return count;
    }

    // The log names the handle the vendor library received, so comparing this line shows both
    // which call arrived and for which adapter. It is empty when nothing was called.
    static std::string lastCall(const std::string& stem)
    {
        std::vector<std::string> lines = calls(stem);
        return lines.empty() ? "" : lines.back();
    }

    static void writeConf(const std::string& text) { kyvtest::writeHostFile(kConf, text); }

    // Loads the listed libraries, one line each, and counts their adapters.
    static HBA_UINT32 load(const std::vector<std::string>& stems)
    {
        // The position of a stem is also its row in the library table, as each line with a usable
        // path takes the next row. A tab separates the fields, so a blank in the root's path would
        // not be taken for the separator.
        std::string text;
        for (const std::string& stem : stems)
        {
            text += stem + "\t" + libraryPath(stem) + "\n";
        }
        writeConf(text);
        // Loading comes first, and counting is what fills the adapter table. Tests that open or
        // name an adapter therefore go through this helper or make both calls themselves.
        EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
        return HBA_GetNumberOfAdapters();
    }
};

// ---- hba.conf lines --------------------------------------------------------------

struct LineCase
{
    const char* description;
    std::string line;
    KYV_HBA_CONFIG_LINE_RESULT result;
    std::string name;
    std::string path;
    bool nameTooLong;
};
KYV_PRINT_CASE_AS_DESCRIPTION(LineCase)

class HbaConfigLineTest : public ::testing::TestWithParam<LineCase>
{
};

// For a skipped line only the result is compared, so the name and path of such a case are
// placeholders.
TEST_P(HbaConfigLineTest, SplitsNameAndPath)
{
    const LineCase& c = GetParam();
    KYV_HBA_CONFIG_LINE parsed = kyv_hba_parse_config_line(c.line);
    EXPECT_EQ(parsed.result, c.result);
    if (c.result != KYV_HBA_LINE_SKIPPED)
    {
        EXPECT_EQ(std::string(parsed.name), c.name);
        EXPECT_EQ(std::string(parsed.path), c.path);
        EXPECT_EQ(parsed.nameTooLong, c.nameTooLong);
    }
}

// A tab wins over an earlier space, so "my lib\t/opt/y.so" has the name "my lib"; without a tab
// the first space separates, so "lib one /opt/x.so" has the path "one". The path ends at the first
// character outside the allowed set, which turns "/opt/a+b/lib.so" into "/opt/a". Names keep 63
// characters and set a flag when cut. A slash with 254 letters makes 255 characters and is
// accepted, while one more letter gives KYV_HBA_LINE_PATH_TOO_LONG.
INSTANTIATE_TEST_SUITE_P(
    Lines, HbaConfigLineTest,
    ::testing::Values(
        LineCase{"BlanksAfterTheSeparatorAndTrailingBlanks", "lib1\t\t  /opt/x/lib1.so  ", KYV_HBA_LINE_ACCEPTED,
                 "lib1", "/opt/x/lib1.so", false},
        LineCase{"TabTakesPrecedenceOverAnEarlierSpace", "my lib\t/opt/y.so", KYV_HBA_LINE_ACCEPTED, "my lib",
                 "/opt/y.so", false},
        LineCase{"SpaceSeparatesWhenThereIsNoTab", "lib /opt/z.so", KYV_HBA_LINE_ACCEPTED, "lib", "/opt/z.so", false},
        LineCase{"BlanksBeforeTheHashAreNoComment", "  #lib /opt/z.so", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"Comment", "#lib\t/opt/z.so", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"EmptyLine", "", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"NoSeparator", "/opt/z.so", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"OnlyBlanksAfterTheSeparator", "lib\t \t ", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"PathStartsOutsideTheAllowedSet", "lib\t+/opt/z.so", KYV_HBA_LINE_SKIPPED, "", "", false},
        LineCase{"PlusSignCutsThePath", "lib\t/opt/a+b/lib.so", KYV_HBA_LINE_ACCEPTED, "lib", "/opt/a", false},
        LineCase{"CarriageReturnCutsThePath", "lib\t/opt/x.so\r", KYV_HBA_LINE_ACCEPTED, "lib", "/opt/x.so", false},
        LineCase{"LineFeedEndsTheLine", "lib\t/opt/x.so\nother /opt/y.so", KYV_HBA_LINE_ACCEPTED, "lib", "/opt/x.so",
                 false},
        LineCase{"SecondWordOfASpacedLineIsThePath", "lib one /opt/x.so", KYV_HBA_LINE_ACCEPTED, "lib", "one", false},
        LineCase{"OverLongNameIsCut", std::string(70, 'n') + "\t/opt/x.so", KYV_HBA_LINE_ACCEPTED, std::string(63, 'n'),
                 "/opt/x.so", true},
        LineCase{"LongestPath", "lib\t/" + std::string(254, 'p'), KYV_HBA_LINE_ACCEPTED, "lib",
                 "/" + std::string(254, 'p'), false},
        LineCase{"OverLongPathTakesARowButIsNotLoaded", "lib\t/" + std::string(255, 'p'), KYV_HBA_LINE_PATH_TOO_LONG,
                 "lib", "/" + std::string(255, 'p'), false}),
    caseName<LineCase>);

// ---- Rows of the library table -------------------------------------------------------

struct RowExpectation
{
    std::string name;
    std::string path; // "@A@" and "@MISSING@" stand for the paths of the case
    HBA_UINT32 status;
};

struct ConfCase
{
    const char* description;
    std::string conf; // the same placeholders
    // The expected rows from row 0 on, without gaps. The test also checks that the row after the
    // last one is still empty.
    std::vector<RowExpectation> rows;
    HBA_UINT32 adapters;
    std::string logged; // a text one log line holds, or empty
};
KYV_PRINT_CASE_AS_DESCRIPTION(ConfCase)

class HbaConfTest : public HbaLoaderTest, public ::testing::WithParamInterface<ConfCase>
{
protected:
    // Also "@PAD<n>@": blanks that make its line n characters long.
    static std::string expand(std::string text)
    {
        const std::pair<std::string, std::string> placeholders[] = {
            {"@A@", libraryPath("liba")}, {"@MISSING@", kyvtest::hostPath("/opt/vendor/missing.so")}};
        for (const auto& [placeholder, value] : placeholders)
        {
            // Replaces every occurrence, since one text can name the same library on many lines.
            // The search resumes where the value was inserted.
            for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            {
                text.replace(at, placeholder.size(), value);
            }
        }
        // Has to run after the paths are filled in, because the padding depends on the real length
        // of the line. With a path of 40 characters, "liba\t@A@@PAD511@" is 45 characters once the
        // placeholder is gone, so 466 blanks are inserted.
        for (std::size_t at = text.find("@PAD"); at != std::string::npos; at = text.find("@PAD"))
        {
            std::size_t end = text.find('@', at + 1);
            // Skips the four characters "@PAD" and takes the digits before the closing sign: for
            // "@PAD511@" at position 0 the end is 7, and substr(4, 3) gives "511".
            std::size_t width = std::stoul(text.substr(at + 4, end - at - 4));
            text.erase(at, end + 1 - at);
            // At position 0 there is no earlier character, and at - 1 would wrap to the largest
            // size, so that case is handled apart. The line feed itself does not count towards the
            // length.
            std::size_t previous = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
            std::size_t lineStart = previous == std::string::npos ? 0 : previous + 1;
            std::size_t lineEnd = std::min(text.find('\n', at), text.size());
            // The requested width must not be below the length the line already has, because the
            // subtraction is unsigned.
            text.insert(at, width - (lineEnd - lineStart), ' ');
        }
        return text;
    }
};

// Loading reports success as soon as hba.conf could be read, even when it lists nothing or none of
// its libraries loads. The outcome of each library is found in its row.
TEST_P(HbaConfTest, EveryAcceptedLineTakesTheNextRow)
{
    const ConfCase& c = GetParam();
    install("liba", library({adapter("a0", 1), adapter("a1", 2)}));
    writeConf(expand(c.conf));

    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Keeps the loop below from indexing past the end of the library table if a case lists too
    // many rows.
    ASSERT_LE(c.rows.size(), static_cast<std::size_t>(KYV_HBA_MAX_LIBRARIES));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
    {
        EXPECT_EQ(librarytable[i].name, c.rows[i].name) << "row " << i;
        EXPECT_EQ(librarytable[i].path, expand(c.rows[i].path)) << "row " << i;
        EXPECT_EQ(librarytable[i].status, c.rows[i].status) << "row " << i;
    }
    // With all 32 rows taken there is no next row to look at, and reading it would go past the
    // table.
    if (c.rows.size() < static_cast<std::size_t>(KYV_HBA_MAX_LIBRARIES))
    {
        EXPECT_EQ(librarytable[c.rows.size()].name[0], '\0') << "no further row";
        EXPECT_EQ(librarytable[c.rows.size()].status, static_cast<HBA_UINT32>(KYV_HBA_LIBRARY_EMPTY));
    }
    EXPECT_EQ(HBA_GetNumberOfAdapters(), c.adapters);
    if (!c.logged.empty())
    {
        EXPECT_TRUE(kyvtest::logContains(c.logged)) << c.logged;
    }
}

// All lines name the same file under different names, so the one installed library can fill the
// whole table.
std::string manyLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += "lib" + std::to_string(i) + "\t@A@\n";
    }
    return text;
}

std::vector<RowExpectation> manyRows(int count)
{
    std::vector<RowExpectation> rows;
    for (int i = 0; i < count; ++i)
    {
        rows.push_back({"lib" + std::to_string(i), "@A@", KYV_HBA_LIBRARY_LOADED});
    }
    return rows;
}

// The installed library has two adapters, so a count of 2 means it loaded once. A library that is
// missing, relative or has an over-long path still takes a row, with status KYV_HBA_LIBRARY_EMPTY,
// so later libraries keep their row numbers. An over-long path is stored cut to 255 characters.
// Lines may hold 511 characters, and the 511 and 512 cases sit on either side of that limit. Of 40
// lines the first 32 are loaded, and 32 times two adapters gives exactly the 64 that the adapter
// table holds.
INSTANTIATE_TEST_SUITE_P(
    Files, HbaConfTest,
    ::testing::Values(
        ConfCase{"Empty", "", {}, 0, ""},
        ConfCase{"OnlyCommentsAndBlankLines", "# vendor libraries\n\n#liba\t@A@\n", {}, 0, ""},
        ConfCase{
            "BlanksAndTrailingCarriageReturn", "liba\t\t  @A@  \r\n", {{"liba", "@A@", KYV_HBA_LIBRARY_LOADED}}, 2, ""},
        ConfCase{"BlankBeforeHashIsSkippedWithoutARow",
                 "  #old @A@\nliba @A@\n",
                 {{"liba", "@A@", KYV_HBA_LIBRARY_LOADED}},
                 2,
                 ""},
        ConfCase{"LibraryThatCannotBeOpenedKeepsItsRow",
                 "missing\t@MISSING@\nliba\t@A@\n",
                 {{"missing", "@MISSING@", KYV_HBA_LIBRARY_EMPTY}, {"liba", "@A@", KYV_HBA_LIBRARY_LOADED}},
                 2,
                 "missing.so"},
        ConfCase{"RelativePathIsRefusedAndKeepsItsRow",
                 "rel\tlibkyvsim-hba.so\nliba\t@A@\n",
                 {{"rel", "libkyvsim-hba.so", KYV_HBA_LIBRARY_EMPTY}, {"liba", "@A@", KYV_HBA_LIBRARY_LOADED}},
                 2,
                 "library rel not loaded: libkyvsim-hba.so is not an absolute path"},
        ConfCase{"PathCutAtAPlusSign", "cut\t@A@+x\n", {{"cut", "@A@", KYV_HBA_LIBRARY_LOADED}}, 2, ""},
        ConfCase{
            "OverLongPathKeepsItsRow",
            "long\t/" + std::string(300, 'p') + "\nliba\t@A@\n",
            {{"long", "/" + std::string(254, 'p'), KYV_HBA_LIBRARY_EMPTY}, {"liba", "@A@", KYV_HBA_LIBRARY_LOADED}},
            2,
            "its path is longer than 255 characters"},
        // Read in pieces, the tail of this comment would be a line of its own.
        ConfCase{"OverLongLineIsIgnoredWhole",
                 "#" + std::string(510, 'x') + "tail\t@A@\nliba\t@A@\n",
                 {{"liba", "@A@", KYV_HBA_LIBRARY_LOADED}},
                 2,
                 "hba.conf line 1 is longer than 511 characters and is ignored"},
        ConfCase{"LongestLineIsRead", "liba\t@A@@PAD511@\n", {{"liba", "@A@", KYV_HBA_LIBRARY_LOADED}}, 2, ""},
        ConfCase{"LineOneCharacterTooLong",
                 "liba\t@A@@PAD512@\n",
                 {},
                 0,
                 "hba.conf line 1 is longer than 511 characters and is ignored"},
        ConfCase{"MoreLinesThanTheLibraryTableHolds", manyLines(40), manyRows(KYV_HBA_MAX_LIBRARIES),
                 KYV_HBA_MAX_ADAPTERS, "hba.conf line 40 is ignored: the library table holds 32 libraries"}),
    caseName<ConfCase>);

// A missing file is an error, unlike an empty one, which loads nothing and returns HBA_STATUS_OK.
TEST_F(HbaLoaderTest, WithoutConfigurationFileNothingIsLoaded)
{
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    EXPECT_EQ(librarytable[0].status, static_cast<HBA_UINT32>(KYV_HBA_LIBRARY_EMPTY));
}

// The second call succeeds but must not touch a library that is already loaded: its log still
// shows one registration and one load.
TEST_F(HbaLoaderTest, LoadingTwiceDoesNotRegisterAgain)
{
    install("liba", library({adapter("a0", 1)}));
    EXPECT_EQ(load({"liba"}), 1u);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(countCalls("liba", "RegisterLibrary"), 1);
    EXPECT_EQ(countCalls("liba", "LoadLibrary"), 1);
    EXPECT_EQ(HBA_GetVersion(), 1u);
}

// ---- Which files are loaded ---------------------------------------------------------

struct TrustCase
{
    const char* description;
    // Runs between installing the library and loading it, with the path of the installed file, so
    // each case can spoil the mode, the owner or the kind of file.
    std::function<void(const std::string& path)> prepare;
    bool needsRoot;
    HBA_UINT32 status;
    std::string logged;
};
KYV_PRINT_CASE_AS_DESCRIPTION(TrustCase)

class HbaTrustTest : public HbaLoaderTest, public ::testing::WithParamInterface<TrustCase>
{
};

TEST_P(HbaTrustTest, OnlyFilesOfRootOrTheDaemonUserThatOthersCannotWrite)
{
    const TrustCase& c = GetParam();
    // Only root may give a file to another user, so this case is skipped in an ordinary run rather
    // than failed.
    if (c.needsRoot && geteuid() != 0)
    {
        GTEST_SKIP() << "changing a file's owner needs root";
    }
    std::string path = install("liba", library({adapter("a0", 1)}));
    c.prepare(path);
    EXPECT_EQ(load({"liba"}), c.status == KYV_HBA_LIBRARY_LOADED ? 1u : 0u);
    EXPECT_EQ(librarytable[0].status, c.status);
    // A refused file must not only stay out of the table; its registration function must never
    // have run. The library's own call log shows that.
    EXPECT_EQ(countCalls("liba", "RegisterLibrary"), c.status == KYV_HBA_LIBRARY_LOADED ? 1 : 0);
    if (!c.logged.empty())
    {
        EXPECT_EQ(kyvtest::logCount(c.logged), 1) << c.logged;
    }
}

// 0775 and 0757 differ from the accepted 0755 by one write bit each, for the group and for others.
// A file nobody can write is accepted. For a symbolic link, the file it points to decides.
INSTANTIATE_TEST_SUITE_P(
    Files, HbaTrustTest,
    ::testing::Values(TrustCase{"AsInstalled", [](const std::string&) {}, false, KYV_HBA_LIBRARY_LOADED, ""},
                      TrustCase{"ReadOnlyForEveryone", [](const std::string& p) { chmod(p.c_str(), 0444); }, false,
                                KYV_HBA_LIBRARY_LOADED, ""},
                      TrustCase{"GroupWritable", [](const std::string& p) { chmod(p.c_str(), 0775); }, false,
                                KYV_HBA_LIBRARY_EMPTY, "liba.so is writable by group or others"},
                      TrustCase{"OthersWritable", [](const std::string& p) { chmod(p.c_str(), 0757); }, false,
                                KYV_HBA_LIBRARY_EMPTY, "liba.so is writable by group or others"},
                      TrustCase{"OwnedByAnotherUser",
                                [](const std::string& p) { ASSERT_EQ(chown(p.c_str(), 4242, 4242), 0); }, true,
                                KYV_HBA_LIBRARY_EMPTY, "owned by uid 4242, not by root or the daemon's user"},
                      TrustCase{"Directory",
                                [](const std::string& p) {
                                    // mkdir fails while the library file still has that name, so
                                    // the file goes first.
                                    std::remove(p.c_str());
                                    mkdir(p.c_str(), 0755);
                                },
                                false, KYV_HBA_LIBRARY_EMPTY, "liba.so is not a regular file"},
                      TrustCase{"SymbolicLinkToATrustedFile",
                                [](const std::string& p) {
                                    // The library moves aside under a second name and its old name
                                    // becomes the link, so hba.conf still lists the same path.
                                    std::rename(p.c_str(), (p + ".1").c_str());
                                    ASSERT_EQ(symlink((p + ".1").c_str(), p.c_str()), 0);
                                },
                                false, KYV_HBA_LIBRARY_LOADED, ""}),
    caseName<TrustCase>);

TEST_F(HbaLoaderTest, ConfigurationFileOthersCanWriteIsNotRead)
{
    install("liba", library({adapter("a0", 1)}));
    writeConf("liba\t" + libraryPath("liba") + "\n");
    // Done after writing the file, so the library line in it is valid and the mode alone decides.
    // The whole file is refused: no row is filled, and the library is never registered.
    chmod(kyvtest::hostPath(kConf).c_str(), 0666);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(librarytable[0].name[0], '\0');
    EXPECT_EQ(kyvtest::logCount("hba.conf is not read: it is writable by group or others"), 1);
    EXPECT_EQ(countCalls("liba", "RegisterLibrary"), 0);
}

TEST_F(HbaLoaderTest, ConfigurationFileOfAnotherUserIsNotRead)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "changing a file's owner needs root";
    }
    // Library and line are both in order here, so only the owner of hba.conf can be the reason for
    // the error.
    install("liba", library({adapter("a0", 1)}));
    writeConf("liba\t" + libraryPath("liba") + "\n");
    ASSERT_EQ(chown(kyvtest::hostPath(kConf).c_str(), 4242, 4242), 0);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(librarytable[0].name[0], '\0');
    EXPECT_EQ(kyvtest::logCount("owned by uid 4242"), 1);
}

// ---- Vendor libraries that refuse -----------------------------------------------------

struct VariantCase
{
    const char* description;
    const char* build;
    // A JSON object without adapters; the test adds the adapter "v0" itself, so each case states
    // only how the library misbehaves.
    std::string fixture;
    HBA_UINT32 status;
    HBA_UINT32 adapters; // contributed to the global list
};
KYV_PRINT_CASE_AS_DESCRIPTION(VariantCase)

class HbaVariantTest : public HbaLoaderTest, public ::testing::WithParamInterface<VariantCase>
{
};

// Puts a misbehaving library in row 0 and a good one in row 1, then checks that the first has the
// expected status and the second works as usual.
TEST_P(HbaVariantTest, RowStatusAndNoEffectOnTheNextLibrary)
{
    const VariantCase& c = GetParam();
    Json::Value fixture = kyvtest::parsedJson(c.fixture);
    fixture["adapters"].append(adapter("v0", 3));
    install("vendor", fixture, c.build);
    install("next", library({adapter("n0", 5)}));

    // The good library always adds its one adapter, so the total is one more than the first
    // library contributes.
    EXPECT_EQ(load({"vendor", "next"}), c.adapters + 1);
    EXPECT_EQ(librarytable[0].status, c.status);
    if (c.status != KYV_HBA_LIBRARY_LOADED)
    {
        // Closed again, and nothing of it is reachable.
        EXPECT_EQ(librarytable[0].handle, nullptr);
        // Comparing with a zeroed structure covers the whole entry point table at once, so no
        // single function pointer can be left behind into a closed library.
        HBA_ENTRYPOINTS none{};
        EXPECT_EQ(std::memcmp(&librarytable[0].entryPoints, &none, sizeof(none)), 0);
    }
    EXPECT_EQ(librarytable[1].status, static_cast<HBA_UINT32>(KYV_HBA_LIBRARY_LOADED));
    // Adapter indexes have no gaps: "n0" has index 1 when the first library contributed "v0", and
    // index 0 when it contributed nothing. The row in its handle stays 1 in both cases.
    EXPECT_EQ(adapterName(c.adapters), "n0");
    HBA_HANDLE handle = open("n0");
    EXPECT_EQ(handle >> 16, 1u) << "the next library keeps row 1";
    EXPECT_EQ(serialOf(handle), "SN-n0");
}

// The status tells how far loading got. Without registration, version or load entry point the row
// stays KYV_HBA_LIBRARY_EMPTY. If those exist but the registration is refused, the version is 0 or
// the load call fails, the row becomes KYV_HBA_LIBRARY_FAILED. Missing count or name entry points
// and a negative count do not stop a library from loading; it just contributes no adapters.
INSTANTIATE_TEST_SUITE_P(
    StandIn, HbaVariantTest,
    ::testing::Values(
        VariantCase{"Loads", kStandIn, "{}", KYV_HBA_LIBRARY_LOADED, 1},
        VariantCase{"NoRegistrationEntryPoint", kStandInWithoutRegistration, "{}", KYV_HBA_LIBRARY_EMPTY, 0},
        VariantCase{"RegistrationRefused", kStandIn, R"({"registerStatus": 1})", KYV_HBA_LIBRARY_FAILED, 0},
        VariantCase{"VersionZero", kStandIn, R"({"version": 0})", KYV_HBA_LIBRARY_FAILED, 0},
        VariantCase{"LoadRefused", kStandIn, R"({"loadStatus": 12})", KYV_HBA_LIBRARY_FAILED, 0},
        VariantCase{"NoVersionEntryPoint", kStandIn, R"({"missingEntryPoints": ["GetVersion"]})", KYV_HBA_LIBRARY_EMPTY,
                    0},
        VariantCase{"NoLoadEntryPoint", kStandIn, R"({"missingEntryPoints": ["LoadLibrary"]})", KYV_HBA_LIBRARY_EMPTY,
                    0},
        VariantCase{"NoAdapterCountEntryPoint", kStandIn, R"({"missingEntryPoints": ["GetNumberOfAdapters"]})",
                    KYV_HBA_LIBRARY_LOADED, 0},
        VariantCase{"NoAdapterNameEntryPoint", kStandIn, R"({"missingEntryPoints": ["GetAdapterName"]})",
                    KYV_HBA_LIBRARY_LOADED, 0},
        VariantCase{"NegativeAdapterCount", kStandIn, R"({"adapterCount": -1})", KYV_HBA_LIBRARY_LOADED, 0}),
    caseName<VariantCase>);

TEST_F(HbaLoaderTest, StandInExportsOnlyItsRegistration)
{
    void* full = dlopen((kyvtest::simLibDir() + "/" + kStandIn).c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(full, nullptr) << dlerror();
    EXPECT_NE(dlsym(full, "HBA_RegisterLibrary"), nullptr);
    for (const char* name : {"HBA_GetNumberOfAdapters", "HBA_OpenAdapter", "HBA_GetAdapterAttributes", "HBA_GetVersion",
                             "HBA_LoadLibrary"})
    {
        EXPECT_EQ(dlsym(full, name), nullptr) << name;
    }
    void* bare = dlopen((kyvtest::simLibDir() + "/" + kStandInWithoutRegistration).c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(bare, nullptr) << dlerror();
    EXPECT_EQ(dlsym(bare, "HBA_RegisterLibrary"), nullptr);
    dlclose(bare);
    dlclose(full);
}

// ---- Adapters ------------------------------------------------------------------------

TEST_F(HbaLoaderTest, AdaptersInLibraryRowOrderThenVendorOrder)
{
    install("liba", library({adapter("a0", 1), adapter("a1", 2)}));
    install("libb", library({adapter("b0", 1), adapter("b1", 2), adapter("b2", 3)}));
    // The middle line names a file that does not exist. It still takes row 1, which is why the
    // adapters of "libb" are expected in row 2, although their indexes follow on directly from
    // those of "liba".
    writeConf("liba\t" + libraryPath("liba") + "\nmissing\t/opt/none.so\nlibb\t" + libraryPath("libb") + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);

    ASSERT_EQ(HBA_GetNumberOfAdapters(), 5u);
    const std::pair<const char*, HBA_UINT32> expected[] = {{"a0", 0}, {"a1", 0}, {"b0", 2}, {"b1", 2}, {"b2", 2}};
    for (HBA_UINT32 i = 0; i < 5; ++i)
    {
        EXPECT_EQ(adapterName(i), expected[i].first);
        EXPECT_EQ(adaptertable[i].libraryIndex, expected[i].second);
    }
    // Filled beforehand to show that a refused index leaves the caller's buffer alone. Index 5 is
    // the first one past the five adapters.
    char name[KYV_HBA_ADAPTER_NAME_SIZE] = "untouched";
    EXPECT_EQ(HBA_GetAdapterName(5, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(HBA_GetAdapterName(0xFFFFFFFFu, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_STREQ(name, "untouched");

    // The count is rebuilt from the beginning every time.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 5u);
    EXPECT_EQ(adapterName(4), "b2");
}

TEST_F(HbaLoaderTest, LibraryPathOfAnAdapterChecksTheIndex)
{
    install("liba", library({adapter("a0", 1)}));
    install("libb", library({adapter("b0", 42)}));
    ASSERT_EQ(load({"liba", "libb"}), 2u);
    // Opened before the query, which is then expected to report the vendor's own handle 42 from
    // the fixture and not the handle the loader gave out.
    ASSERT_NE(open("b0"), HBA_HANDLE_INVALID);

    char path[KYV_HBA_LIBRARY_PATH_SIZE] = {};
    HBA_HANDLE vendorHandle = 0;
    EXPECT_EQ(HBA_GetLibraryPath(1, path, &vendorHandle), librarytable[1].handle);
    EXPECT_EQ(path, libraryPath("libb"));
    EXPECT_EQ(vendorHandle, 42u);

    // Both outputs hold old values before the failing call: the handle 7 and the path of "libb".
    // An index past the end must clear them, so a caller cannot mistake leftovers for an answer.
    vendorHandle = 7;
    EXPECT_EQ(HBA_GetLibraryPath(2, path, &vendorHandle), nullptr);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(vendorHandle, 0u);
}

struct NameCase
{
    const char* description;
    std::string fixture;
    std::vector<std::string> names;
    std::string logged;
};
KYV_PRINT_CASE_AS_DESCRIPTION(NameCase)

class HbaAdapterNameTest : public HbaLoaderTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(HbaAdapterNameTest, RecordsOnlyNamesTheLibraryGave)
{
    const NameCase& c = GetParam();
    install("liba", kyvtest::parsedJson(c.fixture));
    // The count must equal the number of names, so adapters without a name take no entry in the
    // adapter table.
    ASSERT_EQ(load({"liba"}), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i)
    {
        EXPECT_EQ(adapterName(static_cast<HBA_UINT32>(i)), c.names[i]) << i;
    }
    if (!c.logged.empty())
    {
        EXPECT_EQ(kyvtest::logCount(c.logged), 1) << c.logged;
    }
}

std::string namedAdapters(const std::vector<std::string>& names, const std::string& extra = "")
{
    Json::Value value = library({});
    for (const std::string& name : names)
    {
        Json::Value a;
        a["name"] = name;
        value["adapters"].append(a);
    }
    std::string text = compact(value);
    // Splices extra members in before the closing brace: {"adapters":[]} with "adapterCount":4
    // becomes {"adapters":[],"adapterCount":4}. The extra text must be bare members, without
    // braces or a leading comma.
    return extra.empty() ? text : text.substr(0, text.size() - 1) + "," + extra + "}";
}

std::vector<std::string> generatedNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        names.push_back("fc-" + std::to_string(i));
    }
    return names;
}

// A skipped adapter leaves no gap, so "fc-2" moves up to index 1. With two adapters listed and a
// count of 4, the name calls for adapters 2 and 3 fail with status 6 and are skipped too. The
// adapter table holds 64, so a count of 70 ignores 6, and 2147483647 ignores 2147483583. Names of
// 256 or 300 characters come back with 255, as the last byte of the buffer is the terminator.
INSTANTIATE_TEST_SUITE_P(
    StandIn, HbaAdapterNameTest,
    ::testing::Values(
        NameCase{"NameCallFailsForTheMiddleAdapter",
                 R"({"adapters": [{"name": "fc-0"}, {"name": "fc-1", "nameStatus": 1}, {"name": "fc-2"}]})",
                 {"fc-0", "fc-2"},
                 "library liba gives no name for its adapter 1 (status 1); adapter skipped"},
        NameCase{"CountAboveTheListedAdapters",
                 namedAdapters({"fc-0", "fc-1"}, R"("adapterCount": 4)"),
                 {"fc-0", "fc-1"},
                 "gives no name for its adapter 3 (status 6)"},
        NameCase{"HugeCountIsReadOnlyAsFarAsTheTableHolds",
                 namedAdapters({"fc-0", "fc-1"}, R"("adapterCount": 2147483647)"),
                 {"fc-0", "fc-1"},
                 "library liba reports 2147483647 adapters; 2147483583 are ignored"},
        NameCase{"NameFillingTheWholeBuffer",
                 namedAdapters({std::string(256, 'n'), "short"}),
                 {std::string(255, 'n'), "short"},
                 ""},
        NameCase{"OverLongName", namedAdapters({std::string(300, 'n')}), {std::string(255, 'n')}, ""},
        NameCase{"MoreAdaptersThanTheTableHolds", namedAdapters(generatedNames(70)), generatedNames(64),
                 "library liba reports 70 adapters; 6 are ignored: the adapter table holds 64"}),
    caseName<NameCase>);

// ---- Handles ---------------------------------------------------------------------------

TEST_F(HbaLoaderTest, EachHandleReachesItsOwnAdapter)
{
    // Both libraries use the vendor handle 7 on purpose, so only the row in the loader's handle
    // can tell "a0" from "b0".
    install("liba", library({adapter("a0", 7), adapter("a1", 9)}));
    install("libb", library({adapter("b0", 7)}));
    ASSERT_EQ(load({"liba", "libb"}), 3u);

    HBA_HANDLE a0 = open("a0");
    HBA_HANDLE a1 = open("a1");
    HBA_HANDLE b0 = open("b0");
    EXPECT_EQ(a0 >> 16, 0u);
    EXPECT_EQ(a1 >> 16, 0u);
    EXPECT_EQ(b0 >> 16, 1u);
    EXPECT_NE(a0, a1);
    for (HBA_HANDLE h : {a0, a1, b0})
    {
        // The upper 16 bits are the library row and the lower 16 name the open slot. For row 0 a
        // zero lower half would make the whole handle 0, which is refused as invalid.
        EXPECT_NE(h & 0xFFFFu, 0u);
    }

    // Opening a1 after a0 does not turn a0's calls into a1's.
    EXPECT_EQ(serialOf(a0), "SN-a0");
    EXPECT_EQ(lastCall("liba"), "GetAdapterAttributes 7");
    EXPECT_EQ(serialOf(a1), "SN-a1");
    EXPECT_EQ(lastCall("liba"), "GetAdapterAttributes 9");
    EXPECT_EQ(serialOf(b0), "SN-b0");
    EXPECT_EQ(lastCall("libb"), "GetAdapterAttributes 7");

    HBA_PORTATTRIBUTES port{};
    ASSERT_EQ(HBA_GetAdapterPortAttributes(a1, 0, &port), HBA_STATUS_OK);
    // The 0x09 comes from the port name that adapter() built from vendor handle 9, so this is the
    // port of "a1" and not of "a0".
    EXPECT_EQ(port.PortWWN.wwn[7], 0x09);
    EXPECT_EQ(port.PortState, static_cast<HBA_PORTSTATE>(HBA_PORTSTATE_ONLINE));

    HBA_CloseAdapter(a0);
    EXPECT_EQ(lastCall("liba"), "CloseAdapter 7");
    HBA_STATUS status = HBA_STATUS_OK;
    serialOf(a0, &status);
    EXPECT_EQ(status, HBA_STATUS_ERROR_INVALID_HANDLE) << "a closed handle reaches nothing";
    // The log still ends with the earlier close, so the call on the closed handle was refused
    // before it reached the vendor library.
    EXPECT_EQ(lastCall("liba"), "CloseAdapter 7");
    EXPECT_EQ(serialOf(a1), "SN-a1");

    HBA_CloseAdapter(b0);
    EXPECT_EQ(lastCall("libb"), "CloseAdapter 7");
    HBA_CloseAdapter(b0);
    EXPECT_EQ(countCalls("libb", "CloseAdapter"), 1) << "closing twice closes once";
}

// Each open takes a slot of its own, even though the vendor answers with the same handle 7 both
// times. Closing the first must therefore not invalidate the second.
TEST_F(HbaLoaderTest, OpeningTheSameAdapterTwiceGivesTwoHandles)
{
    install("liba", library({adapter("a0", 7)}));
    ASSERT_EQ(load({"liba"}), 1u);
    HBA_HANDLE first = open("a0");
    HBA_HANDLE second = open("a0");
    ASSERT_NE(first, HBA_HANDLE_INVALID);
    ASSERT_NE(second, HBA_HANDLE_INVALID);
    EXPECT_NE(first, second);
    HBA_CloseAdapter(first);
    EXPECT_EQ(serialOf(second), "SN-a0");
}

struct OpenCase
{
    const char* description;
    std::string fixture;
    const char* name;
    bool opens;
    // Compared with the call log after the loader's handle has been translated back. Cases that do
    // not open leave it at 0, and it is not looked at.
    HBA_HANDLE vendorHandle; // what the vendor library sees afterwards
};
KYV_PRINT_CASE_AS_DESCRIPTION(OpenCase)

class HbaOpenTest : public HbaLoaderTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(HbaOpenTest, OpenGivesAHandleExactlyWhenTheVendorOpened)
{
    const OpenCase& c = GetParam();
    install("liba", kyvtest::parsedJson(c.fixture));
    ASSERT_EQ(load({"liba"}), 1u);
    HBA_HANDLE handle = open(c.name);
    if (!c.opens)
    {
        EXPECT_EQ(handle, HBA_HANDLE_INVALID);
        // Nothing was opened, so there is no handle for the checks that follow.
        return;
    }
    ASSERT_NE(handle, HBA_HANDLE_INVALID);
    EXPECT_EQ(serialOf(handle), "SN-x");
    EXPECT_EQ(lastCall("liba"), "GetAdapterAttributes " + std::to_string(c.vendorHandle));
    HBA_CloseAdapter(handle);
    EXPECT_EQ(lastCall("liba"), "CloseAdapter " + std::to_string(c.vendorHandle));
}

// Vendor handles must survive in all 32 bits: 65536 is 0x10000, with a zero lower half, and
// 4294901761 is 0xFFFF0001, with the upper half set. A loader that packed them into its own
// handle, or took a zero half for a free slot, would fail. Names are compared whole, so "x" does
// not open "x1".
INSTANTIATE_TEST_SUITE_P(
    StandIn, HbaOpenTest,
    ::testing::Values(OpenCase{"SmallVendorHandle",
                               R"({"adapters": [{"name": "x", "handle": 3, "serialNumber": "SN-x"}]})", "x", true, 3},
                      // Its low half is zero: it must still count as an open adapter.
                      OpenCase{"VendorHandleWithZeroLowHalf",
                               R"({"adapters": [{"name": "x", "handle": 65536, "serialNumber": "SN-x"}]})", "x", true,
                               65536},
                      OpenCase{"FullWidthVendorHandle",
                               R"({"adapters": [{"name": "x", "handle": 4294901761, "serialNumber": "SN-x"}]})", "x",
                               true, 4294901761u},
                      OpenCase{"VendorOpenFails", R"({"adapters": [{"name": "x", "openFails": true}]})", "x", false, 0},
                      OpenCase{"UnknownName", R"({"adapters": [{"name": "x"}]})", "y", false, 0},
                      OpenCase{"NameIsAPrefix", R"({"adapters": [{"name": "x1"}]})", "x", false, 0},
                      OpenCase{"NoOpenEntryPoint",
                               R"({"missingEntryPoints": ["OpenAdapter"], "adapters": [{"name": "x"}]})", "x", false,
                               0}),
    caseName<OpenCase>);

struct HandleCase
{
    const char* description;
    HBA_HANDLE handle;
    HBA_STATUS status;
    // The row that HBA_CheckLibrary writes back even when it refuses the handle: the upper 16
    // bits, whether or not the table has such a row.
    HBA_UINT32 row;
};
KYV_PRINT_CASE_AS_DESCRIPTION(HandleCase)

class HbaHandleTest : public HbaLoaderTest, public ::testing::WithParamInterface<HandleCase>
{
};

TEST_P(HbaHandleTest, BadHandleReachesNoLibrary)
{
    const HandleCase& c = GetParam();
    install("liba", library({adapter("a0", 7)}));
    writeConf("liba\t" + libraryPath("liba") + "\nmissing\t/opt/none.so\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    // The cases depend on this value: row 0, slot 1 is the one open handle, and each of them
    // differs from it.
    ASSERT_EQ(open("a0"), 1u);

    // Starts at 99 so that a value written by the call can be told from one left alone. The row is
    // overwritten, and the vendor handle must not be.
    HBA_UINT32 row = 99;
    HBA_HANDLE vendorHandle = 99;
    EXPECT_EQ(HBA_CheckLibrary(c.handle, &row, &vendorHandle), c.status);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(vendorHandle, 99u) << "no vendor handle for a bad handle";
    HBA_STATUS status = HBA_STATUS_OK;
    serialOf(c.handle, &status);
    EXPECT_EQ(status, c.status);
    HBA_CloseAdapter(c.handle);
    // Two calls were attempted with the bad handle, and neither may show up in the log of the one
    // loaded library.
    EXPECT_EQ(countCalls("liba", "GetAdapterAttributes"), 0);
    EXPECT_EQ(countCalls("liba", "CloseAdapter"), 0);
}

// Slots count from 1 to 64, so 0 and 65 are both out of range, and 2 was never opened. The row
// decides between the two errors: 0x10001 is row 1 and 0x1F0001 is row 31, which exist in the
// table but hold no loaded library, giving HBA_STATUS_ERROR. 0x200001 is row 32, one past the
// table, and counts as an invalid handle.
INSTANTIATE_TEST_SUITE_P(
    Handles, HbaHandleTest,
    ::testing::Values(HandleCase{"Zero", 0, HBA_STATUS_ERROR_INVALID_HANDLE, 0},
                      HandleCase{"SlotNeverOpened", 2, HBA_STATUS_ERROR_INVALID_HANDLE, 0},
                      HandleCase{"SlotBeyondTheTable", 65, HBA_STATUS_ERROR_INVALID_HANDLE, 0},
                      HandleCase{"WholeLowHalf", 0xFFFF, HBA_STATUS_ERROR_INVALID_HANDLE, 0},
                      HandleCase{"RowThatFailedToLoad", 0x10001, HBA_STATUS_ERROR, 1},
                      HandleCase{"RowNeverConfigured", 0x1F0001, HBA_STATUS_ERROR, 31},
                      HandleCase{"RowBeyondTheTable", 0x200001, HBA_STATUS_ERROR_INVALID_HANDLE, 32},
                      HandleCase{"HighestRow", 0xFFFF0001u, HBA_STATUS_ERROR_INVALID_HANDLE, 0xFFFF}),
    caseName<HandleCase>);

// ---- Forwarding ------------------------------------------------------------------------

struct ForwardCase
{
    const char* operation; // as the stand-in logs it
    std::function<HBA_STATUS(HBA_HANDLE)> call;
    // False for the calls that return nothing. Their lambdas answer HBA_STATUS_OK, and only the
    // call log can show whether they were forwarded.
    bool hasResult;
};

HBA_WWN someWwn()
{
    return HBA_WWN{{0x20, 0, 0, 0, 0, 0, 0, 1}};
}

const std::vector<ForwardCase>& forwardCases()
{
    // Static storage lets the lambdas use these buffers without capturing them and keeps them
    // alive as long as the cases. The calls overwrite each other's results, which is fine because
    // only the status and the log are checked.
    static HBA_PORTSTATISTICS statistics;
    static HBA_PORTATTRIBUTES attributes;
    static HBA_FCPTARGETMAPPING mapping;
    static HBA_FCPBINDING binding;
    static HBA_EVENTINFO events[2];
    static HBA_UINT32 count;
    static HBA_MGMTINFO info;
    static char buffer[64];
    static HBA_UINT32 size;
    static const std::vector<ForwardCase> cases = {
        {"GetPortStatistics", [](HBA_HANDLE h) { return HBA_GetPortStatistics(h, 0, &statistics); }, true},
        {"GetDiscoveredPortAttributes",
         [](HBA_HANDLE h) { return HBA_GetDiscoveredPortAttributes(h, 0, 1, &attributes); }, true},
        {"GetPortAttributesByWWN", [](HBA_HANDLE h) { return HBA_GetPortAttributesByWWN(h, someWwn(), &attributes); },
         true},
        {"SendCTPassThru", [](HBA_HANDLE h) { return HBA_SendCTPassThru(h, buffer, 8, buffer, sizeof(buffer)); }, true},
        {"RefreshInformation",
         [](HBA_HANDLE h) {
             HBA_RefreshInformation(h);
             return HBA_STATUS_OK;
         },
         false},
        {"ResetStatistics",
         [](HBA_HANDLE h) {
             HBA_ResetStatistics(h, 0);
             return HBA_STATUS_OK;
         },
         false},
        {"GetFcpTargetMapping", [](HBA_HANDLE h) { return HBA_GetFcpTargetMapping(h, &mapping); }, true},
        {"GetFcpPersistentBinding", [](HBA_HANDLE h) { return HBA_GetFcpPersistentBinding(h, &binding); }, true},
        {"GetEventBuffer", [](HBA_HANDLE h) { return HBA_GetEventBuffer(h, events, &count); }, true},
        {"SetRNIDMgmtInfo", [](HBA_HANDLE h) { return HBA_SetRNIDMgmtInfo(h, &info); }, true},
        {"GetRNIDMgmtInfo", [](HBA_HANDLE h) { return HBA_GetRNIDMgmtInfo(h, &info); }, true},
        {"SendRNID", [](HBA_HANDLE h) { return HBA_SendRNID(h, someWwn(), NODE_WWN, buffer, &size); }, true},
        {"ScsiInquiry",
         [](HBA_HANDLE h) {
             return HBA_SendScsiInquiry(h, someWwn(), 0, 0, 0, buffer, sizeof(buffer), buffer, sizeof(buffer));
         },
         true},
        {"ReportLUNs",
         [](HBA_HANDLE h) { return HBA_SendReportLUNs(h, someWwn(), buffer, sizeof(buffer), buffer, sizeof(buffer)); },
         true},
        {"ReadCapacity",
         [](HBA_HANDLE h) {
             return HBA_SendReadCapacity(h, someWwn(), 0, buffer, sizeof(buffer), buffer, sizeof(buffer));
         },
         true},
    };
    return cases;
}

TEST_F(HbaLoaderTest, EveryForwardingCallReachesTheAdapterOfItsHandle)
{
    Json::Value fixture = library({adapter("a0", 7), adapter("a1", 9)});
    Json::Value bare = library({adapter("c0", 4)});
    // Every operation gets its own status, counting up from 20: GetPortStatistics answers 20,
    // GetDiscoveredPortAttributes 21, and so on. A call forwarded to the wrong entry point would
    // then return a neighbour's number.
    HBA_UINT32 result = 20;
    for (const ForwardCase& c : forwardCases())
    {
        fixture["statuses"][c.operation] = result++;
        // The second library lacks exactly the operations under test, so each of them also meets
        // an adapter that opens normally but cannot answer.
        bare["missingEntryPoints"].append(c.operation);
    }
    install("liba", fixture);
    install("libc", bare);
    ASSERT_EQ(load({"liba", "libc"}), 3u);
    HBA_HANDLE a0 = open("a0");
    HBA_HANDLE a1 = open("a1");
    HBA_HANDLE c0 = open("c0");
    ASSERT_NE(a0, HBA_HANDLE_INVALID);

    // Restarts the count for the second pass. Both loops raise it for every case, including those
    // without a result, or the expected numbers would drift from the fixture.
    result = 20;
    for (const ForwardCase& c : forwardCases())
    {
        HBA_STATUS status = c.call(a1);
        EXPECT_EQ(status, c.hasResult ? result : HBA_STATUS_OK) << c.operation;
        // Handle 9 belongs to "a1". As "a0" of the same library was opened first, a loader that
        // kept one handle per library could send 7 instead.
        EXPECT_EQ(lastCall("liba"), std::string(c.operation) + " 9");
        ++result;
        EXPECT_EQ(c.call(c0), c.hasResult ? HBA_STATUS_ERROR_NOT_SUPPORTED : HBA_STATUS_OK) << c.operation;
        EXPECT_EQ(countCalls("libc", c.operation), 0) << c.operation;
        // The upper half, 0x7FFF, is row 32767 and far outside the table, so the call must end in
        // the loader.
        EXPECT_EQ(c.call(0x7FFF0001), c.hasResult ? HBA_STATUS_ERROR_INVALID_HANDLE : HBA_STATUS_OK);
    }
}

struct CallCase
{
    const char* description;
    std::string adapterFixture; // the one adapter "x"
    // Selects the call under test: -1 asks for the adapter's attributes, and any other value is
    // the index of the port to query.
    int port;                   // -1: the adapter's attributes
    HBA_STATUS status;
    HBA_UINT32 numberOfPorts; // when the adapter's attributes answer
};
KYV_PRINT_CASE_AS_DESCRIPTION(CallCase)

class HbaCallTest : public HbaLoaderTest, public ::testing::WithParamInterface<CallCase>
{
};

TEST_P(HbaCallTest, VendorStatusReachesTheCaller)
{
    const CallCase& c = GetParam();
    install("liba", kyvtest::parsedJson(R"({"adapters": [)" + c.adapterFixture + "]}"));
    ASSERT_EQ(load({"liba"}), 1u);
    HBA_HANDLE handle = open("x");
    ASSERT_NE(handle, HBA_HANDLE_INVALID);
    if (c.port < 0)
    {
        HBA_ADAPTERATTRIBUTES attributes{};
        ASSERT_EQ(HBA_GetAdapterAttributes(handle, &attributes), c.status);
        if (c.status == HBA_STATUS_OK)
        {
            EXPECT_EQ(attributes.NumberOfPorts, c.numberOfPorts);
        }
        return;
    }
    HBA_PORTATTRIBUTES attributes{};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, static_cast<HBA_UINT32>(c.port), &attributes), c.status);
}

// An adapter without ports still answers for itself, with a port count of 0, while its port 0 is
// an illegal index. Port errors stay with their port: the second port fails with status 1, but the
// first one of the same adapter still answers.
INSTANTIATE_TEST_SUITE_P(
    StandIn, HbaCallTest,
    ::testing::Values(
        CallCase{"AttributesFail", R"({"name": "x", "attributesStatus": 12})", -1, 12, 0},
        CallCase{"TwoPorts", R"({"name": "x", "ports": [{}, {}]})", -1, HBA_STATUS_OK, 2},
        CallCase{"ZeroPorts", R"({"name": "x", "ports": []})", -1, HBA_STATUS_OK, 0},
        CallCase{"ZeroPortsNoPortAttributes", R"({"name": "x", "ports": []})", 0, HBA_STATUS_ERROR_ILLEGAL_INDEX, 0},
        CallCase{"FirstPortAnswers", R"({"name": "x", "ports": [{"state": 6}, {"status": 1}]})", 0, HBA_STATUS_OK, 0},
        CallCase{"SecondPortFails", R"({"name": "x", "ports": [{"state": 6}, {"status": 1}]})", 1, HBA_STATUS_ERROR,
                 0}),
    caseName<CallCase>);

// ---- Freeing -------------------------------------------------------------------------

TEST_F(HbaLoaderTest, FreedLibrariesAreNeverCalledAgain)
{
    install("liba", library({adapter("a0", 7)}));
    Json::Value b = library({adapter("b0", 8)});
    // Only the second library refuses to be freed. Its 5 becomes the overall result, yet both rows
    // must end up closed.
    b["freeStatus"] = 5;
    install("libb", b);
    ASSERT_EQ(load({"liba", "libb"}), 2u);
    HBA_HANDLE a0 = open("a0");
    ASSERT_NE(a0, HBA_HANDLE_INVALID);

    EXPECT_EQ(HBA_FreeLibrary(), 5u) << "the last vendor free call's result";
    EXPECT_EQ(countCalls("liba", "FreeLibrary"), 1);
    EXPECT_EQ(countCalls("libb", "FreeLibrary"), 1);
    for (int row = 0; row < 2; ++row)
    {
        // A freed row reads KYV_HBA_LIBRARY_FAILED, not KYV_HBA_LIBRARY_EMPTY. With the library
        // closed, its handle and entry points must be null, as a remaining pointer would lead into
        // unmapped code.
        EXPECT_EQ(librarytable[row].status, static_cast<HBA_UINT32>(KYV_HBA_LIBRARY_FAILED));
        EXPECT_EQ(librarytable[row].handle, nullptr);
        EXPECT_EQ(librarytable[row].entryPoints.OpenAdapterHandler, nullptr);
    }

    // The adapter table still names the adapters, but their libraries are gone.
    EXPECT_EQ(open("a0"), HBA_HANDLE_INVALID);
    HBA_STATUS status = HBA_STATUS_OK;
    serialOf(a0, &status);
    // The handle still names row 0, which exists but is no longer loaded, so the error is
    // HBA_STATUS_ERROR and not the one for an invalid handle.
    EXPECT_EQ(status, HBA_STATUS_ERROR);
    HBA_CloseAdapter(a0);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    // With nothing loaded there is no vendor result to pass on. The counts below confirm that
    // neither this second free nor the failed open reached the library again.
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(countCalls("liba", "FreeLibrary"), 1);
    EXPECT_EQ(countCalls("liba", "OpenAdapter"), 1);
}

TEST_F(HbaLoaderTest, FixtureRewrittenBetweenCallsIsAnswered)
{
    install("liba", library({adapter("a0", 7)}));
    ASSERT_EQ(load({"liba"}), 1u);
    HBA_HANDLE handle = open("a0");
    EXPECT_EQ(serialOf(handle), "SN-a0");
    Json::Value changed = library({adapter("a0", 7), adapter("a1", 8)});
    changed["adapters"][0]["serialNumber"] = "SN-replaced";
    setFixture("liba", changed);
    EXPECT_EQ(serialOf(handle), "SN-replaced");
    // Counting again rebuilds the adapter table, so the added adapter appears without loading the
    // library anew.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);
}

} // namespace
