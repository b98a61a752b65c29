// The plug-in cache: folder scan, binary loading, the cache file and its
// reconciliation with what is on disk.
#include "platform/ofx/tests/TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>

using namespace corvane::testing::ofx;

namespace {

std::set<std::string> AsSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

std::vector<std::string> BinaryPaths(const Host::PluginCache& cache)
{
    std::vector<std::string> paths;
    for (const auto& b : cache.getBinaries()) {
        paths.push_back(b->getFilePath());
    }
    return paths;
}

std::string WriteCache(const Host::PluginCache& cache)
{
    std::ostringstream out;
    cache.writePluginCache(out);
    return out.str();
}

const std::set<std::string> kMultiIds = {"com.test.multi.filtertransition", "com.test.multi.generalgenerator",
                                         "com.test.multi.generatoronly"};

} // namespace

TEST(PluginScan, FindsBundlesAtAnyDepthButNotBelowAtFolders)
{
    TempFolder dir;
    const std::string root = dir.Sub("plugins");
    const std::string multi = CopyBundle("MultiPlugins", root);
    const std::string invert = CopyBundle("Invert", dir.Sub("plugins/vendor/deeper"));
    CopyBundle("AllParams", dir.Sub("plugins/@Resources"));

    Scanner s({root});
    int starts = 0;
    int ends = 0;
    s.cache.setLoadObserver([&](const std::string&, bool starting) { (starting ? starts : ends)++; });
    s.cache.scanPluginFiles();

    EXPECT_EQ(AsSet(BinaryPaths(s.cache)), (std::set<std::string>{multi, invert}));
    EXPECT_EQ(multi, root + "/MultiPlugins.ofx.bundle/Contents/Linux-x86-64/MultiPlugins.ofx");
    for (const auto& b : s.cache.getBinaries()) {
        EXPECT_EQ(b->getFilePath().rfind(b->getBundlePath() + "/Contents/Linux-x86-64/", 0), 0u);
    }
    std::set<std::string> ids = kMultiIds;
    ids.insert("com.test.invert");
    EXPECT_EQ(AsSet(s.offeredIds()), ids);
    // Every load of a binary (the record and each describe) is bracketed.
    EXPECT_EQ(starts, ends);
    EXPECT_EQ(starts, 2 + 4);
}

TEST(PluginScan, DefaultSearchPathSplitsAtColonsAndSemicolons)
{
    ScopedEnv path("OFX_PLUGIN_PATH", "/a:/b;/c;;/d:");
    EXPECT_EQ(Host::PluginCache::DefaultSearchPath(),
              (std::vector<std::string>{"/a", "/b", "/c", "/d", "/usr/OFX/Plugins"}));
    path.Set(std::nullopt);
    EXPECT_EQ(Host::PluginCache::DefaultSearchPath(), (std::vector<std::string>{"/usr/OFX/Plugins"}));
}

TEST(PluginScan, AFolderReachedTwiceThroughLinksIsSearchedOnce)
{
    TempFolder dir;
    const std::string root = dir.Sub("plugins");
    CopyBundle("Invert", dir.Sub("plugins/a"));
    fs::create_directory_symlink(root, root + "/a/loop");
    Scanner s({root});
    s.cache.scanPluginFiles();
    EXPECT_EQ(s.cache.getBinaries().size(), 1u);
}

// The layer's reports go the diagnostic channel's way: to standard error
// while it is unset or "1", to its file when it names one, nowhere for "0".
TEST(PluginScan, AnUnloadableBinaryIsReportedTheWayTheDiagnosticChannelSays)
{
    for (const std::string setting : {"unset", "1", "0", "file"}) {
        SCOPED_TRACE(setting);
        TempFolder dir;
        const std::string plugins = dir.Sub("plugins");
        const std::string binary = CopyBundle("Invert", plugins);
        WriteFile(binary, "not a shared library");
        const std::string trace = dir / "trace.log";
        ScopedEnv channel("CORVANE_DIAGNOSTICS", setting == "unset"  ? std::nullopt
                                                 : setting == "file" ? std::optional<std::string>(trace)
                                                                     : std::optional<std::string>(setting));
        ::testing::internal::CaptureStderr();
        {
            Scanner s({plugins});
            s.cache.scanPluginFiles();
            EXPECT_EQ(s.cache.getBinaries().size(), 1u);
            EXPECT_TRUE(!s.cache.getBinaries().empty() && s.cache.getBinaries()[0]->isInvalid());
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        const std::string line = "] ofx host: couldn't open library " + binary + " because ";
        if (setting == "0") {
            EXPECT_EQ(errors.find("couldn't open library"), std::string::npos) << errors;
            continue;
        }
        const std::string written = setting == "file" ? ReadFile(trace) : errors;
        const size_t at = written.find(line);
        ASSERT_NE(at, std::string::npos) << written;
        EXPECT_NE(written.find(" was returned\n", at), std::string::npos) << written;
        if (setting == "file") {
            EXPECT_EQ(errors.find("couldn't open library"), std::string::npos) << errors;
        }
    }
}

TEST(PluginScan, OnlyPluginsOfAHandledApiAndVersionAreKept)
{
    TempFolder dir;
    CopyBundle("WrongApi", dir.str());
    Scanner s({dir.str()});
    s.cache.scanPluginFiles();
    ASSERT_EQ(s.cache.getBinaries().size(), 1u);
    const Host::PluginBinary& b = *s.cache.getBinaries()[0];
    ASSERT_EQ(b.getNPlugins(), 1);
    EXPECT_EQ(b.getPlugin(0).getIdentifier(), "com.test.rightone");
    EXPECT_EQ(b.getPlugin(0).getIndex(), 2);
}

TEST(PluginScan, BinaryWithoutEntryPointsIsRecordedAndNotOpenedAgain)
{
    TempFolder dir;
    const std::string plugins = dir.Sub("plugins");
    CopyBundle("NoEntryPoints", plugins);
    std::string text;
    {
        Scanner s({plugins});
        s.cache.scanPluginFiles();
        ASSERT_EQ(s.cache.getBinaries().size(), 1u);
        EXPECT_TRUE(s.cache.getBinaries()[0]->isInvalid());
        EXPECT_EQ(s.cache.getBinaries()[0]->getNPlugins(), 0);
        text = WriteCache(s.cache);
    }
    Scanner warm({plugins});
    std::istringstream in(text);
    ASSERT_TRUE(warm.cache.readCache(in));
    const uint64_t opened = Host::Binary::OpenCount();
    warm.cache.scanPluginFiles();
    EXPECT_EQ(Host::Binary::OpenCount(), opened);
    EXPECT_EQ(warm.cache.getBinaries().size(), 1u);
}

TEST(PluginScan, PluginThatFailsToDescribeIsLeftOutAndItsBinaryIsNotOpenedAgain)
{
    TempFolder dir;
    ActionLog log;
    CopyBundle("FailDescribe", dir.str());
    std::string text;
    {
        Scanner s({dir.str()});
        s.cache.scanPluginFiles();
        ASSERT_EQ(s.cache.getBinaries().size(), 1u);
        EXPECT_EQ(s.cache.getBinaries()[0]->getNPlugins(), 0);
        EXPECT_TRUE(s.offeredIds().empty());
        // Load and unload stay paired even when describing fails.
        EXPECT_EQ(log.count("com.test.FailDescribe OfxActionDescribe"), 1);
        EXPECT_EQ(log.count("com.test.FailDescribe OfxActionLoad"), 1);
        EXPECT_EQ(log.count("com.test.FailDescribe OfxActionUnload"), 1);
        text = WriteCache(s.cache);
    }
    Scanner warm({dir.str()});
    std::istringstream in(text);
    ASSERT_TRUE(warm.cache.readCache(in));
    const uint64_t opened = Host::Binary::OpenCount();
    warm.cache.scanPluginFiles();
    EXPECT_EQ(Host::Binary::OpenCount(), opened);
    EXPECT_EQ(log.count("com.test.FailDescribe OfxActionLoad"), 1);
    EXPECT_TRUE(warm.offeredIds().empty());
}

TEST(PluginScan, PluginRefusingItsLoadLeavesOnlyItselfOutAndTheBinaryIsCached)
{
    TempFolder dir;
    ActionLog log;
    CopyBundle("RefusingFirst", dir.str());
    const std::vector<std::string> others = {"com.test.refusing.p1", "com.test.refusing.p2"};
    std::string text;
    {
        Scanner cold({dir.str()});
        cold.cache.scanPluginFiles();
        EXPECT_EQ(cold.offeredIds(), others);
        ASSERT_EQ(cold.cache.getBinaries().size(), 1u);
        const Host::PluginBinary& binary = *cold.cache.getBinaries()[0];
        ASSERT_EQ(binary.getNPlugins(), 2);
        EXPECT_EQ(binary.getPlugin(0).getIndex(), 1) << "the siblings keep their indices";
        EXPECT_EQ(log.count("com.test.Refusing.P0 OfxActionDescribe"), 0);
        text = WriteCache(cold.cache);
    }
    EXPECT_EQ(text.find("com.test.Refusing.P0"), std::string::npos) << text;

    Scanner warm({dir.str()});
    std::istringstream in(text);
    ASSERT_TRUE(warm.cache.readCache(in));
    const uint64_t opened = Host::Binary::OpenCount();
    warm.cache.scanPluginFiles();
    EXPECT_EQ(Host::Binary::OpenCount(), opened) << "a warm scan opens no binary";
    EXPECT_EQ(warm.offeredIds(), others);
    EXPECT_EQ(log.count("com.test.Refusing.P0 OfxActionLoad"), 1);
}

TEST(PluginScan, PluginRefusedByTheHostIsKeptUndescribedAndDescribedOnceTheHostTakesIt)
{
    TempFolder dir;
    ActionLog log;
    CopyBundle("MultiPlugins", dir.str());
    std::string text;
    {
        Scanner refusing({dir.str()});
        refusing.host.refused = {"com.test.multi.generatoronly"};
        refusing.cache.scanPluginFiles();
        ASSERT_EQ(refusing.cache.getBinaries().size(), 1u) << "its siblings keep the binary";
        EXPECT_EQ(AsSet(refusing.offeredIds()),
                  (std::set<std::string>{"com.test.multi.filtertransition", "com.test.multi.generalgenerator"}));
        EXPECT_EQ(log.count("com.test.Multi.GeneratorOnly OfxActionLoad"), 0) << "a refused plug-in is never loaded";
        text = WriteCache(refusing.cache);
    }
    {
        // The refusal lifted: the recorded plug-in is described now.
        Scanner taking({dir.str()});
        std::istringstream in(text);
        ASSERT_TRUE(taking.cache.readCache(in));
        taking.cache.scanPluginFiles();
        EXPECT_EQ(AsSet(taking.offeredIds()), kMultiIds);
        EXPECT_EQ(log.count("com.test.Multi.GeneratorOnly OfxActionDescribe"), 1);
        EXPECT_EQ(log.count("com.test.Multi.FilterTransition OfxActionDescribe"), 1) << "the others stay cached";
        text = WriteCache(taking.cache);
    }
    Scanner second({dir.str()});
    second.host.refused = {"com.test.multi.generatoronly"};
    std::istringstream in(text);
    ASSERT_TRUE(second.cache.readCache(in));
    second.cache.scanPluginFiles();
    EXPECT_EQ(AsSet(second.offeredIds()),
              (std::set<std::string>{"com.test.multi.filtertransition", "com.test.multi.generalgenerator"}));
}

TEST(PluginScan, FolderScanCanBeReplaced)
{
    TempFolder dir;
    const std::string a = dir.Sub("a");
    const std::string b = dir.Sub("b");
    CopyBundle("Invert", a);
    CopyBundle("MultiPlugins", b);
    Scanner s;
    s.cache.addFileToPath(a, true);
    s.cache.addFileToPath(b, false);
    std::vector<std::pair<std::string, bool>> calls;
    s.cache.setFolderScanner(
        [&](Host::PluginCache& cache, Host::FoundSet& found, const std::string& folder, bool recurse) {
            calls.emplace_back(folder, recurse);
            if (folder == a) {
                cache.scanDirectory(found, folder, recurse);
            }
        });
    s.cache.scanPluginFiles();
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{a, true}, {b, false}}));
    EXPECT_EQ(s.offeredIds(), std::vector<std::string>{"com.test.invert"});
}

// ---- The cache file --------------------------------------------------------------------------

TEST(PluginCacheFile, IsWrittenInTheFixedFormat)
{
    // Read a record whose binary looks current, then write it back.
    const std::string text =
        "<cache version=\"TestCache\">\n"
        "<bundle>\n"
        "  <binary bundle_path=\"/p/X.ofx.bundle\" path=\"/p/X.ofx.bundle/Contents/Linux-x86-64/X.ofx\" "
        "mtime=\"1700000000\" size=\"4096\" />\n"
        "  <plugin name=\"com.Test.X\" index=\"0\" api=\"OfxImageEffectPluginAPI\" api_version=\"1\" "
        "major_version=\"2\" minor_version=\"3\" >\n"
        "    <apiproperties>\n"
        "      <property name=\"OfxImageEffectPluginPropGrouping\" type=\"string\" dimension=\"1\" >\n"
        "        <value index=\"0\" value=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;\" />\n"
        "      </property>\n"
        "      <property name=\"OfxImageEffectPropSupportedContexts\" type=\"string\" dimension=\"0\" >\n"
        "        <value index=\"0\" value=\"OfxImageEffectContextFilter\" />\n"
        "        <value index=\"1\" value=\"OfxImageEffectContextTransition\" />\n"
        "      </property>\n"
        "    </apiproperties>\n"
        "  </plugin>\n"
        "</bundle>\n"
        "</cache>\n";
    Scanner s;
    s.cache.setFileExaminer([](const std::string&, int64_t& mtime, int64_t& size) {
        mtime = 1700000000;
        size = 4096;
        return true;
    });
    std::istringstream in(text);
    ASSERT_TRUE(s.cache.readCache(in));
    ASSERT_EQ(s.cache.getBinaries().size(), 1u);
    const Host::PluginBinary& b = *s.cache.getBinaries()[0];
    EXPECT_FALSE(b.isStale());
    ASSERT_EQ(b.getNPlugins(), 1);
    auto& plugin = static_cast<IE::ImageEffectPlugin&>(b.getPlugin(0));
    EXPECT_EQ(plugin.getIdentifier(), "com.test.x");
    EXPECT_EQ(plugin.getRawIdentifier(), "com.Test.X");
    EXPECT_EQ(plugin.getDescriptor().getPluginGrouping(), "a<b & \"c\" 'd' >");
    EXPECT_EQ(plugin.getContexts(),
              (std::set<std::string>{"OfxImageEffectContextFilter", "OfxImageEffectContextTransition"}));

    const std::string written = WriteCache(s.cache);
    // Every property of the root descriptor is written, in byte order of the
    // names; the two read above appear exactly as they were read.
    const size_t start = written.find("      <property name=\"OfxImageEffectPluginPropGrouping\"");
    ASSERT_NE(start, std::string::npos);
    const std::string grouping = "      <property name=\"OfxImageEffectPluginPropGrouping\" type=\"string\" "
                                 "dimension=\"1\" >\n"
                                 "        <value index=\"0\" value=\"a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;\" "
                                 "/>\n"
                                 "      </property>\n";
    EXPECT_EQ(written.substr(start, grouping.size()), grouping);
    EXPECT_EQ(written.rfind(text.substr(0, text.find("    <apiproperties>")), 0), 0u) << written;
    EXPECT_NE(written.find(text.substr(text.find("      <property name=\"OfxImageEffectPropSupportedContexts\""),
                                       text.find("    </apiproperties>") -
                                           text.find("      <property name=\"OfxImageEffectPropSupportedContexts\""))),
              std::string::npos);
    const std::string tail = "      </property>\n    </apiproperties>\n  </plugin>\n</bundle>\n</cache>\n";
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    // Pointer-valued properties are never written; names ascend.
    EXPECT_EQ(written.find("OfxImageEffectPluginPropOverlayInteractV1"), std::string::npos);
    EXPECT_LT(written.find("OfxImageEffectPluginPropGrouping"), written.find("OfxImageEffectPropSupportedContexts"));
}

TEST(PluginCacheFile, RoundTripWithAwkwardPathsOpensNoBinary)
{
    TempFolder dir;
    ActionLog log;
    const std::string plugins = dir.Sub("we & they <plug-ins> \"q\" 'a'");
    CopyBundle("MultiPlugins", plugins);
    CopyBundle("Invert", plugins);
    CopyBundle("NoEntryPoints", plugins);
    const std::string cacheFile = dir.str() + "/cache.xml";

    std::string first;
    std::vector<std::string> firstIds;
    {
        Scanner cold({plugins});
        ASSERT_TRUE(cold.cache.readCacheFile(cacheFile)); // no file yet: reads as empty
        cold.cache.scanPluginFiles();
        ASSERT_TRUE(cold.cache.writeCacheFile(cacheFile));
        first = ReadFile(cacheFile);
        firstIds = cold.offeredIds();
    }
    ASSERT_EQ(firstIds.size(), 4u);
    EXPECT_NE(first.find("we &amp; they &lt;plug-ins&gt; &quot;q&quot; &apos;a&apos;"), std::string::npos);

    log.clear();
    Scanner warm({plugins});
    const uint64_t opened = Host::Binary::OpenCount();
    ASSERT_TRUE(warm.cache.readCacheFile(cacheFile));
    warm.cache.scanPluginFiles();
    EXPECT_EQ(Host::Binary::OpenCount(), opened);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(warm.offeredIds(), firstIds);
    EXPECT_EQ(WriteCache(warm.cache), first);

    IE::ImageEffectPlugin* p = warm.plugin("com.test.multi.filtertransition");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getDescriptor().getLabel(), "Filter Transition");
    EXPECT_EQ(p->getDescriptor().getProps().getString(kOfxPluginPropFilePath), p->getBinary().getBundlePath());
    EXPECT_EQ(p->getVersionMajor(), 1);
    EXPECT_EQ(warm.plugin("com.test.multi.generalgenerator")->getVersionMinor(), 1);
}

namespace {

// What tells a rewritten file from an untouched one.
struct FileStamp {
    ino_t inode = 0;
    struct timespec mtime {};
    std::string text;
    bool operator==(const FileStamp& o) const
    {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && text == o.text;
    }
};

FileStamp Stamp(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {st.st_ino, st.st_mtim, ReadFile(path)};
}

// A host start: read the cache file, scan, write the cache file.
std::vector<std::string> StartHost(const std::string& plugins, const std::string& cacheFile)
{
    Scanner s({plugins});
    EXPECT_TRUE(s.cache.readCacheFile(cacheFile));
    s.cache.scanPluginFiles();
    EXPECT_TRUE(s.cache.writeCacheFile(cacheFile));
    return s.offeredIds();
}

} // namespace

TEST(PluginCacheFile, ScanThatChangesNothingLeavesTheFileUntouched)
{
    TempFolder dir;
    const std::string plugins = dir.Sub("plugins");
    CopyBundle("MultiPlugins", plugins);
    const std::string invert = CopyBundle("Invert", plugins);
    const std::string cacheFile = dir.str() + "/cache.xml";
    const std::vector<std::string> ids = StartHost(plugins, cacheFile);
    ASSERT_EQ(ids.size(), 4u);

    // An old time on the file: any rewrite would give it a new one.
    fs::last_write_time(cacheFile, fs::last_write_time(cacheFile) - std::chrono::hours(1));
    const FileStamp before = Stamp(cacheFile);
    const uint64_t opened = Host::Binary::OpenCount();
    EXPECT_EQ(StartHost(plugins, cacheFile), ids);
    EXPECT_EQ(Host::Binary::OpenCount(), opened);
    EXPECT_TRUE(Stamp(cacheFile) == before);

    // What the scan changes is written: a touched binary, then a new one, then
    // one gone; each time the next start finds that file unchanged again.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"touched binary",
         [&] { fs::last_write_time(invert, fs::last_write_time(invert) + std::chrono::seconds(30)); }},
        {"new bundle", [&] { CopyBundle("AllParams", plugins); }},
        {"bundle gone", [&] { fs::remove_all(plugins + "/MultiPlugins.ofx.bundle"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        fs::last_write_time(cacheFile, fs::last_write_time(cacheFile) - std::chrono::hours(1));
        const FileStamp old = Stamp(cacheFile);
        StartHost(plugins, cacheFile);
        const FileStamp written = Stamp(cacheFile);
        EXPECT_NE(written.text, old.text);
        EXPECT_NE(written.mtime.tv_sec, old.mtime.tv_sec);
        {
            Scanner s({plugins});
            ASSERT_TRUE(s.cache.readCacheFile(cacheFile));
            s.cache.scanPluginFiles();
            EXPECT_EQ(s.cache.cacheText(), written.text);
        }
        StartHost(plugins, cacheFile);
        EXPECT_TRUE(Stamp(cacheFile) == written);
    }
}

TEST(PluginCacheFile, FileThatDiffersInAnyByteIsRewritten)
{
    TempFolder dir;
    const std::string plugins = dir.Sub("plugins");
    CopyBundle("Invert", plugins);
    const std::string cacheFile = dir.str() + "/cache.xml";
    StartHost(plugins, cacheFile);
    const std::string good = ReadFile(cacheFile);
    // Files that read as the same cache but are not what the writer writes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"comment", std::string(good).insert(good.find("<bundle>"), "<!-- kept? -->\n")},
        {"CR LF line ends",
         [&] {
             std::string t;
             for (char c : good) {
                 t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return t;
         }()},
        {"one byte more", good + "\n"},
        {"one byte less", good.substr(0, good.size() - 1)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        WriteFile(cacheFile, text);
        const uint64_t opened = Host::Binary::OpenCount();
        StartHost(plugins, cacheFile);
        EXPECT_EQ(ReadFile(cacheFile), good);
        EXPECT_EQ(Host::Binary::OpenCount(), opened);
    }
}

// A cache file in another well-formed spelling (a comment, single quotes,
// CR LF line ends) builds the same cache as the one the writer wrote.
TEST(PluginCacheFile, AnyWellFormedSpellingBuildsTheSameCache)
{
    TempFolder dir;
    ActionLog log;
    const std::string plugins = dir.Sub("we & they <plug-ins> \"q\" 'a' \xc3\xa9");
    CopyBundle("MultiPlugins", plugins);
    CopyBundle("NoEntryPoints", plugins);
    std::string good;
    {
        Scanner s({plugins});
        s.cache.scanPluginFiles();
        good = s.cache.cacheText();
    }
    std::string other = "<!-- written by hand -->\r\n";
    for (char c : good) {
        other += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    other.replace(other.find("index=\"0\""), 9, "index='0'");
    ASSERT_NE(other.find("index='0'"), std::string::npos);

    for (const std::string* text : {&good, &other}) {
        log.clear();
        Scanner s({plugins});
        const uint64_t opened = Host::Binary::OpenCount();
        ASSERT_TRUE(s.cache.readCacheText(*text));
        s.cache.scanPluginFiles();
        EXPECT_EQ(Host::Binary::OpenCount(), opened);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(s.cache.cacheText(), good);
        IE::ImageEffectPlugin* p = s.plugin("com.test.multi.filtertransition");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getDescriptor().getLabel(), "Filter Transition");
        EXPECT_EQ(p->getDescriptor().getProps().getString(kOfxPluginPropFilePath), p->getBinary().getBundlePath());
    }
}

TEST(PluginCacheFile, StaleBinaryIsReadAndDescribedAgain)
{
    struct Case {
        const char* name;
        void (*change)(const std::string& binary);
    };
    const Case cases[] = {
        {"newer time",
         [](const std::string& binary) {
             fs::last_write_time(binary, fs::last_write_time(binary) + std::chrono::seconds(30));
         }},
        {"other size",
         [](const std::string& binary) {
             const auto t = fs::last_write_time(binary);
             std::ofstream(binary, std::ios::binary | std::ios::app) << std::string(64, '\0');
             fs::last_write_time(binary, t);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ActionLog log;
        const std::string binary = CopyBundle("Invert", dir.str());
        std::string text;
        {
            Scanner s({dir.str()});
            s.cache.scanPluginFiles();
            text = WriteCache(s.cache);
        }
        c.change(binary);
        log.clear();
        Scanner s({dir.str()});
        std::istringstream in(text);
        ASSERT_TRUE(s.cache.readCache(in));
        ASSERT_EQ(s.cache.getBinaries().size(), 1u);
        EXPECT_TRUE(s.cache.getBinaries()[0]->isStale());
        int marks = 0;
        s.cache.setLoadObserver([&](const std::string&, bool starting) { marks += starting ? 1 : 0; });
        s.cache.scanPluginFiles();
        EXPECT_FALSE(s.cache.getBinaries()[0]->isStale());
        EXPECT_EQ(marks, 2); // reading the plug-ins again, then describing
        EXPECT_EQ(s.offeredIds(), std::vector<std::string>{"com.test.invert"});
        int64_t mtime = 0, size = 0;
        ASSERT_TRUE(Host::ExamineFile(binary, mtime, size));
        EXPECT_NE(WriteCache(s.cache).find("mtime=\"" + std::to_string(static_cast<int32_t>(mtime)) + "\" size=\"" +
                                           std::to_string(size) + "\""),
                  std::string::npos);
    }
}

TEST(PluginCacheFile, TruncatedOrCorruptCacheLeadsToACleanRescan)
{
    TempFolder dir;
    CopyBundle("MultiPlugins", dir.str());
    CopyBundle("Invert", dir.str());
    std::string good;
    {
        Scanner s({dir.str()});
        s.cache.scanPluginFiles();
        good = WriteCache(s.cache);
    }
    const size_t firstPluginEnd = good.find("</plugin>");
    // Well-formed, but with an element where none of its kind can be.
    auto inPlugin = [&](const char* text) { return std::string(good).insert(good.find("    <apiproperties>"), text); };
    auto inProperties = [&](const char* text) {
        return std::string(good).insert(good.find("    </apiproperties>"), text);
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"context repeated inside an open property",
         inPlugin("<context name=\"c\"><property name=\"p\" type=\"string\" dimension=\"0\"><context name=\"c\"/>"
                  "<value index=\"0\" value=\"x\"/></property></context>")},
        {"context named twice", inPlugin("<context name=\"c\"/><context name=\"c\"/>")},
        {"context inside a context", inPlugin("<context name=\"c\"><context name=\"d\"/></context>")},
        {"clip outside a context", inProperties("<clip name=\"Source\"/>")},
        {"property inside a property",
         inProperties("<property name=\"p\" type=\"int\" dimension=\"1\"><property name=\"q\" type=\"int\" "
                      "dimension=\"1\"/></property>")},
        {"value outside a property", inProperties("<value index=\"0\" value=\"1\"/>")},
        {"empty", ""},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"cut inside the first plug-in", good.substr(0, firstPluginEnd - 40)},
        {"cut before the root closes", good.substr(0, good.size() - 9)},
        {"unescaped ampersand", std::string(good).insert(good.find("mtime"), "& ")},
        {"binary junk", std::string("\x01\xff\xfe<cache") + std::string(300, '\x07')},
        {"second root", good + good},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Scanner s({dir.str()});
        std::istringstream in(text);
        EXPECT_FALSE(s.cache.readCache(in));
        EXPECT_TRUE(s.cache.getBinaries().empty());
        s.cache.scanPluginFiles();
        std::set<std::string> ids = kMultiIds;
        ids.insert("com.test.invert");
        EXPECT_EQ(AsSet(s.offeredIds()), ids);
        std::istringstream again(WriteCache(s.cache));
        Scanner next({dir.str()});
        EXPECT_TRUE(next.cache.readCache(again));
        EXPECT_EQ(next.cache.getBinaries().size(), 2u);
    }
}

TEST(PluginCacheFile, OtherVersionOrDuplicateRecordsAreIgnored)
{
    TempFolder dir;
    CopyBundle("Invert", dir.str());
    std::string good;
    {
        Scanner s({dir.str()});
        s.cache.scanPluginFiles();
        good = WriteCache(s.cache);
    }
    {
        std::string other = good;
        other.replace(other.find("TestCache"), 9, "Older");
        Scanner s({dir.str()});
        std::istringstream in(other);
        EXPECT_TRUE(s.cache.readCache(in));
        EXPECT_TRUE(s.cache.getBinaries().empty());
        const uint64_t opened = Host::Binary::OpenCount();
        s.cache.scanPluginFiles();
        EXPECT_GT(Host::Binary::OpenCount(), opened);
        EXPECT_NE(WriteCache(s.cache).find("<cache version=\"TestCache\">"), std::string::npos);
    }
    {
        const size_t begin = good.find("<bundle>");
        const size_t end = good.find("</cache>");
        std::string doubled = good;
        doubled.insert(end, good.substr(begin, end - begin));
        Scanner s({dir.str()});
        std::istringstream in(doubled);
        EXPECT_TRUE(s.cache.readCache(in));
        EXPECT_EQ(s.cache.getBinaries().size(), 1u);
    }
}

TEST(PluginCacheFile, BinaryGoneFromDiskLeavesTheCache)
{
    TempFolder dir;
    CopyBundle("Invert", dir.str());
    CopyBundle("MultiPlugins", dir.str());
    std::string text;
    {
        Scanner s({dir.str()});
        s.cache.scanPluginFiles();
        text = WriteCache(s.cache);
    }
    fs::remove_all(dir.str() + "/Invert.ofx.bundle");
    Scanner s({dir.str()});
    std::istringstream in(text);
    ASSERT_TRUE(s.cache.readCache(in));
    EXPECT_EQ(s.cache.getBinaries().size(), 2u);
    s.cache.scanPluginFiles();
    EXPECT_EQ(s.cache.getBinaries().size(), 1u);
    EXPECT_EQ(WriteCache(s.cache).find("Invert"), std::string::npos);
}

// ---- A binary that crashes its host ----------------------------------------------------------

TEST(PluginScan, BinaryThatCrashesWhileLoadingDiesInAChildAndLeavesTheMark)
{
    TempFolder dir;
    const std::string plugins = dir.Sub("plugins");
    CopyBundle("CrashOnLoad", plugins);
    const std::string markFile = dir.str() + "/monitored";

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The sanitizers catch SIGSEGV themselves; the child must die of it.
        ::signal(SIGSEGV, SIG_DFL);
        Scanner s({plugins});
        s.cache.setLoadObserver([&](const std::string& bundle, bool starting) {
            if (starting) {
                WriteFile(markFile, bundle);
            } else {
                fs::remove(markFile);
            }
        });
        s.cache.scanPluginFiles();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(ReadFile(markFile), plugins + "/CrashOnLoad.ofx.bundle");
}
