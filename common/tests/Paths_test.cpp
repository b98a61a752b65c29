/*
 * Pins down the path helpers. Those that only rework strings are checked with tables of input and
 * result, while those that ask the system run against the real executable, a probe library, a
 * temporary folder and chosen environment values. The expected paths come from std::filesystem,
 * and W turns them into the wide strings that the helpers use. In the last test the order of steps
 * matters, as each one builds on the variables and files that earlier ones left.
 */
#include "common/Paths.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "common/tests/TestPrinters.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

CVUnicodeString W(const std::string& text) { return CVUnicodeString(text.c_str()); }

using corvane::testing::ScopedEnv;
using corvane::testing::TempFolder;

TEST(Paths, JoinPath)
{
    const CVUnicodeString& sep = PathSeparatorW();
    // One separator is taken off the end of the folder and one off the start of the name, then one
    // is put between them. So "/x/" and "/y.so" give "/x/y.so", but "/x" and "//y" keep a double
    // one. An empty folder still gets the separator, which turns "y.so" into "/y.so".
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        {u"/x", u"/y.so", u"/x/y.so"},  {u"/x/", u"y.so", u"/x/y.so"},
        {u"/x/", u"/y.so", u"/x/y.so"}, {u"", u"y.so", u"/y.so"},
        {u"/x", u"", u"/x/"},           {u"/x", u"//y", u"/x//y"},
        {u"/x//", u"y", u"/x//y"},      {u"", u"", u"/"},
    };
    for (auto [folder, name, joined] : cases)
        EXPECT_EQ(JoinPath(folder, name, sep), CVUnicodeString(joined))
            << CVUnicodeString(folder).ToUtf8().CStr() << " + " << CVUnicodeString(name).ToUtf8().CStr();
}

TEST(Paths, DirectoryPartAndTrailingSeparator)
{
    // The separator stays on the result, so a file directly under the root gives "/" and can be
    // told from a bare name, which gives an empty string.
    EXPECT_EQ(GetDirectoryPart(u"/x/y.so"), CVUnicodeString(u"/x/"));
    EXPECT_EQ(GetDirectoryPart(u"/y.so"), CVUnicodeString(u"/"));
    EXPECT_TRUE(GetDirectoryPart(u"y.so").IsEmpty());
    EXPECT_TRUE(GetDirectoryPart(u"C:\\x\\y.dll").IsEmpty()) << "a backslash is no separator here";

    // Despite its name the function cuts a forward slash here, and one per call.
    EXPECT_EQ(StripTrailingBackslash(u"/x//"), CVUnicodeString(u"/x/"));
    EXPECT_EQ(StripTrailingBackslash(u"/x/"), CVUnicodeString(u"/x"));
    EXPECT_EQ(StripTrailingBackslash(u"/x"), CVUnicodeString(u"/x"));
    EXPECT_TRUE(StripTrailingBackslash(u"").IsEmpty());
}

TEST(Paths, NormalizePath)
{
    // A ".." takes away the folder before it: "/a/b/c/../../d/../e" becomes "/a/b/../d/../e", then
    // "/a/d/../e", then "/a/e". If no folder is left to take away, the ".." stays, so "/a/../../x"
    // ends as "/../x".
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"/a/b/../c", u"/a/c"},       {u"/a/b/../../c", u"/c"},       {u"/a/b/c/../../d/../e", u"/a/e"},
        {u"/opt/Common/..", u"/opt/"}, {u"/opt/Common/../", u"/opt/"}, {u"/../x", u"/../x"}, // at the start: unchanged
        {u"/a/../../x", u"/../x"},                                                           // nothing above the root
        {u"a/../b", u"a/../b"},     // no folder with a separator before it
        {u"/a/..b/c", u"/a/..b/c"}, // "..b" is a name, not the parent
        {u"/a/b/...", u"/a/b/..."},    {u"/a/..b/../c", u"/a/c"},      {u"", u""},
    };
    for (auto [path, normal] : cases)
        EXPECT_EQ(NormalizePath(path), CVUnicodeString(normal)) << CVUnicodeString(path).ToUtf8().CStr();
}

TEST(Paths, ModulePathsOfTheProgramAndOfALibrary)
{
    // The entry in /proc is a symbolic link; canonical() follows it to the real file.
    const std::string program = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(GetModulePath(nullptr), W(program));
    EXPECT_EQ(GetModulePath(Common::CurrentModule()), W(program));
    EXPECT_EQ(GetModuleSiblingPath(nullptr, u"Stowmaster64"),
              W(fs::path(program).parent_path().string() + "/Stowmaster64"));
    // A stack address lies in no loaded module, so the lookup has to fail with an empty path and
    // not fall back to the program's.
    int local = 0;
    EXPECT_TRUE(GetModulePath(&local).IsEmpty());
    EXPECT_TRUE(GetModuleSiblingPath(&local, u"x").IsEmpty());

    // The Common code inside a library finds the library, through a link too.
    TempFolder folder;
    const std::string link = folder / "Linked64.so";
    fs::create_symlink(fs::absolute(MODULE_PATH_PROBE), link);
    corvane::dynlib::Library library = corvane::dynlib::Library::Open(link);
    ASSERT_TRUE(library.IsOpen()) << corvane::dynlib::LastError();
    auto probe = library.FindFunction<int (*)(char*, int)>("ProbeModulePath");
    ASSERT_NE(probe, nullptr);
    char path[4096];
    ASSERT_GT(probe(path, sizeof path), 0);
    // The library was opened under the link's name, so this match shows that the link is resolved
    // to the real file.
    EXPECT_EQ(std::string(path), fs::canonical(MODULE_PATH_PROBE).string());
}

TEST(Paths, CreateDirectoryTree)
{
    TempFolder folder;
    const std::string deep = folder / "a/b/c";
    EXPECT_TRUE(CreateDirectoryTree(W(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateDirectoryTree(W(deep + "/"))) << "an existing folder";
    EXPECT_TRUE(CreateDirectoryTree(W(folder / "d/e/")));
    EXPECT_TRUE(fs::is_directory(folder / "d/e"));
    EXPECT_TRUE(CreateDirectoryTree(W(folder / "f//g")));

    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next line. A regular file must stop the call both as a parent and as the last
    // part.
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(CreateDirectoryTree(W(folder / "file/sub")));
    EXPECT_FALSE(CreateDirectoryTree(W(folder / "file")));
    EXPECT_FALSE(CreateDirectoryTree(u""));

    // Relative paths are refused without creating anything.
    const fs::path previous = fs::current_path();
    // Relative paths start at the working directory, so a folder made by mistake would land in the
    // temporary one, where the next check looks. The directory belongs to the whole process and is
    // set back afterwards.
    fs::current_path(folder.path());
    EXPECT_FALSE(CreateDirectoryTree(u"rel/x"));
    EXPECT_FALSE(fs::exists(folder / "rel"));
    fs::current_path(previous);

    // Nothing cut: a path far beyond the old 260-character limit.
    std::string longPath = folder.path().string();
    while (longPath.size() < 600)
        longPath += "/" + std::string(60, 'n');
    EXPECT_TRUE(CreateDirectoryTree(W(longPath)));
    EXPECT_TRUE(fs::is_directory(longPath));

    // Root is not held back by the permission bits, so the check makes sense only for other users.
    // Mode 0555 has no write bit, so "x" can't be made inside.
    if (geteuid() != 0) {
        const std::string locked = folder / "locked";
        fs::create_directory(locked);
        chmod(locked.c_str(), 0555);
        EXPECT_FALSE(CreateDirectoryTree(W(locked + "/x/y")));
        chmod(locked.c_str(), 0755);
    }
}

TEST(Paths, ApplicationDataAndDocumentsFolders)
{
    TempFolder home;
    // These variables are pinned before the first call, so that the settings of whoever runs the
    // test can't decide the results.
    ScopedEnv homeEnv("HOME", home.str());
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);

    // The value is used less its trailing slash. Once it is unset, XDG_DATA_HOME is used if it
    // holds an absolute path, and otherwise .local/share under HOME.
    ScopedEnv appData("APPDATA", "/roaming/");
    EXPECT_EQ(GetAppDataFolder(), CVUnicodeString(u"/roaming"));
    appData.Set(std::nullopt);
    EXPECT_EQ(GetAppDataFolder(), W(home / ".local/share"));
    dataHome.Set("/data");
    EXPECT_EQ(GetAppDataFolder(), CVUnicodeString(u"/data"));
    dataHome.Set("relative");
    EXPECT_EQ(GetAppDataFolder(), W(home / ".local/share"));

    // No user-dirs.dirs exists yet, so this is the default. Each stream below replaces the whole
    // file, so one form is tested at a time: a path with $HOME to expand, an absolute path, and a
    // relative one that is ignored.
    EXPECT_EQ(GetDocumentsFolder(), W(home / "Documents"));
    fs::create_directories(home.path() / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                      "XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien\"\n";
    EXPECT_EQ(GetDocumentsFolder(), W(home / "Eigene Dateien"));
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
    EXPECT_EQ(GetDocumentsFolder(), CVUnicodeString(u"/srv/docs"));
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"relative\"\n";
    EXPECT_EQ(GetDocumentsFolder(), W(home / "Documents"));
    // Only a regular file is read: a FIFO in its place would block forever.
    fs::remove(home / ".config/user-dirs.dirs");
    ASSERT_EQ(mkfifo((home / ".config/user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_EQ(GetDocumentsFolder(), W(home / "Documents"));
    // The FIFO is still in place and led to the default a moment ago, so this answer can come only
    // from the variable.
    documents.Set("/env/docs");
    EXPECT_EQ(GetDocumentsFolder(), CVUnicodeString(u"/env/docs"));
}

} // namespace
