// Creating effects by library and index, finding indices by name, and the
// out-of-process move, seen from a host.
#include "modulon/tests/TestHost.h"

#include <cstdlib>
#include <string>

namespace corvane::testing::host {
namespace {

constexpr const char* kLettrix = "Corvane Lettrix";

std::string NameOf(IVideoEffect* effect)
{
    const char* name = effect != nullptr ? effect->GetName() : nullptr;
    return name != nullptr ? name : "";
}

TEST(EffectCreation, CreatesByIndexAndFindsTheIndexOfAName)
{
    RunScenario([] {
        Installation install;
        const fs::path lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);

        // Effects Blur, Glow, Blur: the last index of a repeated name counts.
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, "Blur"), 2u);
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, "Glow"), 1u);
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, "glow"), kInvalidEffectIndex);
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, nullptr), kInvalidEffectIndex);
        // The scan gave back every effect it made.
        EXPECT_EQ(CallFixture<int32_t>(lettrix, "FixtureLiveObjects"), 1); // the library object

        IVideoEffect* first = manager->CreateEffect(kLettrix, 1);
        IVideoEffect* second = manager->CreateEffect(kLettrix, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(NameOf(first), "Glow");
        EXPECT_EQ(References(first), 1u); // the caller's one reference
        EXPECT_EQ(manager->CreateEffect(kLettrix, 3), nullptr);
        EXPECT_EQ(manager->CreateEffect(kLettrix, -1), nullptr);
        EXPECT_EQ(manager->CreateEffect(nullptr, 0), nullptr);
        first->Release();
        second->Release();
        EXPECT_EQ(CallFixture<int32_t>(lettrix, "FixtureLiveObjects"), 1);
        EXPECT_EQ(manager->Release(), 0u);
    });
}

TEST(EffectCreation, IndexLookupOfAMissingLibraryIsRememberedForTheManagersLife)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, "Glow"), kInvalidEffectIndex);

        const fs::path lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
        EXPECT_EQ(manager->GetEffectIndex(kLettrix, "Glow"), kInvalidEffectIndex);
        EXPECT_FALSE(IsLoaded(lettrix));
        // Creation is not cached: the library is found now.
        IVideoEffect* effect = manager->CreateEffect(kLettrix, 1);
        EXPECT_EQ(NameOf(effect), "Glow");
        if (effect != nullptr)
            effect->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

// A host name for the out-of-process host to see.
void SetHostName(IModulon3* manager, const char* name, const char16_t* wideName)
{
    HostInfo info = {};
    info.size = kHostInfoSize;
    info.hostName = name;
    info.hostNameW = wideName;
    info.hostValueC = 7;
    manager->SetHostInfo(&info);
}

TEST(EffectCreation, MarkedNameMovesTheEffectOutOfProcess)
{
    for (const char* name : {"Corvane Lettrix [oop] ", "[OOP]Corvane Lettrix", "\tCorvane Lettrix[Oop]\r\n"}) {
        SCOPED_TRACE(name);
        RunScenario([name] {
            Installation install;
            install.SetCommonInstallPath();
            const fs::path lettrix = install.Place("FixtureLettrix", install.Manager(), "Lettrix64.so");
            const fs::path outproc = install.Place("FixtureOutproc", install.Common(), "Outproc64.so");
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);
            SetHostName(manager, "Adobe Premiere Pro", u"Adobe Premiere Pro");

            IVideoEffect* effect = manager->CreateEffect(name, 1);
            ASSERT_NE(effect, nullptr);
            // The cleaned name and the index went to the out-of-process host,
            // and the effect made here was given back.
            EXPECT_EQ(NameOf(effect), "remote:Corvane Lettrix#1");
            EXPECT_EQ(CallFixture<int32_t>(lettrix, "FixtureLiveObjects"), 1);
            EXPECT_EQ(CallFixture<int32_t>(outproc, "OutprocHostInfoCalls"), 1);
            char hostName[64] = {};
            void* handle = dlopen(outproc.c_str(), RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(handle, nullptr);
            auto lastHostName = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(handle, "OutprocLastHostName"));
            auto lastWide = reinterpret_cast<bool (*)(const char16_t*)>(dlsym(handle, "OutprocLastHostNameWideIs"));
            ASSERT_NE(lastHostName, nullptr);
            lastHostName(hostName, sizeof hostName);
            EXPECT_STREQ(hostName, "Adobe Premiere Pro");
            EXPECT_TRUE(lastWide(u"Adobe Premiere Pro"));
            EXPECT_EQ(CallFixture<int32_t>(outproc, "OutprocLastHostValueC"), 7);

            // A later host record reaches the out-of-process host too.
            SetHostName(manager, "Grass Valley EDIUS", nullptr);
            EXPECT_EQ(CallFixture<int32_t>(outproc, "OutprocHostInfoCalls"), 2);
            lastHostName(hostName, sizeof hostName);
            EXPECT_STREQ(hostName, "Grass Valley EDIUS");
            EXPECT_TRUE(lastWide(u"")); // an empty text, not null
            dlclose(handle);

            effect->Release();
            EXPECT_EQ(manager->Release(), 0u);
            // The release pass gave the creator back. The client library
            // stays mapped once it handed one out, and keeps the manager from
            // nothing.
            EXPECT_EQ(CallFixture<int32_t>(outproc, "OutprocLiveObjects", -1), 0);
            EXPECT_TRUE(host.CanUnloadDLLNow());
        });
    }
}

TEST(EffectCreation, EffectStaysInProcessWhenItCannotOrMayNotMove)
{
    struct Case {
        const char* name;
        const char* library;
        const char* fixture;
        int32_t index;
        bool outprocPresent;
        bool outprocRefuses;
        const char* expected;
    };
    const Case cases[] = {
        {"no graphics path", "Plain [OOP]", "FixturePlain", 0, true, false, "Plain"},
        {"host refuses", "Lettrix [OOP]", "FixtureLettrix", 1, true, true, "Glow"},
        {"no host client", "Lettrix [OOP]", "FixtureLettrix", 1, false, false, "Glow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunScenario([&c] {
            if (c.outprocRefuses)
                setenv("OUTPROC_FIXTURE_REFUSE", "1", 1);
            Installation install;
            install.SetCommonInstallPath();
            const std::string stem = std::string(c.library).substr(0, std::string(c.library).find(' '));
            const fs::path library = install.Place(c.fixture, install.Manager(), stem + "64.so");
            fs::path outproc;
            if (c.outprocPresent)
                outproc = install.Place("FixtureOutproc", install.Common(), "Outproc64.so");
            Host host(install.ManagerLibrary());
            IModulon3* manager = host.GetModulon();
            ASSERT_NE(manager, nullptr);

            IVideoEffect* effect = manager->CreateEffect(c.library, c.index);
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(NameOf(effect), c.expected);
            EXPECT_EQ(CallFixture<int32_t>(library, "FixtureLiveObjects"), 2); // library object and effect
            if (c.outprocPresent) {
                EXPECT_EQ(CallFixture<int32_t>(outproc, "OutprocLiveObjects", -1),
                          c.outprocRefuses ? 1 : -1); // the creator, or never loaded
            }
            effect->Release();
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_TRUE(host.CanUnloadDLLNow());
        });
    }
}

} // namespace
} // namespace corvane::testing::host
