#include "modulon/outward/PresetSaver.h"

#include "modulon/outward/tests/OutwardTestDoubles.h"
#include "tests/support/HostileXml.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <fstream>

using namespace corvane::modulon;
using namespace corvane::testing::outward;
using namespace corvane::testing;

namespace {

// The caller's record, freed with the parameter helpers.
struct Preset {
    EffectPreset record{};
    Preset() = default;
    Preset(std::initializer_list<PresetParameter> parameters)
    {
        for (const PresetParameter& parameter : parameters)
            AppendPresetParameter(record.parameters, parameter);
    }
    ~Preset() { FreePresetParameters(record.parameters); }
    size_t Count() const { return PresetParameterCount(record.parameters); }
    const PresetParameter& operator[](size_t i) const { return record.parameters.first[i]; }
};

PresetParameter Number(float value)
{
    PresetParameter parameter{};
    parameter.type = ParamType::Number;
    parameter.value.number = value;
    return parameter;
}
PresetParameter Point(float x, float y)
{
    PresetParameter parameter{};
    parameter.type = ParamType::Point;
    parameter.value.point.x = x;
    parameter.value.point.y = y;
    return parameter;
}
PresetParameter Of(ParamType type, int32_t value = 0)
{
    PresetParameter parameter{};
    parameter.type = type;
    parameter.value.choice = value;
    return parameter;
}

const std::string kSaveError =
    "Preset save error|Sorry, can't save preset.\nPossible reason: access denied or disk is full.";
const std::string kLoadError =
    "Preset load error|Sorry, can't open the preset specified.\nPossible reason: access denied or file is corrupted.";

class PresetTest : public ::testing::Test {
protected:
    TempDir folder;
    PresetManager manager;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    CPresetSaver* saver = new CPresetSaver(&manager, "Corvane Lettrix", 2, dialogs);

    void TearDown() override
    {
        saver->Release();
        EXPECT_EQ(manager.references, 1u); // the saver gave its reference back
        EXPECT_EQ(manager.liveEffects, 0);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    int32_t Load(Preset& preset, const std::string& path)
    {
        dialogs->path = path;
        return saver->LoadPreset(nullptr, &preset.record);
    }
};

std::string EffectElement(const std::string& library, const std::string& effect, const std::string& parameters,
                          const char* keyframed = "0")
{
    return "<?xml version=\"1.0\" ?>\n<preset>\n<effect Name=\"n\" LibraryName=\"" + library + "\" EffectName=\"" +
           effect + "\" keyframed=\"" + keyframed + "\">" + parameters + "</effect>\n</preset>\n";
}

TEST_F(PresetTest, SavedFileHoldsTheEffectAndItsParameters)
{
    Preset preset{Number(0.5f),
                  Point(0.25f, -1.0f),
                  Of(ParamType::Choice, 3),
                  Of(ParamType::Colour, -16776961),
                  Of(ParamType::Boolean, 1),
                  Of(ParamType::Group),
                  Of(ParamType::Button),
                  Of(ParamType::ChoiceLegacy, 1)};
    std::strcpy(preset.record.name, "Warm <&> \"glow\"");
    preset.record.keyframed = 1;
    dialogs->path = folder / "warm.cveffect";
    EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetDone);
    EXPECT_EQ(dialogs->asked, std::vector<std::string>{"Save Preset"});
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(std::string(preset.record.libraryName), "Corvane Lettrix"); // stamped from a fresh effect
    EXPECT_EQ(std::string(preset.record.effectName), "Title Roll");
    EXPECT_EQ(ReadFile(folder / "warm.cveffect"),
              "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
              "<!-- Effect's Preset File -->\n"
              "<preset>\n"
              // TinyXML's printer falls back to apostrophes around a value
              // that holds a double quote.
              "    <effect Name='Warm &lt;&amp;&gt; &quot;glow&quot;' LibraryName=\"Corvane Lettrix\" "
              "EffectName=\"Title Roll\" keyframed=\"1\">\n"
              "        <parameter type=\"2\" value=\"0.5\" />\n"
              "        <parameter type=\"0\" x=\"0.25\" y=\"-1\" />\n"
              "        <parameter type=\"13\" value=\"3\" />\n"
              "        <parameter type=\"3\" value=\"-16776961\" />\n"
              "        <parameter type=\"4\" value=\"1\" />\n"
              "        <parameter type=\"5\" />\n"
              "        <parameter type=\"12\" />\n"
              "        <parameter type=\"1\" value=\"1\" />\n"
              "    </effect>\n"
              "</preset>\n");
}

TEST_F(PresetTest, TextParameterEndsTheSavedList)
{
    Preset preset{Number(1.0f), Of(ParamType::Text), Number(2.0f)};
    dialogs->path = folder / "cut.cveffect";
    EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetDone);
    const std::string text = ReadFile(folder / "cut.cveffect");
    EXPECT_NE(text.find("<parameter type=\"2\" value=\"1\" />"), std::string::npos);
    EXPECT_EQ(text.find("type=\"6\""), std::string::npos);
    EXPECT_EQ(text.find("value=\"2\""), std::string::npos);
}

TEST_F(PresetTest, SaveAndLoadRoundTripUnderADecimalCommaLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup.sh to generate de_DE.UTF-8";
    Preset preset{Number(0.125f), Point(-3.5f, 1e-7f), Of(ParamType::Choice, 7)};
    dialogs->path = folder / "round.cveffect";
    EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetDone);
    Preset loaded;
    EXPECT_EQ(Load(loaded, folder / "round.cveffect"), kPresetDone);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(ReadFile(folder / "round.cveffect").find("value=\"0.125\""), std::string::npos);
    ASSERT_EQ(loaded.Count(), 3u);
    EXPECT_FLOAT_EQ(loaded[0].value.number, 0.125f);
    EXPECT_FLOAT_EQ(loaded[1].value.point.x, -3.5f);
    EXPECT_FLOAT_EQ(loaded[1].value.point.y, 1e-7f);
    EXPECT_EQ(loaded[2].value.choice, 7);
    EXPECT_EQ(loaded.record.keyframed, 0);
}

// A name is whatever bytes the host gave: each save and load keeps them, even
// where they are not UTF-8 (a stray lead byte must not swallow the entity
// after it, or the name grows an escape on every round).
TEST_F(PresetTest, NamesLoadBackAsSavedWhateverTheirBytes)
{
    const char* const names[] = {"Warm <&> \"glow\"", "Wa\xF2m &lt;&amp;&gt; \"glow\"", "\xE9t\xE9 & \xC3",
                                 "caf\xC3\xA9 \xE2\x82\xAC 'x'", "ends in a lead \xF0"};
    for (const char* name : names) {
        Preset preset{Number(1.0f)};
        std::strcpy(preset.record.name, name);
        std::strcpy(preset.record.libraryName, "Corvane \xFFLettrix");
        const std::string path = folder / "names.cveffect";
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(WritePresetFile(path, preset.record)) << name;
            Preset loaded;
            ASSERT_TRUE(ReadPresetFile(path, loaded.record)) << name;
            EXPECT_EQ(std::string(loaded.record.name), name) << "round " << round;
            EXPECT_EQ(std::string(loaded.record.libraryName), "Corvane \xFFLettrix");
            std::strcpy(preset.record.name, loaded.record.name);
        }
    }
}

TEST_F(PresetTest, LoadReadsValuesAndIgnoresKeyframed)
{
    const std::string parameters =
        "<parameter type=\"2\" value=\" +0.75junk\"/><parameter type=\"0\" x=\"2\"/>"
        "<parameter type=\"13\"/><parameter value=\"9\"/><parameter type=\"4\" value=\"5\"/>";
    Preset preset;
    ASSERT_EQ(Load(preset, Write("p.cveffect", EffectElement("Corvane Lettrix", "Title Roll", parameters, "1"))),
              kPresetDone);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(preset.record.keyframed, 0);
    EXPECT_EQ(std::string(preset.record.name), "n");
    ASSERT_EQ(preset.Count(), 5u);
    EXPECT_FLOAT_EQ(preset[0].value.number, 0.75f);
    EXPECT_FLOAT_EQ(preset[1].value.point.x, 2.0f);
    EXPECT_FLOAT_EQ(preset[1].value.point.y, 0.0f); // missing reads as 0
    EXPECT_EQ(preset[2].value.choice, 0);
    EXPECT_EQ(preset[3].type, ParamType::Choice); // no type: the previous one's
    EXPECT_EQ(preset[3].value.choice, 9);
    EXPECT_EQ(preset[4].value.boolean, 1);
}

TEST_F(PresetTest, LoadKeepsAtMostTenThousandParameters)
{
    std::string parameters = "<parameter type=\"2\" value=\"1\"/><parameter type=\"0\"/>";
    for (int i = 0; i < 9999; ++i)
        parameters += "<parameter type=\"13\" value=\"" + std::to_string(i) + "\"/>";
    Preset preset;
    EXPECT_EQ(Load(preset, Write("many.cveffect", EffectElement("Corvane Lettrix", "Title Roll", parameters))),
              kPresetDone);
    EXPECT_EQ(preset.Count(), kMaxPresetParameters);
    EXPECT_EQ(preset[9999].value.choice, 9997);
}

TEST_F(PresetTest, UnfitOrBrokenPresetsShowTheLoadError)
{
    const std::string three = "<parameter type=\"2\"/><parameter type=\"0\"/><parameter type=\"13\"/>";
    // The parser recurses once per level on the host's thread.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<x>";
    for (int i = 0; i < 200000; ++i)
        deep += "</x>";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no parameter", EffectElement("Corvane Lettrix", "Title Roll", "")},
        {"another library", EffectElement("Corvane Glint", "Title Roll", three)},
        {"another effect", EffectElement("Corvane Lettrix", "title roll", three)},
        {"too few parameters",
         EffectElement("Corvane Lettrix", "Title Roll", "<parameter type=\"2\"/><parameter type=\"0\"/>")},
        {"wrong type", EffectElement("Corvane Lettrix", "Title Roll",
                                     "<parameter type=\"2\"/><parameter type=\"2\"/><parameter type=\"13\"/>")},
        {"unknown type", EffectElement("Corvane Lettrix", "Title Roll", three + "<parameter type=\"6\"/>")},
        {"no effect element", "<preset><other/></preset>"},
        {"other root", "<presets><effect/></presets>"},
        {"not XML", "\x01\x02garbage"},
        {"nested too deep", EffectElement("Corvane Lettrix", "Title Roll", three + deep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->messages.clear();
        Preset preset;
        EXPECT_EQ(Load(preset, Write("bad.cveffect", c.text)), kPresetFailed);
        EXPECT_EQ(dialogs->messages, std::vector<std::string>{kLoadError});
    }
    Preset extra;
    EXPECT_EQ(Load(extra, Write("four.cveffect",
                                EffectElement("Corvane Lettrix", "Title Roll", three + "<parameter type=\"4\"/>"))),
              kPresetDone);
    Preset missing;
    EXPECT_EQ(Load(missing, folder / "missing.cveffect"), kPresetFailed);
}

TEST_F(PresetTest, CancelNullPresetEmptyAndLossyPaths)
{
    Preset preset{Number(1.0f), Point(0, 0), Of(ParamType::Choice)};
    for (auto outcome : {corvane::dialogs::DialogOutcome::Cancelled, corvane::dialogs::DialogOutcome::Failed}) {
        dialogs->outcome = outcome;
        EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetDone);
        EXPECT_EQ(saver->LoadPreset(nullptr, &preset.record), kPresetDone);
    }
    EXPECT_TRUE(dialogs->messages.empty());
    dialogs->outcome = corvane::dialogs::DialogOutcome::Chosen;

    EXPECT_EQ(saver->SavePreset(nullptr, nullptr), kPresetFailed);
    EXPECT_EQ(saver->LoadPreset(nullptr, nullptr), kPresetFailed);
    dialogs->path = "";
    EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetFailed);
    dialogs->path = folder / "bad-\xFF-name.cveffect"; // not UTF-8: no lossless path
    EXPECT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetFailed);
    EXPECT_FALSE(std::filesystem::exists(dialogs->path));
    EXPECT_EQ(saver->LoadPreset(nullptr, &preset.record), kPresetFailed);
    EXPECT_EQ(dialogs->messages,
              (std::vector<std::string>{kSaveError, kLoadError, kSaveError, kSaveError, kLoadError}));
    EXPECT_TRUE(IsLosslessPath("/tmp/caf\xC3\xA9 \xF0\x9F\x98\x80.cveffect"));
}

TEST_F(PresetTest, FailedSaveLeavesTheEarlierPresetIntact)
{
    const std::string path = folder / "keep.cveffect";
    Preset small{Number(1.0f), Point(0, 0), Of(ParamType::Choice)};
    dialogs->path = path;
    ASSERT_EQ(saver->SavePreset(nullptr, &small.record), kPresetDone);
    const std::string before = ReadFile(path);

    Preset large;
    for (int i = 0; i < 5000; ++i)
        AppendPresetParameter(large.record.parameters, Number(static_cast<float>(i)));
    // The file system refuses the bigger file half-way.
    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit limit = previousLimit;
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t result = saver->SavePreset(nullptr, &large.record);
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(result, kPresetFailed);
    EXPECT_EQ(dialogs->messages, std::vector<std::string>{kSaveError});
    EXPECT_EQ(ReadFile(path), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.str()))
        ++files;
    EXPECT_EQ(files, 1u); // no temporary file left
}

TEST_F(PresetTest, SavingThroughALinkReplacesTheLinkedFile)
{
    const std::string target = folder / "real.cveffect";
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, folder / "link.cveffect");
    Preset preset{Number(1.0f), Point(0, 0), Of(ParamType::Choice)};
    dialogs->path = folder / "link.cveffect";
    ASSERT_EQ(saver->SavePreset(nullptr, &preset.record), kPresetDone);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.cveffect"));
    EXPECT_NE(ReadFile(target).find("<preset>"), std::string::npos);
}

TEST_F(PresetTest, InterfaceIdentifiersAndReferences)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(saver->QueryInterface(IID_IPresetSaver2, &object), S_OK);
    EXPECT_EQ(object, static_cast<IPresetSaver2*>(saver));
    EXPECT_EQ(saver->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(saver->Release(), 2u);
    EXPECT_EQ(saver->Release(), 1u);
    EXPECT_EQ(saver->QueryInterface(IID_IVideoEffect, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(saver->QueryInterface(IID_IPresetSaver2, nullptr), E_FAIL);
    EXPECT_EQ(manager.references, 2u); // the saver holds one
    EXPECT_EQ(saver->AddRef(), 2u);
    EXPECT_EQ(saver->Release(), 1u);
}

} // namespace

// Preset files pass from user to user: read on a thread with a host's small
// stack, none nested past the limit crashes or loads, by whatever construct
// it hides the nesting; one nested up to the limit loads.
TEST_F(PresetTest, HostileNestingIsRefusedOnASmallStack)
{
    const XmlFrame frame{
        "<preset><effect Name=\"n\" LibraryName=\"L\" EffectName=\"E\"><parameter type=\"4\" value=\"1\"/>", 2,
        "<parameter type=\"4\" value=\"1\">", "</parameter>", "</effect></preset>"};
    const std::string path = folder / "hostile.cveffect";
    for (const HostileXmlCase& c : HostileXmlCases(frame)) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        RunOnSmallStack([&] {
            Preset loaded;
            const bool read = ReadPresetFile(path, loaded.record);
            // Ill-formed UTF-8 is read byte for byte, where no lead byte
            // takes anything along.
            if (!c.needsUtf8) {
                EXPECT_EQ(read, c.depth <= kXmlDepthLimit && c.text.find("<effect") != std::string::npos) << c.name;
            }
        });
    }
    // One element with more attributes than any real one is refused too.
    std::string wide = "<parameter type=\"4\" value=\"1\"";
    for (int i = 0; i < 65; ++i)
        wide += " a" + std::to_string(i) + "=\"\"";
    Preset loaded;
    EXPECT_FALSE(ReadPresetFile(Write("wide.cveffect", EffectElement("L", "E", wide + "/>")), loaded.record));
}

// A numeric character reference in a name reads as its character, in UTF-8,
// whether the file is UTF-8 or not; the other bytes of a file that is not
// keep their values.
TEST_F(PresetTest, CharacterReferencesInNamesKeepTheirCharacter)
{
    for (const std::string declaration : {"", "<?xml version=\"1.0\" standalone=\"no\" ?>"}) {
        for (const std::string effect : {"E", "\xE9t\xE9"}) {
            const std::string text = declaration +
                                     "<preset><effect Name=\"caf&#233; &#x20AC;\" LibraryName=\"L\" EffectName=\"" +
                                     effect + "\"><parameter type=\"4\" value=\"1\"/></effect></preset>";
            Preset loaded;
            ASSERT_TRUE(ReadPresetFile(Write("references.cveffect", text), loaded.record)) << text;
            EXPECT_EQ(std::string(loaded.record.name), "caf\xC3\xA9 \xE2\x82\xAC") << text;
            EXPECT_EQ(std::string(loaded.record.effectName), effect);
        }
    }
}
