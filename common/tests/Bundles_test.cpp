#include "modulon/OutprocBundle.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "modulon/interfaces/LibraryExports.h"
#include "modulon/interfaces/SiblingInterfaces.h"
#include "tests/support/Hives.h"
#include "common/tests/TestPrinters.h"
#include "common/DesktopHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using corvane::dynlib::Library;
namespace settings = corvane::settings;

const std::string kWorkingDir = OUTPROC_WORKING_DIR;
const std::string kNullDir = OUTPROC_NULL_DIR;
const std::string kNoExportDir = OUTPROC_NO_EXPORT_DIR;

std::string LibraryIn(const std::string& folder) { return folder + "/Outproc64.so"; }

// Whether the file is mapped in this process, without loading it.
bool IsMapped(const std::string& file) { return Library::Open(file, corvane::dynlib::kLoadNoLoad).IsOpen(); }

// Calls a probe of a fixture library that is mapped (loaded or pinned).
int32_t Probe(const std::string& folder, const char* name)
{
    Library library = Library::Open(LibraryIn(folder), corvane::dynlib::kLoadNoLoad);
    if (!library)
        return -100;
    auto probe = library.FindFunction<int32_t (*)()>(name);
    return probe ? probe() : -200;
}

IModulon3* LastOwner(const std::string& folder)
{
    Library library = Library::Open(LibraryIn(folder), corvane::dynlib::kLoadNoLoad);
    auto probe = library ? library.FindFunction<IModulon3* (*)()>("OutprocFixtureLastOwner") : nullptr;
    return probe ? probe() : nullptr;
}

// An owner the bundle hands through without looking at it.
IModulon3* FakeOwner()
{
    static int marker = 0;
    return reinterpret_cast<IModulon3*>(&marker);
}

class BundleTest : public settings::testing::HiveTest {
protected:
    static void SetInstallPath(const std::string& folder)
    {
        ASSERT_TRUE(WriteRegistryStringUser(CVUnicodeString(u"Common"), CVUnicodeString(u"Install Path 64"),
                                            CVUnicodeString(folder.c_str())));
    }
};

void ExpectEmpty(const Common::BaseBundle& bundle)
{
    EXPECT_FALSE(bundle.IsLoaded());
    EXPECT_TRUE(bundle.Path().IsEmpty());
    EXPECT_EQ(bundle.FindExport("OutprocFixtureExportCalls"), nullptr);
}

} // namespace

TEST_F(BundleTest, CommonInstallPathAsStoredUserBeforeMachine)
{
    EXPECT_TRUE(GetCommonInstallPath().IsEmpty());

    const std::u16string key = u"Software\\Corvane\\Common";
    const std::u16string machine = u"/opt/Corvane/Common";
    ASSERT_EQ(settings::SetValue(settings::Hive::Machine, key, u"Install Path 64", settings::kTypeString,
                                 machine.c_str(), (machine.size() + 1) * 2),
              settings::Status::Ok);
    EXPECT_EQ(GetCommonInstallPath(), CVUnicodeString(u"/opt/Corvane/Common"));

    SetInstallPath("/home/u/Corvane/Common/");
    EXPECT_EQ(GetCommonInstallPath(), CVUnicodeString(u"/home/u/Corvane/Common/")); // trailing separator kept

    // Relative to whatever folder the host is in: no folder, not even the
    // machine's.
    SetInstallPath("Corvane/Common");
    EXPECT_TRUE(GetCommonInstallPath().IsEmpty());
    EXPECT_TRUE(GetInstallRootFolder().IsEmpty());
}

TEST_F(BundleTest, BaseBundleLoadsUnloadsAndRefusesAnEmptyPath)
{
    const std::string file = LibraryIn(kNoExportDir);
    Common::BaseBundle bundle;
    ExpectEmpty(bundle);
    bundle.Unload(); // nothing held: nothing happens
    ExpectEmpty(bundle);

    ASSERT_TRUE(bundle.Load(CVUnicodeString(file.c_str())));
    EXPECT_TRUE(bundle.IsLoaded());
    EXPECT_EQ(bundle.Path(), CVUnicodeString(file.c_str()));
    EXPECT_NE(bundle.FindExport("OutprocFixtureExportCalls"), nullptr);
    EXPECT_TRUE(IsMapped(file));

    // An empty path frees what was held before it refuses.
    EXPECT_FALSE(bundle.Load(CVUnicodeString()));
    ExpectEmpty(bundle);
    EXPECT_FALSE(IsMapped(file));

    ASSERT_TRUE(bundle.Load(CVUnicodeString(file.c_str())));
    EXPECT_FALSE(bundle.Load(CVUnicodeString((kNoExportDir + "/Missing64.so").c_str())));
    ExpectEmpty(bundle);
    EXPECT_FALSE(IsMapped(file));

    {
        Common::BaseBundle scoped;
        ASSERT_TRUE(scoped.Load(CVUnicodeString(file.c_str())));
    }
    EXPECT_FALSE(IsMapped(file)); // the destructor frees it
}

TEST_F(BundleTest, OutprocLoadWithoutInstallPathLoadsNothing)
{
    Common::OutprocBundle bundle;
    EXPECT_FALSE(bundle.Load(FakeOwner()));
    ExpectEmpty(bundle);
    EXPECT_EQ(bundle.Creator(), nullptr);

    SetInstallPath(kNoExportDir + "/no-such-folder");
    EXPECT_FALSE(bundle.Load(FakeOwner()));
    ExpectEmpty(bundle);
}

// A relative folder would load whatever library lies below the host's
// current folder.
TEST_F(BundleTest, OutprocLoadRefusesARelativeInstallPath)
{
    struct InFolder {
        const std::filesystem::path previous = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(previous); }
    };
    const std::filesystem::path working(kWorkingDir);
    const InFolder inParent(working.parent_path());
    SetInstallPath(working.filename().string());

    Common::OutprocBundle bundle;
    EXPECT_FALSE(bundle.Load(FakeOwner()));
    ExpectEmpty(bundle);
    EXPECT_FALSE(IsMapped(LibraryIn(kWorkingDir)));
}

TEST_F(BundleTest, OutprocLoadFailsAndFreesTheLibraryWithoutACreator)
{
    struct Case {
        const char* what;
        std::string folder;
        int32_t exportCalls;
    };
    const Case cases[] = {
        {"missing export", kNoExportDir, 0},
        {"export answers null", kNullDir, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = LibraryIn(c.folder);
        SetInstallPath(c.folder);
        Common::OutprocBundle bundle;
        {
            // A reference of our own keeps the library's probes alive across
            // the bundle's load and unload.
            const Library keep = Library::Open(file);
            ASSERT_TRUE(keep.IsOpen());
            const int32_t callsBefore = Probe(c.folder, "OutprocFixtureExportCalls");
            EXPECT_FALSE(bundle.Load(FakeOwner()));
            ExpectEmpty(bundle);
            EXPECT_EQ(bundle.Creator(), nullptr);
            EXPECT_EQ(Probe(c.folder, "OutprocFixtureExportCalls"), callsBefore + c.exportCalls);
            if (c.exportCalls > 0) {
                EXPECT_EQ(LastOwner(c.folder), FakeOwner());
            }
        }
        EXPECT_FALSE(bundle.Load(FakeOwner()));
        EXPECT_FALSE(IsMapped(file)) << "a library that made nothing is really unloaded";
    }
}

TEST_F(BundleTest, OutprocLoadHoldsTheCreatorAndPinsTheLibrary)
{
    SetInstallPath(kWorkingDir + "/"); // a trailing separator joins cleanly
    const std::string file = LibraryIn(kWorkingDir);
    const int32_t callsBefore = IsMapped(file) ? Probe(kWorkingDir, "OutprocFixtureExportCalls") : 0;
    {
        Common::OutprocBundle bundle;
        ASSERT_TRUE(bundle.Load(FakeOwner()));
        EXPECT_TRUE(bundle.IsLoaded());
        EXPECT_EQ(bundle.Path(), CVUnicodeString(file.c_str()));
        ASSERT_NE(bundle.Creator(), nullptr);
        EXPECT_EQ(LastOwner(kWorkingDir), FakeOwner());
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 1);
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureExportCalls"), callsBefore + 1);

        // A second load gives the first creator back before it asks again.
        ASSERT_TRUE(bundle.Load(FakeOwner()));
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveAtLastCall"), 0);
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 1);
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureExportCalls"), callsBefore + 2);

        bundle.Unload();
        ExpectEmpty(bundle);
        EXPECT_EQ(bundle.Creator(), nullptr);
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 0);
        // Objects it made could still live in the host: it stays mapped.
        EXPECT_TRUE(IsMapped(file));

        ASSERT_TRUE(bundle.Load(FakeOwner()));
        EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 1);
    }
    EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 0) << "the destructor releases the creator";

    // A failed load after a good one releases the creator too.
    Common::OutprocBundle bundle;
    ASSERT_TRUE(bundle.Load(FakeOwner()));
    SetInstallPath(kNullDir);
    EXPECT_FALSE(bundle.Load(FakeOwner()));
    ExpectEmpty(bundle);
    EXPECT_EQ(Probe(kWorkingDir, "OutprocFixtureLiveCreators"), 0);
}
