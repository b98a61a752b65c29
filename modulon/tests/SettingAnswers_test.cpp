#include "modulon/SettingAnswers.h"

#include "modulon/tests/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace corvane::modulon;

namespace {

// A library object that may answer the bridge's interface.
class FakeLibrary final : public IEffectLibrary, public ITesswayEffectLibrary {
public:
    bool isBridge = true;
    int32_t noCrash = 1;
    int refs = 1;

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (isBridge && iid == IID_ITesswayEffectLibrary) {
            *object = static_cast<ITesswayEffectLibrary*>(this);
            ++refs;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    const char* GetName() override { return "Fake"; }
    IVideoEffect* CreateEffect(uint32_t) override { return nullptr; }
    void Spare5() override {}
    int64_t Spare6() override { return 0; }
    IFrameProcessor4* CreateFrameProcessor() override { return nullptr; }
    int64_t Spare8() override { return 0; }
    int32_t NoCrashInPreviousRun() override { return noCrash; }
};

class FakeFinder final : public SettingLibraryFinder {
public:
    IEffectLibrary* library = nullptr;
    std::string asked = "<none>";
    IEffectLibrary* FindOrLoadLibrary(const CVString& name) override
    {
        asked = name.CStr();
        return library;
    }
};

struct Answer {
    bool result;
    std::string text;
};

Answer Ask(SettingLibraryFinder& finder, const char* library, const char* setting, uint32_t size = 64)
{
    char buffer[64] = {};
    const bool result = AnswerSetting(finder, library, setting, buffer, size);
    return {result, std::string(buffer, strnlen(buffer, sizeof buffer))};
}

TEST(SettingAnswers, ForcedCpu)
{
    const struct {
        const char* common; // null: not set
        const char* family;
        bool result;
        const char* text;
    } cases[] = {
        {"yes", "no", true, "yes"}, // the shared value forces every family
        {"no", "yes", true, "yes"}, // the family's read overwrote the buffer
        {"Yes", "no", true, "no"},  // not the shared "yes": the family decides
        {"Yes", nullptr, false, "Yes"}, {nullptr, "no", true, "no"}, {nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        TempSettings settings;
        if (c.common)
            TempSettings::Set("Common", "Forced CPU", c.common);
        if (c.family)
            TempSettings::Set("Corvane Lettrix", "Forced CPU", c.family);
        FakeFinder finder;
        const Answer answer = Ask(finder, "Corvane Lettrix", "Forced CPU");
        EXPECT_EQ(answer.result, c.result) << (c.common ? c.common : "-") << "/" << (c.family ? c.family : "-");
        EXPECT_EQ(answer.text, c.text) << (c.common ? c.common : "-") << "/" << (c.family ? c.family : "-");
        EXPECT_EQ(finder.asked, "<none>");
    }
    // The desktop program writes the value as a wide string: it reads as
    // narrow text all the same.
    {
        TempSettings settings;
        const std::u16string yes(u"yes", 4); // with its NUL
        ASSERT_EQ(corvane::settings::SetValue(corvane::settings::Hive::User,
                                              std::u16string_view(u"Software\\Corvane\\Common"),
                                              std::u16string_view(u"Forced CPU"), corvane::settings::kTypeString,
                                              yes.data(), yes.size() * sizeof(char16_t)),
                  corvane::settings::Status::Ok);
        FakeFinder finder;
        const Answer answer = Ask(finder, "Corvane Lettrix", "Forced CPU");
        EXPECT_TRUE(answer.result);
        EXPECT_EQ(answer.text, "yes");
    }
    // Without a library both reads are of "Common".
    TempSettings settings;
    TempSettings::Set("Common", "Forced CPU", "no");
    FakeFinder finder;
    const Answer answer = Ask(finder, nullptr, "Forced CPU");
    EXPECT_TRUE(answer.result);
    EXPECT_EQ(answer.text, "no");
}

TEST(SettingAnswers, OtherNamesReadTheLibrarysKeyOrCommon)
{
    TempSettings settings;
    TempSettings::Set("Common", "Knobs Drag Vertical", "yes");
    TempSettings::Set("Corvane Lettrix", "Knobs Drag Vertical", "no");
    TempSettings::Set("Corvane Lettrix", "forced cpu", "yes"); // names compare exactly: not the special one
    FakeFinder finder;
    EXPECT_EQ(Ask(finder, nullptr, "Knobs Drag Vertical").text, "yes");
    EXPECT_EQ(Ask(finder, "Corvane Lettrix", "Knobs Drag Vertical").text, "no");
    EXPECT_FALSE(Ask(finder, "Corvane Other", "Knobs Drag Vertical").result);
    EXPECT_EQ(Ask(finder, "Corvane Lettrix", "forced cpu").text, "yes");

    // A value larger than the buffer is not read at all, as in the registry;
    // one that fits exactly arrives with its NUL.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(AnswerSetting(finder, "Corvane Lettrix", "Knobs Drag Vertical", buffer, 2));
    EXPECT_EQ(std::string(buffer, 3), "###");
    EXPECT_TRUE(AnswerSetting(finder, "Corvane Lettrix", "Knobs Drag Vertical", buffer, 3));
    EXPECT_EQ(std::string(buffer, 4), std::string("no\0#", 4));

    EXPECT_FALSE(AnswerSetting(finder, "Corvane Lettrix", nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(AnswerSetting(finder, "Corvane Lettrix", "Knobs Drag Vertical", nullptr, 8));
}

TEST(SettingAnswers, CrashQuestionGoesToTheBridge)
{
    TempSettings settings;
    TempSettings::Set("Corvane Tessway", "OFX Library previously crashed", "stored value is never read");
    FakeLibrary bridge;
    FakeFinder finder;
    finder.library = &bridge;

    bridge.noCrash = 0;
    Answer answer = Ask(finder, "Corvane Tessway", "OFX Library previously crashed");
    EXPECT_TRUE(answer.result);
    EXPECT_EQ(answer.text, "yes");
    EXPECT_EQ(finder.asked, "Corvane Tessway");
    EXPECT_EQ(bridge.refs, 1); // the interface went back

    char buffer[6];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(AnswerSetting(finder, "Corvane Tessway", "OFX Library previously crashed", buffer, 2));
    EXPECT_EQ(std::string(buffer, 3), "ye#"); // no terminator

    bridge.noCrash = 1;
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(AnswerSetting(finder, "Corvane Tessway", "OFX Library previously crashed", buffer, 5));
    EXPECT_EQ(std::string(buffer, 6), std::string("no\0\0\0#", 6)); // the rest filled with NULs

    // A caller that only asks whether the answer exists passes no buffer.
    bridge.noCrash = 0;
    EXPECT_TRUE(AnswerSetting(finder, "Corvane Tessway", "OFX Library previously crashed", nullptr, 0));
    EXPECT_EQ(bridge.refs, 1);

    // Not the bridge, no library at all, and a null name (asked as empty).
    bridge.isBridge = false;
    EXPECT_FALSE(Ask(finder, "Corvane Tessway", "OFX Library previously crashed").result);
    finder.library = nullptr;
    EXPECT_FALSE(Ask(finder, nullptr, "OFX Library previously crashed").result);
    EXPECT_EQ(finder.asked, "");
}

} // namespace
