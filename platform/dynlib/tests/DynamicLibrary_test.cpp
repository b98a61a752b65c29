#include "platform/dynlib/DynamicLibrary.h"

#include "platform/diag/Diagnostics.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::dynlib {
namespace {

namespace fs = std::filesystem;
using AnswerFunction = int (*)();

std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

using corvane::testing::TempFolder;

TEST(DynamicLibraryTest, LoadsFindsExportsAndKnowsItsFile)
{
    Library library = Library::Open(FIXTURE_A);
    ASSERT_TRUE(library.IsOpen()) << LastError();
    auto answer = library.FindFunction<AnswerFunction>("CorvaneFixtureAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.Path(), Canonical(FIXTURE_A));
    EXPECT_EQ(ModulePath(reinterpret_cast<const void*>(answer)), Canonical(FIXTURE_A));

    EXPECT_EQ(library.Find("NoSuchExport"), nullptr);
    EXPECT_NE(LastError().find("NoSuchExport"), std::string::npos) << LastError();

    Library moved = std::move(library);
    EXPECT_FALSE(library.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_TRUE(moved.Close());
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.Find("CorvaneFixtureAnswer"), nullptr);
    EXPECT_FALSE(Library::Open(FIXTURE_A, kLoadNoLoad).IsOpen()) << "unloaded after its last close";
}

TEST(DynamicLibraryTest, NoDeleteKeepsTheLibraryAfterItsLastClose)
{
    {
        Library library = Library::Open(FIXTURE_B, kLoadNoDelete);
        ASSERT_TRUE(library.IsOpen()) << LastError();
    }
    Library again = Library::Open(FIXTURE_B, kLoadNoLoad);
    EXPECT_TRUE(again.IsOpen());
}

TEST(DynamicLibraryTest, FailuresAreResultsWithAnExplanation)
{
    TempFolder folder;
    std::string missing = (folder.path() / "Missing64.so").string();
    EXPECT_FALSE(Library::Open(missing).IsOpen());
    EXPECT_NE(LastError().find(missing), std::string::npos) << LastError();

    std::string garbage = (folder.path() / "Garbage64.so").string();
    std::ofstream(garbage) << "not a shared library";
    EXPECT_FALSE(Library::Open(garbage).IsOpen());
    EXPECT_NE(LastError().find("Garbage64.so"), std::string::npos) << LastError();

    EXPECT_FALSE(Library::Open("").IsOpen());
    EXPECT_FALSE(LastError().empty());
}

TEST(DynamicLibraryTest, AFailedLoadLeavesItsReasonOnTheDiagnosticChannel)
{
    TempFolder folder;
    const fs::path trace = folder.path() / "trace.log";
    const std::string garbage = (folder.path() / "Garbage64.so").string();
    std::ofstream(garbage) << "not a shared library";
    corvane::testing::ScopedEnv channel(diag::kDiagnosticsVariable, trace.string());
    EXPECT_FALSE(Library::Open(garbage).IsOpen());
    const std::string reason = LastError();
    // A probe for a library that is not loaded is an answer, not a fault.
    EXPECT_FALSE(Library::Open(garbage, kLoadNoLoad).IsOpen());
    channel.Set(std::nullopt);
    EXPECT_FALSE(Library::Open(garbage).IsOpen());

    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "corvane[" + std::to_string(getpid()) + "] dynlib: " + reason + "\n");
}

TEST(DynamicLibraryTest, FindsSymbolsTheProcessLoadedGlobally)
{
    EXPECT_EQ(FindLoadedSymbol("malloc"), reinterpret_cast<void*>(&malloc));
    EXPECT_EQ(FindLoadedSymbol("CorvaneNoSuchSymbolAnywhere"), nullptr);
    EXPECT_NE(LastError().find("CorvaneNoSuchSymbolAnywhere"), std::string::npos);
    EXPECT_EQ(FindLoadedSymbol(nullptr), nullptr);
    // A library loaded locally lends its exports to nobody.
    Library local = Library::Open(FIXTURE_A);
    ASSERT_TRUE(local.IsOpen()) << LastError();
    EXPECT_EQ(FindLoadedSymbol("CorvaneFixtureAnswer"), nullptr);
}

TEST(DynamicLibraryTest, ModulePathResolvesSymbolicLinks)
{
    TempFolder folder;
    fs::path link = folder.path() / "Linked64.so";
    fs::create_symlink(fs::absolute(FIXTURE_C), link);
    Library library = Library::Open(link.string());
    ASSERT_TRUE(library.IsOpen()) << LastError();
    EXPECT_EQ(library.Path(), Canonical(FIXTURE_C));
    EXPECT_EQ(ModulePath(library.Find("CorvaneFixtureAnswer")), Canonical(FIXTURE_C));
}

TEST(DynamicLibraryTest, ProgramPath)
{
    std::string program = ProgramPath();
    EXPECT_EQ(program, Canonical("/proc/self/exe"));
    EXPECT_EQ(ModulePath(nullptr), program);
    EXPECT_EQ(ModulePath(reinterpret_cast<const void*>(&Canonical)), program);
    int onTheStack = 0;
    EXPECT_EQ(ModulePath(&onTheStack), "");
}

TEST(DynamicLibraryTest, PlatformFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Glowmill64.dll", "Glowmill64.so"},
        {"Outproc64.DLL", "Outproc64.so"},
        {"Stowmaster64.exe", "Stowmaster64"},
        {"Stowmaster64.EXE", "Stowmaster64"},
        {"/opt/Corvane/Facetry64.dll", "/opt/Corvane/Facetry64.so"},
        {"Modulon64.so", "Modulon64.so"},
        {"Tessway.xml", "Tessway.xml"},
        {"dll", "dll"},
        {"", ""},
    };
    for (auto [windows, expected] : cases)
        EXPECT_EQ(PlatformFileName(std::string_view(windows)), expected) << windows;
    EXPECT_EQ(PlatformFileName(std::u16string_view(u"Glowmill64.Dll")), u"Glowmill64.so");
    EXPECT_EQ(PlatformFileName(std::u16string_view(u"Stowmaster64.exe")), u"Stowmaster64");
}

} // namespace
} // namespace corvane::dynlib
