/*
 * Checks the four-part version value: how text is read into it, how it is shown as three parts,
 * and how versions come from a file's resources and from the running program. The parsing tests go
 * through ExpectVersion, which compares both the numbers and the shown text, so a row in the table
 * pins two results at once. The resource test also checks that a failed read clears what the
 * caller passed in.
 */
#include "common/CVVersion.h"

#include "common/tests/TestPrinters.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Expected {
    int32_t major, minor, patch, build;
    const char* shown;
};

void ExpectVersion(const CVVersion& v, const Expected& e, const char* context)
{
    EXPECT_EQ(v, (CVVersion{e.major, e.minor, e.patch, e.build})) << context;
    EXPECT_EQ(v.ToString(), CVString(e.shown)) << context;
}

TEST(CVVersion, ParseAndShow)
{
    // Reading ends at the first thing that does not fit, and the parts read before it stay: "1..2"
    // keeps only the 1. Spaces before a number are skipped, but one before a dot ends the reading,
    // hence {1, 2} for " 1. 2" and {1} for "1 .2".
    const std::pair<const char*, Expected> cases[] = {
        {"1.2.3.4", {1, 2, 3, 4, "1.2.4"}},
        {"2.1.0.345", {2, 1, 0, 345, "2.1.345"}},
        {"3.1", {3, 1, 0, 0, "3.1.0"}},
        {"", {0, 0, 0, 0, "0.0.0"}},
        {"x", {0, 0, 0, 0, "0.0.0"}},
        {"3, 0, 1, 7", {3, 0, 0, 0, "3.0.0"}},
        {"1.2.3.4.5", {1, 2, 3, 4, "1.2.4"}},
        {"1..2", {1, 0, 0, 0, "1.0.0"}},
        {" 1. 2", {1, 2, 0, 0, "1.2.0"}},
        {"1 .2", {1, 0, 0, 0, "1.0.0"}},
        {"+7.-1", {7, -1, 0, 0, "7.-1.0"}},
        {"9x.5", {9, 0, 0, 0, "9.0.0"}},
        // The build rule moves a large third part into the fourth.
        {"4.0.170512", {4, 0, 0, 170512, "4.0.170512"}},
        {"5.0.100001", {5, 0, 0, 100001, "5.0.100001"}},
        {"5.0.100000", {5, 0, 100000, 0, "5.0.0"}},
        {"4.0.170512.3", {4, 0, 170512, 3, "4.0.3"}},
        // Each part within 32 bits, or the reading ends there.
        {"2147483647.1", {INT32_MAX, 1, 0, 0, "2147483647.1.0"}},
        {"-2147483648.1", {INT32_MIN, 1, 0, 0, "-2147483648.1.0"}},
        {"2147483648.1", {0, 0, 0, 0, "0.0.0"}},
        {"1.99999999999999999999999.3", {1, 0, 0, 0, "1.0.0"}},
    };
    for (const auto& [text, expected] : cases)
        ExpectVersion(CVVersion::Parse(text), expected, text);
}

TEST(CVVersion, ParsesOnlyItsBytes)
{
    // A text with an embedded NUL ends at its length, not at the NUL.
    ExpectVersion(CVVersion::Parse(CVString("1.2\0"
                                            "3",
                                            5)),
                  {1, 2, 0, 0, "1.2.0"}, "embedded NUL");
    // The length cuts the text inside the number, so the major part is 1 and not 12.
    ExpectVersion(CVVersion::Parse(CVString("12", 1)), {1, 0, 0, 0, "1.0.0"}, "length 1");
}

TEST(CVVersion, FileVersionResources)
{
    CVUnicodeString name, copyright;
    CVVersion version;
    ASSERT_TRUE(GetFileVersionString(VERSION_FIXTURE, &name, &copyright, &version));
    EXPECT_EQ(name, CVUnicodeString(u"Corvane Fixture \"Pro\""));
    EXPECT_EQ(copyright, CVUnicodeString(u"Copyright \u00A9 2024 Corvane, C:\\Program Files"));
    EXPECT_EQ(version, (CVVersion{3, 1, 4, 159}));

    ASSERT_TRUE(GetFileVersionString(VERSION_FIXTURE_PROGRAM, &name, &copyright, &version));
    EXPECT_EQ(name, CVUnicodeString(u"Fixture Program"));
    EXPECT_TRUE(copyright.IsEmpty());
    EXPECT_EQ(version, (CVVersion{3, 0, 0, 0})) << "the scan stops at the comma";

    // Each output is optional; a null pointer does not turn success into failure.
    EXPECT_TRUE(GetFileVersionString(VERSION_FIXTURE, nullptr, nullptr, nullptr));
    for (const char* file : {"/proc/self/cmdline", "/no/such/file", ""}) {
        // Stale values show that a failed read clears the outputs and does not merely leave them
        // alone.
        name = u"stale";
        copyright = u"stale";
        version = {1, 2, 3, 4};
        EXPECT_FALSE(GetFileVersionString(file, &name, &copyright, &version)) << file;
        EXPECT_TRUE(name.IsEmpty());
        EXPECT_TRUE(copyright.IsEmpty());
        EXPECT_EQ(version, CVVersion());
    }
}

TEST(CVVersion, ProgramVersionComesFromTheProgramsOwnFile) { EXPECT_EQ(GetProgramVersion(), (CVVersion{7, 6, 5, 4})); }

} // namespace
