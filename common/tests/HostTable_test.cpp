/*
 * Checks the lookup that turns a host program's name into a row of the host table, and the
 * contents of some rows. RowOf reduces a lookup to a row number, so the cases pin the order of the
 * table as well as its keys: a row inserted or moved changes the expected numbers.
 */
#include "common/HostTable.h"

#include <gtest/gtest.h>

namespace {

// Row number of the entry found, -1 when none.
int RowOf(const char* hostName)
{
    // The subtraction is valid because the entry found points into the array that HostTable
    // returns.
    const HostEntry* entry = FindHostEntry(CVString(hostName));
    return entry ? static_cast<int>(entry - HostTable()) : -1;
}

TEST(HostTable, FindsTheFirstRowWhoseKeyTheNameContains)
{
    struct Case {
        const char* hostName;
        int row;
    };
    const Case cases[] = {
        {"Adobe After Effects CC", 7},
        {"EDIUS X", 11},
        {"vegas pro 17", 8}, // case ignored
        {"LettrixLiveStandalone", 2},
        {"LettrixStandalone", 4},
        {"LettrixADDStandalone", 3},
        {"Avid Premiere Pro bridge", 5},      // two keys: the lower row wins
        {"Adobe Premiere Elements 2024", 13}, // holds "Premiere" but not "Premiere Pro"
        {"DaVinci Resolve 18", 17},
        {"", -1},
        {"Some Unknown Editor", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowOf(c.hostName), c.row) << c.hostName;
}

TEST(HostTable, RowsCarryDisplayNameAndFamily)
{
    const HostEntry* entry = FindHostEntry(CVString("Adobe After Effects CC"));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->displayName, "Adobe After Effects");
    // The family is not the display name: After Effects belongs to the family of Premiere Pro.
    EXPECT_STREQ(entry->family, "Premiere Pro");

    const HostEntry& edius = HostTable()[11];
    EXPECT_STREQ(edius.displayName, "Grass Valley EDIUS");
    EXPECT_STREQ(edius.family, "Edius");
    EXPECT_STREQ(HostTable()[29].displayName, "Sony Catalyst");
    EXPECT_STREQ(HostTable()[0].keys, "Pelgrin");
}

} // namespace
