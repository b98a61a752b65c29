#include "modulon/EffectLibraries.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane::modulon;

namespace {

std::string Utf8(const CVUnicodeString& text) { return text.ToUtf8().CStr(); }

TEST(LibraryNames, FileNameIsTheStemWith64AndTheLibraryExtension)
{
    struct Case {
        const char* libraryName;
        const char* fileName;
    };
    const Case cases[] = {
        {"Corvane Lettrix", "Lettrix64.so"},
        {"Corvane  Lettrix", "Lettrix64.so"},
        {"Corvane Brookcast", "LettrixLive64.so"},
        {"Brookcast", "LettrixLive64.so"},
        {"Corvane Brookcast Pro", "BrookcastPro64.so"}, // only the whole stem is renamed
        {"corvane Lettrix", "corvaneLettrix64.so"},     // the removal keeps to its case
        {"CorvaneCorvane Tess way", "Tessway64.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(MakeLibraryFileName(CVString(c.libraryName))), c.fileName) << c.libraryName;
}

TEST(LibraryNames, NamesThatCouldLeaveTheSearchFoldersAreRefused)
{
    struct Case {
        const char* libraryName;
        bool allowed;
    };
    const Case cases[] = {
        {"Corvane Lettrix", true}, {"Lettrix.Pro", true},  {"", false},
        {"Corvane", false},        {"  ", false},          {"../Lettrix", false},
        {"Lettrix/..", false},     {"sub/Lettrix", false}, {"sub\\Lettrix", false},
        {"C:Lettrix", false},      {"Lettrix..", false},   {"Corvane .. Lettrix", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedLibraryName(CVString(c.libraryName)), c.allowed) << '"' << c.libraryName << '"';
}

} // namespace
