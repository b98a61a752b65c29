#include "modulon/LangXMLParser.h"

#include "common/XmlFile.h"
#include "tests/support/HostileXml.h"
#include "tests/support/TempFolder.h"
#include "common/DLLDependentObject.h"
#include "common/tests/GermanLocale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace corvane::modulon;

namespace {

// Owns one reference to a table.
struct TableRef {
    IMultiLingual* table = nullptr;
    explicit TableRef(IMultiLingual* t) : table(t) {}
    ~TableRef()
    {
        if (table != nullptr)
            table->Release();
    }
    TableRef(const TableRef&) = delete;
    TableRef& operator=(const TableRef&) = delete;
    IMultiLingual* operator->() const { return table; }
};

LangXMLParser* NewParser(const char* xml)
{
    auto* parser = new LangXMLParser();
    EXPECT_TRUE(parser->Parse(xml));
    return parser;
}

// The text a lookup answers, through the size-0 length query and a buffer of
// exactly that size; "<none>" when it finds nothing.
std::u16string EffectText(IMultiLingual* table, const char* language, int32_t kind, const char* effect,
                          const char* name = nullptr, const char* subName = nullptr)
{
    const uint32_t needed = table->GetEffectText(language, kind, effect, name, subName, nullptr, 0);
    if (needed == 0)
        return u"<none>";
    std::u16string text(needed, u'#');
    const uint32_t copied = table->GetEffectText(language, kind, effect, name, subName, text.data(), needed);
    EXPECT_EQ(copied, needed - 1);
    EXPECT_EQ(text[copied], u'\0');
    text.resize(copied);
    return text;
}

std::u16string DialogText(IMultiLingual* table, const char* language, uint32_t section, const char* item)
{
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const uint32_t copied = table->GetDialogText(language, section, item, buffer, 64);
    if (copied == 0)
        return buffer[0] == u'#' ? u"<none>" : u"";
    return std::u16string(buffer, copied);
}

constexpr const char* kTableXml = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <Lang name="en">
    <Effect name="Blur" value="Soft blur">
      <Param name="Radius" value="Radius">
        <Item name="Small" value="Small radius"/>
      </Param>
      <Param name="Quality" value="Render quality"/>
      <Preset name="Dreamy" value="Dreamy look"/>
      <ToolTip name="Radius" value="How far the blur reaches"/>
    </Effect>
    <Effect name="Plain"/>
    <Common>
      <CustomUI><Item name="Ok" value="OK (custom)"/></CustomUI>
      <InfoDialog><Item name="Ok" value="OK (info)"/></InfoDialog>
      <UpdateDialog><Item name="Ok" value="OK (update)"/></UpdateDialog>
      <CommonDialogItems><Item name="Ok" value="OK (common)"/></CommonDialogItems>
      <ToolTips><Item name="Ok" value="OK (tips)"/></ToolTips>
      <OpenGLDetailsDialog><Item name="Ok" value="OK (gl)"/></OpenGLDetailsDialog>
    </Common>
    <Common>
      <InfoDialog><Item name="Later" value="only in the second Common"/></InfoDialog>
    </Common>
  </Lang>
  <Lang name="de">
    <Effect name="Blur" value="Weichzeichner &#x1F600; &#xE9;"/>
  </Lang>
</Root>
)xml";

TEST(LangXMLParser, EffectTextsByKind)
{
    TableRef table(NewParser(kTableXml)->AsMultiLingual());
    struct Case {
        const char* language;
        int32_t kind;
        const char* effect;
        const char* name;
        const char* subName;
        std::u16string expected;
    };
    const Case cases[] = {
        {"en", kLangTextEffect, "Blur", nullptr, nullptr, u"Soft blur"},
        {"EN", kLangTextEffect, "bLUR", nullptr, nullptr, u"Soft blur"}, // ASCII case ignored
        {"en", kLangTextEffect, "Blu", nullptr, nullptr, u"<none>"},     // same length needed
        {"en", kLangTextEffect, "Missing", nullptr, nullptr, u"<none>"},
        {"en", kLangTextEffect, nullptr, nullptr, nullptr, u"<none>"},
        {"fr", kLangTextEffect, "Blur", nullptr, nullptr, u"<none>"},
        {nullptr, kLangTextEffect, "Blur", nullptr, nullptr, u"<none>"},
        {"en", kLangTextParam, "Blur", "Radius", nullptr, u"Radius"},
        {"en", kLangTextParam, "Blur", "Radius", "", u"Radius"},
        {"en", kLangTextParam, "Blur", "Radius", "small", u"Small radius"},
        // No such item: the second name is taken as another parameter.
        {"en", kLangTextParam, "Blur", "Radius", "Quality", u"Render quality"},
        {"en", kLangTextParam, "Blur", "Radius", "Nothing", u"<none>"},
        {"en", kLangTextParam, "Blur", "Nothing", "Quality", u"Render quality"},
        {"en", kLangTextParam, "Blur", nullptr, nullptr, u"<none>"},
        {"en", kLangTextPreset, "Blur", "Dreamy", nullptr, u"Dreamy look"},
        {"en", kLangTextPreset, "Blur", "Radius", nullptr, u"<none>"},
        {"en", kLangTextToolTip, "Blur", "Radius", nullptr, u"How far the blur reaches"},
        {"en", 4, "Blur", "Radius", nullptr, u"<none>"}, // not an effect text kind
        {"en", 0, "Blur", nullptr, nullptr, u"<none>"},
        // Numeric character references become UTF-16, a surrogate pair included.
        {"de", kLangTextEffect, "Blur", nullptr, nullptr, u"Weichzeichner \U0001F600 \u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EffectText(table.table, c.language, c.kind, c.effect, c.name, c.subName), c.expected)
            << (c.language ? c.language : "(null)") << " kind " << c.kind << " " << (c.effect ? c.effect : "(null)")
            << " " << (c.name ? c.name : "(null)") << " " << (c.subName ? c.subName : "(null)");
    }
}

TEST(LangXMLParser, ElementWithoutValueIsAnEmptyText)
{
    TableRef table(NewParser(kTableXml)->AsMultiLingual());
    EXPECT_EQ(table->GetEffectText("en", kLangTextEffect, "Plain", nullptr, nullptr, nullptr, 0), 1u);
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(table->GetEffectText("en", kLangTextEffect, "Plain", nullptr, nullptr, buffer, 4), 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST(LangXMLParser, BufferProtocol)
{
    const CVUnicodeString text(u"Hello");
    struct Case {
        uint32_t size;
        bool withDestination;
        uint32_t expected;
        std::u16string written; // the units written, NULs included
    };
    const Case cases[] = {
        {0, true, 6, u""},
        {0, false, 6, u""},
        {1, true, 0, std::u16string(1, u'\0')},
        {4, true, 3, std::u16string(u"Hel\0", 4)},
        {6, true, 5, std::u16string(u"Hello\0", 6)},
        {9, true, 5, std::u16string(u"Hello\0", 6)},
        {5, false, 0, u""},
        {0x7FFFFFFFu, true, 5, std::u16string(u"Hello\0", 6)},
        {0x80000000u, true, 0, u""},
        {0xFFFFFFFFu, true, 0, u""},
    };
    for (const Case& c : cases) {
        std::array<char16_t, 12> buffer;
        buffer.fill(u'#');
        EXPECT_EQ(CopyLanguageText(text, c.withDestination ? buffer.data() : nullptr, c.size), c.expected)
            << "size " << c.size;
        const std::u16string touched(buffer.data(), c.written.size());
        EXPECT_EQ(touched, c.written) << "size " << c.size;
        for (size_t i = c.written.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], u'#') << "size " << c.size << " wrote past the text at " << i;
    }
    // Through the interface, for a value of five characters.
    TableRef table(
        NewParser(R"(<Root><Lang name="en"><Effect name="E" value="abcde"/></Lang></Root>)")->AsMultiLingual());
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(table->GetEffectText("en", kLangTextEffect, "E", nullptr, nullptr, nullptr, 0), 6u);
    EXPECT_EQ(table->GetEffectText("en", kLangTextEffect, "E", nullptr, nullptr, buffer, 4), 3u);
    EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"abc\0#", 5));
    // Not found: nothing written, even with room.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(table->GetEffectText("en", kLangTextEffect, "F", nullptr, nullptr, buffer, 8), 0u);
    EXPECT_EQ(buffer[0], u'#');
}

TEST(LangXMLParser, DialogTextsBySection)
{
    TableRef table(NewParser(kTableXml)->AsMultiLingual());
    const std::pair<uint32_t, std::u16string> sections[] = {
        {kLangSectionCustomUI, u"OK (custom)"},
        {kLangSectionInfoDialog, u"OK (info)"},
        {kLangSectionUpdateDialog, u"OK (update)"},
        {kLangSectionCommonDialogItems, u"OK (common)"},
        {kLangSectionToolTips, u"OK (tips)"},
        {kLangSectionOpenGLDetailsDialog, u"OK (gl)"},
        {11, u"<none>"},
        {0, u"<none>"},
        {14, u"<none>"},
    };
    for (const auto& [section, expected] : sections)
        EXPECT_EQ(DialogText(table.table, "en", section, "ok"), expected) << "section " << section;

    EXPECT_EQ(DialogText(table.table, "en", kLangSectionInfoDialog, "Later"), u"<none>"); // first Common only
    EXPECT_EQ(DialogText(table.table, nullptr, kLangSectionInfoDialog, "Ok"), u"<none>");
    EXPECT_EQ(DialogText(table.table, "en", kLangSectionInfoDialog, nullptr), u"<none>");
    EXPECT_EQ(DialogText(table.table, "de", kLangSectionInfoDialog, "Ok"), u"<none>");
    EXPECT_EQ(table->GetDialogText("en", kLangSectionInfoDialog, "Ok", nullptr, 0), 10u);
}

TEST(LangXMLParser, ForcedLanguageAnswersEveryRequest)
{
    TableRef table(NewParser(R"(<Root>
        <Lang name="en"><Effect name="E" value="english"/></Lang>
        <Lang name="ja" force="no"><Effect name="E" value="japanese"/></Lang>
        <Lang name="fr" force="YES"><Effect name="E" value="french"/></Lang>
        <Lang name="it" force="yes"><Effect name="E" value="italian"/></Lang>
      </Root>)")
                       ->AsMultiLingual());
    EXPECT_STREQ(table->GetForcedLanguage(), "fr");
    for (const char* asked : {"en", "ja", "it", "xx"})
        EXPECT_EQ(EffectText(table.table, asked, kLangTextEffect, "E"), u"french") << asked;

    TableRef unforced(NewParser(R"(<Root><Lang name="en" force="maybe"/></Root>)")->AsMultiLingual());
    EXPECT_EQ(unforced->GetForcedLanguage(), nullptr);
    TableRef nameless(NewParser(R"(<Root><Lang force="yes"/></Root>)")->AsMultiLingual());
    EXPECT_EQ(nameless->GetForcedLanguage(), nullptr);
}

UIScaleRecord ScaleFrom(float scaleX, float scaleY, int32_t lines)
{
    UIScaleRecord record = kDefaultUIScaleRecord;
    record.uiData0 = 0x1122334455667788u;
    record.auxScale = 7.5f;
    record.scaleX = scaleX;
    record.scaleY = scaleY;
    record.lines = lines;
    return record;
}

bool ScaleWith(const char* dialogAttributes, UIScaleRecord& record)
{
    const std::string xml = std::string("<Root><UIDialog ") + dialogAttributes + "/></Root>";
    TableRef table(NewParser(xml.c_str())->AsMultiLingual());
    return table->GetUIScale(&record);
}

TEST(LangXMLParser, InterfaceScaling)
{
    UIScaleRecord record = ScaleFrom(1.0f, 1.0f, 1);
    EXPECT_TRUE(ScaleWith(R"(scaleX="1.5" scaleY="1.2" lines="3")", record));
    EXPECT_FLOAT_EQ(record.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(record.scaleY, 1.2f);
    EXPECT_EQ(record.lines, 3);
    EXPECT_EQ(record.presetItemWidth, 105);
    EXPECT_EQ(record.presetItemHeight, 96);
    EXPECT_EQ(record.presetSmallHeight, 33);
    EXPECT_EQ(record.presetListHeight, 196);
    EXPECT_EQ(record.auxScale, 7.5f); // belongs to the custom-UI libraries
    EXPECT_EQ(record.uiData0, 0x1122334455667788u);

    // A factor below 1 keeps the caller's and makes the answer false; the
    // preset sizes follow the kept factor.
    record = ScaleFrom(1.25f, 1.0f, 2);
    EXPECT_FALSE(ScaleWith(R"(scaleX="0.8" scaleY="2" lines="0")", record));
    EXPECT_FLOAT_EQ(record.scaleX, 1.25f);
    EXPECT_FLOAT_EQ(record.scaleY, 2.0f);
    EXPECT_EQ(record.lines, 2);
    EXPECT_EQ(record.presetItemWidth, 87); // 1.25 x 70 = 87.5
    EXPECT_EQ(record.presetItemHeight, 160);

    // Preset factors and lines; absent attributes keep the record's values.
    record = ScaleFrom(1.0f, 1.5f, 4);
    EXPECT_TRUE(ScaleWith(R"(presetScaleX="2" presetScaleY="0.5" presetLines="3")", record));
    EXPECT_EQ(record.lines, 4);
    EXPECT_EQ(record.presetItemWidth, 140);
    EXPECT_EQ(record.presetItemHeight, 60);
    EXPECT_EQ(record.presetSmallHeight, 21);
    EXPECT_EQ(record.presetListHeight, 184);

    // Unit factors give the wrapper's default record.
    record = ScaleFrom(1.0f, 1.0f, 1);
    EXPECT_TRUE(ScaleWith("", record));
    EXPECT_EQ(record.presetItemWidth, kDefaultUIScaleRecord.presetItemWidth);
    EXPECT_EQ(record.presetListHeight, kDefaultUIScaleRecord.presetListHeight);

    // Factors from a file cannot overflow the sizes.
    record = ScaleFrom(1.0f, 1.0f, 1);
    EXPECT_TRUE(ScaleWith(R"(scaleX="1e300" scaleY="1e30" presetLines="2000000000")", record));
    EXPECT_EQ(record.presetItemWidth, INT32_MAX);
    EXPECT_EQ(record.presetListHeight, INT32_MAX);
}

TEST(LangXMLParser, InterfaceScalingWithoutDialog)
{
    const UIScaleRecord before = ScaleFrom(1.5f, 1.5f, 2);
    UIScaleRecord record = before;
    TableRef table(NewParser(R"(<Root><Lang name="en"/></Root>)")->AsMultiLingual());
    EXPECT_FALSE(table->GetUIScale(&record));
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_FALSE(table->GetUIScale(nullptr));
    TableRef empty((new LangXMLParser())->AsMultiLingual());
    EXPECT_FALSE(empty->GetUIScale(&record));
}

TEST(LangXMLParser, NumbersIgnoreTheProcessLocale)
{
    GermanLocale german;
    ASSERT_TRUE(german.Check());
    UIScaleRecord record = ScaleFrom(1.0f, 1.0f, 1);
    EXPECT_TRUE(ScaleWith(R"(scaleX="1.5" scaleY=" +1.25" presetScaleX="1,5")", record));
    EXPECT_FLOAT_EQ(record.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(record.scaleY, 1.25f);
    // "1,5" is the number 1 followed by other text, as in the "C" locale.
    EXPECT_EQ(record.presetItemWidth, 105);
}

TEST(LangXMLParser, InterfacesAndLifetime)
{
    const int32_t before = Common::LiveObjectCount();
    auto* parser = new LangXMLParser();
    EXPECT_EQ(Common::LiveObjectCount(), before + 1); // keeps the library loaded

    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(parser->AsParser()->QueryInterface(IID_IUnknown, nullptr), E_FAIL);
    EXPECT_EQ(parser->AsMultiLingual()->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(parser->AsParser()));
    EXPECT_EQ(parser->AsMultiLingual()->QueryInterface(IID_ILangXMLParser, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(parser->AsParser()));
    EXPECT_EQ(parser->AsParser()->QueryInterface(IID_IMultiLingual, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(parser->AsMultiLingual()));
    EXPECT_NE(static_cast<void*>(parser->AsMultiLingual()), static_cast<void*>(parser->AsParser()));
    EXPECT_EQ(parser->AsParser()->QueryInterface(IID_IMultiLingualFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // One count for both views: 1 + 3 from the successful queries.
    EXPECT_EQ(parser->AsMultiLingual()->AddRef(), 5u);
    for (uint32_t expected = 4; expected >= 1; --expected)
        EXPECT_EQ((expected % 2 ? static_cast<IUnknown*>(parser->AsParser()) : parser->AsMultiLingual())->Release(),
                  expected);
    EXPECT_EQ(parser->AsMultiLingual()->Release(), 0u);
    EXPECT_EQ(Common::LiveObjectCount(), before);
}

TEST(LangXMLParser, ParseAndLoad)
{
    corvane::testing::TempFolder folder{"modulon-test"};
    auto* parser = new LangXMLParser();
    TableRef table(parser->AsMultiLingual());
    EXPECT_FALSE(parser->Parse(nullptr));
    EXPECT_FALSE(parser->Parse(""));
    EXPECT_FALSE(parser->Parse("<Root><Lang name=\"en\"></Root>"));
    EXPECT_FALSE(parser->Load(nullptr));
    EXPECT_FALSE(parser->Load(CVUnicodeString((folder / "missing.xml").c_str()).CStr()));

    // A folder name outside ASCII travels as UTF-16 and back.
    const std::string path = folder.Write(
        "f\xC3\xBCr/Lang.xml", "\xEF\xBB\xBF<Root><Lang name=\"en\"><Effect name=\"E\" value=\"gr\xC3\xBC\xC3\x9F"
                               "e\"/></Lang></Root>\r\n");
    EXPECT_TRUE(parser->Load(CVUnicodeString(path.c_str()).CStr()));
    EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"gr\u00FC\u00DFe");

    // A folder or a FIFO in the file's place is refused without blocking.
    EXPECT_FALSE(parser->Load(CVUnicodeString(folder.path().c_str()).CStr()));
    const std::string fifo = folder / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(parser->Load(CVUnicodeString(fifo.c_str()).CStr()));
    EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"gr\u00FC\u00DFe"); // still the last table

    // Nor does one nested deep enough to overflow the parser's stack.
    std::string deep = "<Root><Lang name=\"en\"><Effect name=\"E\" value=\"x\"/>";
    for (int i = 0; i < 200000; ++i)
        deep += "<x>";
    for (int i = 0; i < 200000; ++i)
        deep += "</x>";
    deep += "</Lang></Root>";
    EXPECT_FALSE(parser->Load(CVUnicodeString(folder.Write("deep.xml", deep).c_str()).CStr()));
    EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"<none>");
    ASSERT_TRUE(parser->Load(CVUnicodeString(path.c_str()).CStr()));
    // Text handed over by an effect library is refused likewise, and adds
    // nothing to the table already loaded.
    EXPECT_FALSE(parser->Parse(deep.c_str()));
    EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"gr\u00FC\u00DFe");

    // A file that does not parse leaves nothing to answer from.
    const std::string broken = folder.Write("broken.xml", "<Root><Lang name=\"en\"><Effect name=\"E\" value=\"x\"/>");
    EXPECT_FALSE(parser->Load(CVUnicodeString(broken.c_str()).CStr()));
    EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"<none>");
}

TEST(LanguageFiles, FileNames)
{
    const struct {
        const char* family;
        const char* language;
        const char* expected;
    } cases[] = {
        {"Corvane Lettrix", nullptr, "CorvaneLettrixLang_en.xml"},
        {"Corvane Lettrix", "", "CorvaneLettrixLang_en.xml"},
        {" Corvane  Lettrix ", "de", "CorvaneLettrixLang_de.xml"},
        {nullptr, nullptr, "Lang_en.xml"},
        {"", "fr", "Lang_fr.xml"},
        // Names that would reach outside the folder find no file.
        {"../Corvane", "en", ""},
        {"Corvane/Lettrix", "en", ""},
        {"Corvane\\Lettrix", "en", ""},
        {"Corvane", "../../etc/passwd", ""},
        {"Corvane", "de/x", ""},
        {"Corvane", "..", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(LanguageFileName(c.family, c.language).CStr(), c.expected)
            << (c.family ? c.family : "(null)") << " / " << (c.language ? c.language : "(null)");
}

class FakeLocator final : public LanguageFileLocator {
public:
    CVUnicodeString libraryFolder;
    CVUnicodeString installFolder;
    std::vector<std::string> asked;

    CVUnicodeString LoadedLibraryFolder(const CVString& family) override
    {
        asked.push_back(std::string("library:") + family.CStr());
        return libraryFolder;
    }
    CVUnicodeString FamilyInstallFolder(const CVString& family) override
    {
        asked.push_back(std::string("install:") + family.CStr());
        return installFolder;
    }
};

std::string LangFile(const char* text)
{
    return std::string("<Root><Lang name=\"en\"><Effect name=\"E\" value=\"") + text + "\"/></Lang></Root>";
}

TEST(LanguageFiles, SearchOrder)
{
    corvane::testing::TempFolder folder{"modulon-test"};
    const CVUnicodeString libraryFolder((folder / "lib").c_str());
    const CVUnicodeString installFolder((folder / "install/").c_str()); // a trailing separator is kept once
    const auto create = [&](FakeLocator& locator) {
        return std::make_unique<TableRef>(CreateLanguageTable("Corvane Lettrix", nullptr, locator));
    };

    FakeLocator nowhere;
    nowhere.libraryFolder = libraryFolder;
    nowhere.installFolder = installFolder;
    auto empty = create(nowhere);
    ASSERT_NE(empty->table, nullptr);
    EXPECT_EQ(EffectText(empty->table, "en", kLangTextEffect, "E"), u"<none>");
    // The family name reaches the locator as given, blanks kept.
    EXPECT_EQ(nowhere.asked, (std::vector<std::string>{"library:Corvane Lettrix", "install:Corvane Lettrix"}));

    folder.Write("install/CorvaneLettrixLang_en.xml", LangFile("from install"));
    FakeLocator locator;
    locator.libraryFolder = libraryFolder;
    locator.installFolder = installFolder;
    EXPECT_EQ(EffectText(create(locator)->table, "en", kLangTextEffect, "E"), u"from install");

    folder.Write("lib/CorvaneLettrixLang_en.xml", LangFile("from library"));
    locator.asked.clear();
    EXPECT_EQ(EffectText(create(locator)->table, "en", kLangTextEffect, "E"), u"from library");
    EXPECT_EQ(locator.asked, std::vector<std::string>{"library:Corvane Lettrix"});

    // No loaded library: the install folder, never the root of the file system.
    locator.libraryFolder = CVUnicodeString();
    EXPECT_EQ(EffectText(create(locator)->table, "en", kLangTextEffect, "E"), u"from install");
}

TEST(LanguageFiles, NamesCannotLeaveTheFolder)
{
    corvane::testing::TempFolder folder{"modulon-test"};
    folder.Write("CorvaneLang_en.xml", LangFile("outside"));
    folder.Write("lib/x/CorvaneLang_en.xml", LangFile("inside"));
    FakeLocator locator;
    locator.libraryFolder = CVUnicodeString((folder / "lib/x").c_str());
    TableRef escaped(CreateLanguageTable("../../Corvane", nullptr, locator));
    ASSERT_NE(escaped.table, nullptr);
    EXPECT_EQ(EffectText(escaped.table, "en", kLangTextEffect, "E"), u"<none>");
    EXPECT_TRUE(locator.asked.empty());
    TableRef plain(CreateLanguageTable("Corvane", "en", locator));
    EXPECT_EQ(EffectText(plain.table, "en", kLangTextEffect, "E"), u"inside");
}

} // namespace

namespace {

const corvane::testing::XmlFrame kLanguageFrame{"<Root><Lang name=\"en\"><Effect name=\"E\" value=\"x\">", 3,
                                                "<Param name=\"p\" value=\"v\">", "</Param>",
                                                "</Effect></Lang></Root>"};

} // namespace

// Both ways into a table, on a thread with a host's small stack: a text
// nested past the limit, by whatever construct, is refused without a crash;
// one nested up to it is read.
TEST(LangXMLParser, HostileNestingIsRefusedOnASmallStack)
{
    corvane::testing::TempFolder folder{"modulon-test"};
    const std::string path = folder / "hostile.xml";
    for (const corvane::testing::HostileXmlCase& c : corvane::testing::HostileXmlCases(kLanguageFrame)) {
        corvane::testing::WriteFile(path, c.text);
        const bool read = c.depth <= corvane::testing::kXmlDepthLimit;
        const bool framed = c.text.find("<Effect name=\"E\"") != std::string::npos;
        corvane::testing::RunOnSmallStack([&] {
            auto* parser = new LangXMLParser();
            TableRef table(parser->AsMultiLingual());
            EXPECT_EQ(parser->Parse(c.text.c_str()), read) << c.name;
            EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), read && framed ? u"x" : u"<none>") << c.name;
            EXPECT_EQ(parser->Load(CVUnicodeString(path.c_str()).CStr()), read) << c.name;
            EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), read && framed ? u"x" : u"<none>") << c.name;
        });
    }
    // Wide and long files are refused as well.
    std::string wide = "<Root><Lang name=\"en\"><Effect name=\"E\" value=\"x\"";
    for (int i = 0; i < 65; ++i)
        wide += " a" + std::to_string(i) + "=\"\"";
    wide += "/></Lang></Root>";
    std::string longFile = "<Root><Lang name=\"en\"><Effect name=\"E\" value=\"x\"/>";
    for (size_t i = 0; i < Common::kLanguageXml.limits.maxNodes; ++i)
        longFile += "<i/>";
    longFile += "</Lang></Root>";
    for (const std::string& text : {wide, longFile}) {
        auto* parser = new LangXMLParser();
        TableRef table(parser->AsMultiLingual());
        EXPECT_FALSE(parser->Parse(text.c_str()));
        EXPECT_FALSE(parser->Load(CVUnicodeString(folder.Write("big.xml", text).c_str()).CStr()));
        EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "E"), u"<none>");
    }
}

// Language files are UTF-8 whatever they declare; a numeric character
// reference reads as its character, and one that names no character as
// U+FFFD.
TEST(LangXMLParser, CharacterReferencesReadAsTheirCharacters)
{
    for (const std::string declaration :
         {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
        auto* parser = new LangXMLParser();
        TableRef table(parser->AsMultiLingual());
        ASSERT_TRUE(parser->Parse((declaration + "<Root><Lang name=\"en\"><Effect name=\"Caf&#233;\" "
                                                 "value=\"caf&#233; &#x20AC; &#xD800;\"/></Lang></Root>")
                                      .c_str()));
        EXPECT_EQ(EffectText(table.table, "en", kLangTextEffect, "Caf\xC3\xA9"), u"caf\u00E9 \u20AC \uFFFD")
            << declaration;
    }
}
