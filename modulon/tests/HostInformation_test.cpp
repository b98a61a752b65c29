// The host record: what SetHostInfo keeps and GetHostInfo hands back.
#include "modulon/tests/TestHost.h"

#include <cstring>

namespace corvane::testing::host {
namespace {

// The manager's IGetHostInfo, with the reference it came with.
IGetHostInfo* HostInfoOf(IModulon3* manager)
{
    void* answer = nullptr;
    EXPECT_EQ(manager->QueryInterface(IID_IGetHostInfo, &answer), S_OK);
    return static_cast<IGetHostInfo*>(answer);
}

HostInfo Request()
{
    HostInfo info = {};
    info.size = kHostInfoSize;
    info.hostValueC = -1;
    info.hostValueD = -1;
    info.hostValueE = -1;
    return info;
}

TEST(HostInformation, StoredCopyIsHandedBackAndShortRecordsAreIgnored)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        IGetHostInfo* hostInfo = HostInfoOf(manager);
        ASSERT_NE(hostInfo, nullptr);

        // The caller's texts are copied: they may go right after the call.
        char name[] = "Blackmagic Design DaVinci Resolve";
        char16_t wideName[] = u"DaVinci Resolve";
        char text[] = "adapter 2.1";
        HostInfo given = {};
        given.size = kHostInfoSize + 8; // larger records are fine
        given.hostName = name;
        given.hostNameW = wideName;
        given.hostValueA = 1;
        given.hostValueB = -2;
        given.hostValueC = 3;
        given.hostValueD = 4;
        given.hostValueE = 5;
        given.hostText = text;
        EXPECT_TRUE(manager->SetHostInfo(&given));
        std::memset(name, 'x', sizeof name - 1);
        wideName[0] = u'x';
        text[0] = 'x';

        HostInfo read = Request();
        read.reserved = 99;
        EXPECT_TRUE(hostInfo->GetHostInfo(&read));
        EXPECT_EQ(read.size, kHostInfoSize);
        EXPECT_STREQ(read.hostName, "Blackmagic Design DaVinci Resolve");
        EXPECT_TRUE(read.hostNameW != nullptr && std::u16string(read.hostNameW) == u"DaVinci Resolve");
        EXPECT_EQ(read.hostValueA, 1);
        EXPECT_EQ(read.hostValueB, -2);
        EXPECT_EQ(read.hostValueC, 3);
        EXPECT_EQ(read.hostValueD, 4);
        EXPECT_EQ(read.hostValueE, 5);
        EXPECT_STREQ(read.hostText, "adapter 2.1");
        EXPECT_EQ(read.reserved, 0u);

        // A record shorter than 56 bytes changes nothing and is not written.
        HostInfo shortRecord = given;
        shortRecord.size = 48;
        shortRecord.hostName = "Other";
        EXPECT_TRUE(manager->SetHostInfo(&shortRecord));
        HostInfo shortRead = Request();
        shortRead.size = 48;
        EXPECT_TRUE(hostInfo->GetHostInfo(&shortRead));
        EXPECT_EQ(Pointer(shortRead.hostName), nullptr);
        EXPECT_EQ(shortRead.hostValueC, -1);
        read = Request();
        hostInfo->GetHostInfo(&read);
        EXPECT_STREQ(read.hostName, "Blackmagic Design DaVinci Resolve");
        EXPECT_TRUE(hostInfo->GetHostInfo(nullptr));

        // Null names read back as empty texts, an empty hostText as null.
        HostInfo blank = {};
        blank.size = kHostInfoSize;
        manager->SetHostInfo(&blank);
        read = Request();
        hostInfo->GetHostInfo(&read);
        ASSERT_NE(Pointer(read.hostName), nullptr);
        ASSERT_NE(Pointer(read.hostNameW), nullptr);
        EXPECT_STREQ(read.hostName, "");
        EXPECT_EQ(Pointer(read.hostNameW)[0], u'\0');
        EXPECT_EQ(Pointer(read.hostText), nullptr);
        EXPECT_EQ(read.hostValueC, 0);

        // Null clears everything.
        manager->SetHostInfo(&given);
        EXPECT_TRUE(manager->SetHostInfo(nullptr));
        read = Request();
        hostInfo->GetHostInfo(&read);
        EXPECT_STREQ(read.hostName, "");
        EXPECT_EQ(read.hostValueA, 0);
        EXPECT_EQ(read.hostValueE, 0);
        EXPECT_EQ(Pointer(read.hostText), nullptr);

        hostInfo->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

TEST(HostInformation, RecordHandedBackWithItsOwnPointersIsReadBeforeTheTextsChange)
{
    RunScenario([] {
        Installation install;
        Host host(install.ManagerLibrary());
        IModulon3* manager = host.GetModulon();
        ASSERT_NE(manager, nullptr);
        IGetHostInfo* hostInfo = HostInfoOf(manager);
        ASSERT_NE(hostInfo, nullptr);

        HostInfo given = {};
        given.size = kHostInfoSize;
        given.hostName = "Apple Motion";
        given.hostNameW = u"Apple Motion";
        given.hostText = "motion adapter";
        manager->SetHostInfo(&given);

        // Unchanged round trip: every text stays.
        HostInfo read = Request();
        hostInfo->GetHostInfo(&read);
        manager->SetHostInfo(&read);
        HostInfo again = Request();
        hostInfo->GetHostInfo(&again);
        EXPECT_STREQ(again.hostName, "Apple Motion");
        EXPECT_STREQ(again.hostText, "motion adapter");

        // The handed-out pointers crossed over: each text is read from the
        // stored one it points at, before any stored text is replaced.
        HostInfo swapped = again;
        swapped.hostName = again.hostText;
        swapped.hostText = again.hostName;
        manager->SetHostInfo(&swapped);
        HostInfo result = Request();
        hostInfo->GetHostInfo(&result);
        EXPECT_STREQ(result.hostName, "motion adapter");
        EXPECT_STREQ(result.hostText, "Apple Motion");
        EXPECT_TRUE(std::u16string(result.hostNameW) == u"Apple Motion");

        hostInfo->Release();
        EXPECT_EQ(manager->Release(), 0u);
    });
}

} // namespace
} // namespace corvane::testing::host
