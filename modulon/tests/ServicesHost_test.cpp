// The manager's services seen from a host: settings, product queries over a
// real installation, the sibling libraries and custom user interfaces,
// language tables and the usage log. Each scenario runs in a process of its
// own with the built Modulon64.so and fixture libraries copied into a
// temporary installation.
#include "modulon/tests/TestHost.h"

#include "tests/fixtures/installation/InstallationFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing::host {
namespace {

constexpr const char* kLettrix = "Corvane Lettrix";
constexpr const char* kBridge = "TesswayB";

// A stand-in library of the services fixtures ("gl-full/Glowmill64.so"),
// copied into a folder under its own file name.
fs::path PlaceSibling(const char* relative, const fs::path& folder)
{
    const fs::path source = fs::path(SIBLING_FIXTURE_DIR) / relative;
    const fs::path target = folder / source.filename();
    fs::remove(target);
    fs::copy_file(source, target);
    return target;
}

void SetText(const std::string& subPath, const char* name, const std::string& text)
{
    namespace settings = corvane::settings;
    ASSERT_EQ(settings::testing::SetText(settings::Hive::User, "Software\\Corvane\\" + subPath, name, text),
              settings::Status::Ok);
}

void SetHostName(IModulon3* manager, const char* name)
{
    HostInfo info = {};
    info.size = kHostInfoSize;
    info.hostName = name;
    ASSERT_TRUE(manager->SetHostInfo(&info));
}

template <class Interface> Interface* Query(IModulon3* manager, const GUID& iid)
{
    void* answer = nullptr;
    EXPECT_EQ(manager->QueryInterface(iid, &answer), S_OK);
    return static_cast<Interface*>(answer);
}

std::string Setting(IModulon3* manager, const char* library, const char* name, bool* result = nullptr)
{
    char buffer[64] = {};
    const bool found = manager->GetSetting(library, 0, name, buffer, sizeof buffer);
    if (result != nullptr)
        *result = found;
    return found ? std::string(buffer) : "<false>";
}

std::string EffectSetting(IModulon3* manager, IVideoEffect* effect, const char* name)
{
    char buffer[64] = {};
    return manager->GetEffectSetting(effect, name, buffer, sizeof buffer) ? std::string(buffer) : "<false>";
}

// ---------------------------------------------------------------------------
// Settings

TEST(ServicesHost, SettingsByLibraryAndByEffect)
{
    RunScenario([] {
        Installation install;
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        SetText("Common", "Forced CPU", "no");
        SetText(kLettrix, "Forced CPU", "yes");
        SetText("Common", "Knobs Drag Vertical", "yes");
        SetText(kLettrix, "Knobs Drag Vertical", "no");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);

        EXPECT_EQ(Setting(manager, kLettrix, "Forced CPU"), "yes");
        EXPECT_EQ(Setting(manager, nullptr, "Forced CPU"), "no");
        EXPECT_EQ(Setting(manager, nullptr, "Knobs Drag Vertical"), "yes");
        EXPECT_EQ(Setting(manager, kLettrix, "Knobs Drag Vertical"), "no");
        EXPECT_EQ(Setting(manager, kLettrix, "Missing"), "<false>");
        EXPECT_EQ(Setting(manager, kLettrix, nullptr), "<false>");

        // An effect the manager made reads its library's key; any other
        // pointer reads "Common".
        IVideoEffect* effect = manager->CreateEffect(kLettrix, 0);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(EffectSetting(manager, effect, "Knobs Drag Vertical"), "no");
        EXPECT_EQ(EffectSetting(manager, nullptr, "Knobs Drag Vertical"), "yes");
        int stranger = 0;
        EXPECT_EQ(EffectSetting(manager, reinterpret_cast<IVideoEffect*>(&stranger), "Knobs Drag Vertical"), "yes");
        effect->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

TEST(ServicesHost, CrashQuestionIsAnsweredByTheBridge)
{
    RunScenario([] {
        Installation install;
        PlaceSibling("bridge/TesswayB64.so", install.Manager());
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);

        corvane::testing::ScopedEnv crashed("FIXTURE_BRIDGE_CRASHED", "1");
        EXPECT_EQ(Setting(manager, kBridge, "OFX Library previously crashed"), "yes");
        char buffer[4] = {'#', '#', '#', '#'};
        EXPECT_TRUE(manager->GetSetting(kBridge, 0, "OFX Library previously crashed", buffer, 2));
        EXPECT_EQ(std::string(buffer, 3), "ye#");

        // Asked for one of the bridge's effects, through the interface the
        // bridge itself uses.
        IVideoEffect* effect = manager->CreateEffect(kBridge, 0);
        ASSERT_NE(effect, nullptr);
        IModulon3* viaQuery = Query<IModulon3>(manager, IID_IModulon3);
        crashed.Set(std::nullopt);
        EXPECT_EQ(EffectSetting(viaQuery, effect, "OFX Library previously crashed"), "no");
        viaQuery->Release();
        effect->Release();

        // Not the bridge, or no library at all.
        EXPECT_EQ(Setting(manager, kLettrix, "OFX Library previously crashed"), "<false>");
        EXPECT_EQ(Setting(manager, "Corvane Missing", "OFX Library previously crashed"), "<false>");
        EXPECT_EQ(Setting(manager, nullptr, "OFX Library previously crashed"), "<false>");
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// ---------------------------------------------------------------------------
// Products

// An effect of the host's own making that answers a feature mask.
class FeaturedEffect final : public IVideoEffect, public IEffectFeatureInfo {
public:
    explicit FeaturedEffect(const char* m) : mask(m) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (iid == IID_IEffectFeatureInfo) {
            *object = static_cast<IEffectFeatureInfo*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    const char* GetName() override { return "Soft Glow"; }
    uint32_t GetFlags() override { return kEffectFlagUsable; }
    bool GetParameterInfo(uint32_t, EffectParameterInfo*) override { return false; }
    bool RenderFrame(IVideoHostObject*, const FrameDescriptor*, const FrameDescriptor*, FrameDescriptor*,
                     const RenderParams*) override
    {
        return false;
    }
    int64_t Spare7() override { return 0; }
    bool GetHostNameRecord(EffectHostNameRecord*) override { return false; }
    const char* GetFeatureMask() override { return mask; }
    const char* GetContent() override { return ""; }

private:
    const char* mask;
};

std::string ProductId(IProductNameQuery3* query, IVideoEffect* effect, const char* library, int32_t index)
{
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    return query->GetProductId(effect, library, index, buffer, &size) ? std::string(buffer) : "<false>";
}

void ExpectVersion(const ProductVersion& version, int32_t major, int32_t minor, int32_t build)
{
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    EXPECT_EQ(version.build, build);
}

TEST(ServicesHost, ProductQueriesOverTheInstallation)
{
    RunScenario([] {
        Installation install;
        corvane::testing::TemporaryInstallation products;
        ASSERT_TRUE(products.IsValid());
        ASSERT_TRUE(corvane::testing::RegisterCommonFolder(products.paths().common));
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        IProductNameQuery3* query = Query<IProductNameQuery3>(manager, IID_IProductNameQuery);
        ASSERT_NE(query, nullptr);

        // The name's buffer-size protocol ("Lettrix Pro 11" is 14 bytes).
        char name[32];
        std::memset(name, '#', sizeof name);
        uint32_t size = 5;
        EXPECT_FALSE(query->GetProductName(nullptr, kLettrix, 0, name, &size));
        EXPECT_EQ(size, 15u);
        EXPECT_EQ(name[0], '#');
        EXPECT_TRUE(query->GetProductName(nullptr, kLettrix, 0, name, &size));
        EXPECT_STREQ(name, "Lettrix Pro 11");
        EXPECT_EQ(ProductId(query, nullptr, kLettrix, 1), "CVX-LETTRIX-PRO-11");
        ExpectVersion(query->GetProductVersion(nullptr, kLettrix, 0), 11, 2, 45);

        // Equal builds: the earlier product; the suite's build 17.0.170412
        // has its build number in the third part.
        EXPECT_EQ(ProductId(query, nullptr, "Corvane Glimmer", 1), "CVX-SUITE-2024");
        ExpectVersion(query->GetProductVersion(nullptr, "Corvane Glimmer", 1), 17, 0, 170412);
        // The effect's features decide: 0x6 shares two bits with the suite's
        // 0xf and one with 0x3; 0x3 shares two with both, and the later wins.
        FeaturedEffect six("6"), three("3");
        EXPECT_EQ(ProductId(query, &six, "Corvane Glimmer", 1), "CVX-SUITE-2024");
        EXPECT_EQ(ProductId(query, &three, "Corvane Glimmer", 1), "CVX-GLIMMER-2024");

        // Nothing carries the library.
        size = 7;
        EXPECT_FALSE(query->GetProductName(nullptr, "Corvane Missing", 0, name, &size));
        EXPECT_EQ(size, 7u);
        ExpectVersion(query->GetProductVersion(nullptr, "Corvane Missing", 0), 0, 0, 0);
        ExpectVersion(query->GetProductVersion(nullptr, kLettrix, 2), 0, 0, 0); // no plug-in bit

        // By the registration of an effect the manager made.
        IVideoEffect* effect = manager->CreateEffect(kLettrix, 0);
        ASSERT_NE(effect, nullptr);
        ExpectVersion(query->GetEffectProductVersion(effect, effect), 11, 2, 45);
        ExpectVersion(query->GetEffectProductVersion(nullptr, &six), 0, 0, 0);
        ExpectVersion(query->GetEffectProductVersion(nullptr, nullptr), 0, 0, 0);
        effect->Release();
        query->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

TEST(ServicesHost, ProductsAreReadOncePerManager)
{
    RunScenario([] {
        Installation install;
        corvane::testing::TemporaryInstallation products;
        ASSERT_TRUE(corvane::testing::RegisterCommonFolder(products.paths().common));
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        fs::remove(products.paths().sku / "CVX-LETTRIX-PRO-11.xml");
        IProductNameQuery3* query = Query<IProductNameQuery3>(manager, IID_IProductNameQuery3);
        EXPECT_EQ(ProductId(query, nullptr, kLettrix, 0), "CVX-LETTRIX-PRO-11");
        query->Release();
        EXPECT_EQ(manager->Release(), 0u);

        // A new manager reads the installation again.
        manager = host.GetModulon();
        query = Query<IProductNameQuery3>(manager, IID_IProductNameQuery3);
        EXPECT_EQ(ProductId(query, nullptr, kLettrix, 0), "<false>");
        query->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// ---------------------------------------------------------------------------
// The GL library

TEST(ServicesHost, GLLibraryNeedsAllThreeObjects)
{
    for (const char* variant : {"gl-full", "gl-no-context", "gl-no-resource", "gl-no-logger", "gl-null-resource"}) {
        SCOPED_TRACE(variant);
        RunScenario([variant] {
            Installation install;
            install.SetCommonInstallPath();
            const fs::path gl = PlaceSibling((std::string(variant) + "/Glowmill64.so").c_str(), install.Common());
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            const bool complete = std::string(variant) == "gl-full";

            IGLContextManager* context = manager->GetGLContextManager();
            IGLResourceManager* resources = manager->GetGLResourceManager();
            EXPECT_EQ(context != nullptr, complete);
            EXPECT_EQ(resources != nullptr, complete);
            void* logger = reinterpret_cast<void*>(1);
            EXPECT_EQ(manager->QueryInterface(IID_IGlobalLogger, &logger), complete ? S_OK : E_NOINTERFACE);
            EXPECT_EQ(logger != nullptr, complete);
            EXPECT_EQ(References(manager), 1u); // the logger keeps its own count
            if (complete) {
                EXPECT_EQ(manager->GetGLContextManager(), context); // held, not made again
                EXPECT_EQ(CallFixture<int>(gl, "FixtureLiveObjects"), 3);
                static_cast<IUnknown*>(logger)->Release();
            } else {
                EXPECT_FALSE(IsLoaded(gl)); // refused and freed at once
            }
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_FALSE(IsLoaded(gl)); // released with the manager
        });
    }
}

TEST(ServicesHost, GLLibraryBesideTheManagerComesFirst)
{
    RunScenario([] {
        Installation install;
        install.SetCommonInstallPath();
        const fs::path beside = PlaceSibling("gl-full/Glowmill64.so", install.Manager());
        const fs::path common = PlaceSibling("gl-full/Glowmill64.so", install.Common());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager->GetGLResourceManager(), nullptr);
        EXPECT_TRUE(IsLoaded(beside));
        EXPECT_FALSE(IsLoaded(common));
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// ---------------------------------------------------------------------------
// Custom user interfaces

class CountedHostObject final : public IUnknown {
public:
    int refs = 1;
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
};

// Which object a wrapper holds: the custom-UI fixtures answer Forward with
// 1 (Facetry64), 2 (FacetryEdius64) or 3 (an effect library's own).
intptr_t WhichUI(IEffectCustomUI2* ui) { return ui != nullptr ? ui->Forward(0, 0, 0) : 0; }

TEST(ServicesHost, SiblingCustomUIFollowsTheHost)
{
    const struct {
        const char* host; // null: none set
        intptr_t expected;
    } cases[] = {{"MAGIX Movie Edit Pro 2020", 1}, {"Grass Valley EDIUS", 2}, {nullptr, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(no host)");
        RunScenario([&c] {
            Installation install;
            install.SetCommonInstallPath();
            const fs::path facetry = PlaceSibling("ui/Facetry64.so", install.Common());
            const fs::path edius = PlaceSibling("ui/FacetryEdius64.so", install.Common());
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            if (c.host != nullptr)
                SetHostName(manager, c.host);

            // No such library: the effect cannot be made, the sibling serves.
            CountedHostObject hostObject;
            IEffectCustomUI2* ui = manager->CreateCustomUI("Invoke me", 4, &hostObject);
            ASSERT_NE(ui, nullptr);
            EXPECT_EQ(WhichUI(ui), c.expected);
            EXPECT_EQ(IsLoaded(facetry), c.expected == 1);
            EXPECT_EQ(IsLoaded(edius), c.expected == 2);
            EXPECT_EQ(hostObject.refs, 2);
            UIScaleRecord scale = kDefaultUIScaleRecord;
            scale.lines = 2;
            EXPECT_TRUE(ui->Invoke(0, 0, &scale)); // the fixture saw "Invoke me" and the record
            UIScaleRecord filled{};
            ui->GetUIScale(&filled, 5, 0);
            EXPECT_EQ(filled.lines, 5);
            EXPECT_EQ(filled.presetItemWidth, c.expected);
            EXPECT_EQ(ui->Release(), 0u);
            EXPECT_EQ(hostObject.refs, 1);

            EXPECT_EQ(manager->CreateCustomUI(nullptr, 0, nullptr), nullptr);
            EXPECT_EQ(manager->CreateCustomUI("", 0, nullptr), nullptr);
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_FALSE(IsLoaded(facetry));
            EXPECT_FALSE(IsLoaded(edius));
            EXPECT_TRUE(host.CanUnloadDLLNow());
        });
    }
}

TEST(ServicesHost, EffectLibrariesWithTheirOwnCustomUI)
{
    const struct {
        const char* library; // fixture placed as Lettrix64.so
        intptr_t expected;
        int exportCalls;
    } cases[] = {
        {"lettrix-own-ui/Lettrix64.so", 3, 1},      // flag 0x8000 and the export
        {"lettrix-flag-only/Lettrix64.so", 2, 0},   // the flag, no export: the sibling
        {"lettrix-export-only/Lettrix64.so", 2, 0}, // the export, no flag: never asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        RunScenario([&c] {
            Installation install;
            install.SetCommonInstallPath();
            const fs::path lettrix = PlaceSibling(c.library, install.Manager());
            const fs::path edius = PlaceSibling("ui/FacetryEdius64.so", install.Common());
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();

            IEffectCustomUI2* first = manager->CreateCustomUI(kLettrix, 0, nullptr);
            IEffectCustomUI2* second = manager->CreateCustomUI(kLettrix, 1, nullptr);
            EXPECT_EQ(WhichUI(first), c.expected);
            EXPECT_EQ(WhichUI(second), c.expected);
            EXPECT_EQ(IsLoaded(edius), c.expected == 2);
            // The library's own object is asked for once per release pass.
            EXPECT_EQ(CallFixture<int>(lettrix, "FixtureCustomUIExportCalls", -1), c.exportCalls);
            if (first != nullptr)
                first->Release();
            if (second != nullptr)
                second->Release();
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_FALSE(IsLoaded(lettrix));
            EXPECT_FALSE(IsLoaded(edius));
        });
    }
}

TEST(ServicesHost, NoCustomUIAnywhere)
{
    for (const char* variant : {"", "ui-no-export", "ui-null"}) {
        SCOPED_TRACE(variant);
        RunScenario([variant] {
            Installation install;
            install.SetCommonInstallPath();
            std::vector<fs::path> placed;
            if (*variant != '\0') {
                placed.push_back(PlaceSibling((std::string(variant) + "/Facetry64.so").c_str(), install.Common()));
                placed.push_back(PlaceSibling((std::string(variant) + "/FacetryEdius64.so").c_str(), install.Common()));
            }
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            EXPECT_EQ(manager->CreateCustomUI(kLettrix, 0, nullptr), nullptr);
            for (const fs::path& file : placed)
                EXPECT_FALSE(IsLoaded(file)); // freed at once
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_TRUE(host.CanUnloadDLLNow());
        });
    }
}

TEST(ServicesHost, CustomUILibrariesInTheReleasePass)
{
    RunScenario([] {
        Installation install;
        install.SetCommonInstallPath();
        const fs::path edius = PlaceSibling("ui/FacetryEdius64.so", install.Common());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();

        // A wrapper outlives the manager's reference; its object keeps the
        // library from unloading, so the manager stays dormant.
        IEffectCustomUI2* ui = manager->CreateCustomUI(kLettrix, 0, nullptr);
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_TRUE(IsLoaded(edius));
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_EQ(WhichUI(ui), 2); // still usable
        EXPECT_EQ(ui->Release(), 0u);

        // The dormant manager comes back; the kept library is asked again
        // through the handle it holds, and goes at the next pass.
        IModulon3* again = host.GetModulon();
        EXPECT_EQ(again, manager);
        IEffectCustomUI2* next = again->CreateCustomUI(kLettrix, 0, nullptr);
        EXPECT_EQ(WhichUI(next), 2);
        EXPECT_EQ(CallFixture<int>(edius, "FixtureExportCalls"), 2);
        next->Release();
        EXPECT_EQ(again->Release(), 0u);
        EXPECT_FALSE(IsLoaded(edius));
        EXPECT_TRUE(host.CanUnloadDLLNow());
    });
}

TEST(ServicesHost, CustomUILibraryThatStaysKeepsTheManagerDormant)
{
    RunScenario([] {
        Installation install;
        install.SetCommonInstallPath();
        const fs::path sticky = PlaceSibling("ui-sticky/FacetryEdius64.so", install.Common());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        IEffectCustomUI2* ui = manager->CreateCustomUI(kLettrix, 0, nullptr);
        ASSERT_NE(ui, nullptr);
        ui->Release();
        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_TRUE(IsLoaded(sticky));
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_EQ(host.GetModulon(), manager);
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// ---------------------------------------------------------------------------
// Language tables

std::string LangFile(const char* text)
{
    return std::string("<Root><Lang name=\"de\"><Effect name=\"Glow\" value=\"") + text +
           "\"/></Lang><Lang name=\"en\"><Effect name=\"Glow\" value=\"english\"/></Lang></Root>";
}

std::u16string EffectText(IMultiLingual* table, const char* language)
{
    char16_t buffer[32] = {};
    return table->GetEffectText(language, kLangTextEffect, "Glow", nullptr, nullptr, buffer, 32) != 0
               ? std::u16string(buffer)
               : u"<none>";
}

TEST(ServicesHost, LanguageTablesBesideTheLibraryThenInItsInstallFolder)
{
    RunScenario([] {
        Installation install;
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        install.SetInstallPath(kLettrix, install.Family());
        const fs::path other = install.Root() / "other";
        fs::create_directories(other);
        install.SetInstallPath("Corvane Prism", other);
        std::ofstream(install.Manager() / "CorvaneLettrixLang_de.xml") << LangFile("beside the library");
        std::ofstream(install.Family() / "CorvaneLettrixLang_de.xml") << LangFile("install folder");
        std::ofstream(other / "CorvanePrismLang_de.xml") << LangFile("prism");
        std::ofstream(other / "CorvanePrismLang_en.xml") << LangFile("prism en");

        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        IMultiLingualFactory* factory = Query<IMultiLingualFactory>(manager, IID_IMultiLingualFactory);
        ASSERT_NE(factory, nullptr);

        // Before the library is loaded only its install folder is known.
        IMultiLingual* early = factory->CreateMultiLingual(kLettrix, "de");
        ASSERT_NE(early, nullptr);
        EXPECT_EQ(EffectText(early, "de"), u"install folder");
        early->Release();

        IVideoEffect* effect = manager->CreateEffect(kLettrix, 0); // loads the library
        ASSERT_NE(effect, nullptr);
        effect->Release();
        IMultiLingual* lettrix = factory->CreateMultiLingual(kLettrix, "de");
        ASSERT_NE(lettrix, nullptr);
        EXPECT_EQ(EffectText(lettrix, "de"), u"beside the library");

        IMultiLingual* prism = factory->CreateMultiLingual("Corvane Prism", "de");
        EXPECT_EQ(EffectText(prism, "de"), u"prism");
        IMultiLingual* prismEnglish = factory->CreateMultiLingual("Corvane Prism", nullptr);
        EXPECT_EQ(EffectText(prismEnglish, "de"), u"prism en"); // CorvanePrismLang_en.xml
        IMultiLingual* none = factory->CreateMultiLingual("Corvane Nothing", "de");
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(EffectText(none, "de"), u"<none>");
        IMultiLingual* escaping = factory->CreateMultiLingual("../Corvane Prism", "de");
        EXPECT_EQ(EffectText(escaping, "de"), u"<none>");
        for (IMultiLingual* table : {prism, prismEnglish, none, escaping})
            table->Release();
        factory->Release();

        // A live table keeps the library loaded after the manager is gone.
        EXPECT_EQ(manager->Release(), 0u);
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_EQ(EffectText(lettrix, "de"), u"beside the library");
        EXPECT_EQ(lettrix->Release(), 0u);
        EXPECT_TRUE(host.CanUnloadDLLNow());
    });
}

// ---------------------------------------------------------------------------
// Usage statistics

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

using corvane::testing::ReadFile;

TEST(ServicesHost, UsageLogWrittenWhenTheManagerIsDestroyed)
{
    RunScenario([] {
        Installation install;
        const fs::path appData = install.Root() / "appdata";
        setenv("APPDATA", appData.c_str(), 1);
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        const int64_t before = static_cast<int64_t>(std::time(nullptr));
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        SetHostName(manager, "Studio One");
        ITelemetryCollection* telemetry = Query<ITelemetryCollection>(manager, IID_ITelemetryCollection);
        ASSERT_NE(telemetry, nullptr);

        IVideoEffect* glow = manager->CreateEffect(kLettrix, 0);
        IVideoEffect* glowAgain = manager->CreateEffect(kLettrix, 0);
        IVideoEffect* hosted = manager->CreateEffect(kLettrix, 1);
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(hosted, nullptr);
        const EffectUsageDetails wide{0, 1920, 1080}, tall{0, 1280, 2160};
        for (int i = 0; i < 6; ++i)
            telemetry->RecordEffectUse(glow, glow, &wide, 1);
        for (int i = 0; i < 5; ++i)
            telemetry->RecordEffectUse(glowAgain, glowAgain, &tall, 1); // same library and index
        for (int i = 0; i < 10; ++i)
            telemetry->RecordEffectUse(hosted, hosted, nullptr, 1); // ten: not written
        int stranger = 0;
        telemetry->RecordEffectUse(nullptr, reinterpret_cast<IVideoEffect*>(&stranger), nullptr, 50);
        telemetry->Flush();
        EXPECT_FALSE(fs::exists(appData)); // nothing before destruction

        telemetry->Release();
        for (IVideoEffect* effect : {glow, glowAgain, hosted})
            effect->Release();
        EXPECT_EQ(manager->Release(), 0u);
        const int64_t after = static_cast<int64_t>(std::time(nullptr));

        const std::string log = ReadFile(appData / "CorvaneFX" / "EffectStats.log");
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        EXPECT_EQ(log.find('\n'), log.size() - 1); // one line
        const std::vector<std::string> fields = Fields(log.substr(0, log.size() - 2));
        ASSERT_EQ(fields.size(), 8u) << log;
        EXPECT_EQ(fields[0], kLettrix);
        EXPECT_EQ(fields[1], "Glow");
        EXPECT_EQ(fields[2], "Studio One");
        EXPECT_EQ(fields[3], "11");
        EXPECT_EQ(fields[4], "1920");
        EXPECT_EQ(fields[5], "2160");
        const int64_t first = std::stoll(fields[6]), last = std::stoll(fields[7]);
        EXPECT_LE(before, first);
        EXPECT_LE(first, last);
        EXPECT_LE(last, after);
    });
}

TEST(ServicesHost, UsageLogTakesTheEffectsOwnHostAndAppends)
{
    RunScenario([] {
        Installation install;
        const fs::path appData = install.Root() / "appdata";
        setenv("APPDATA", appData.c_str(), 1);
        fs::create_directories(appData / "CorvaneFX");
        std::ofstream(appData / "CorvaneFX" / "EffectStats.log", std::ios::binary) << "earlier\r\n";
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        SetHostName(manager, "Studio One");
        ITelemetryCollection* telemetry = Query<ITelemetryCollection>(manager, IID_ITelemetryCollection);
        IVideoEffect* hosted = manager->CreateEffect(kLettrix, 1);
        ASSERT_NE(hosted, nullptr);
        telemetry->RecordEffectUse(hosted, hosted, nullptr, 20); // above ten at once
        telemetry->Release();
        hosted->Release();
        EXPECT_EQ(manager->Release(), 0u);

        const std::string log = ReadFile(appData / "CorvaneFX" / "EffectStats.log");
        ASSERT_EQ(log.rfind("earlier\r\n", 0), 0u) << log;
        const std::vector<std::string> fields = Fields(log.substr(9, log.size() - 11));
        ASSERT_EQ(fields.size(), 8u) << log;
        EXPECT_EQ(fields[1], "Hosted");
        EXPECT_EQ(fields[2], "Effect Host");
        EXPECT_EQ(fields[3], "20");
    });
}

TEST(ServicesHost, DormantManagerWritesNoUsageLog)
{
    RunScenario([] {
        Installation install;
        const fs::path appData = install.Root() / "appdata";
        setenv("APPDATA", appData.c_str(), 1);
        install.SetCommonInstallPath();
        PlaceSibling("ui-sticky/FacetryEdius64.so", install.Common());
        PlaceSibling("lettrix-export-only/Lettrix64.so", install.Manager());
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ITelemetryCollection* telemetry = Query<ITelemetryCollection>(manager, IID_ITelemetryCollection);
        IVideoEffect* effect = manager->CreateEffect(kLettrix, 0);
        telemetry->RecordEffectUse(effect, effect, nullptr, 20);
        IEffectCustomUI2* ui = manager->CreateCustomUI(kLettrix, 0, nullptr);
        ASSERT_NE(ui, nullptr);
        ui->Release();
        telemetry->Release();
        effect->Release();
        EXPECT_EQ(manager->Release(), 0u); // the custom-UI library stays: dormant
        EXPECT_FALSE(host.CanUnloadDLLNow());
        EXPECT_FALSE(fs::exists(appData));
    });
}

} // namespace
} // namespace corvane::testing::host
