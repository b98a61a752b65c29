#include "modulon/LangXMLParser.h"

#include "common/Paths.h"
#include "common/XmlFile.h"

#include "platform/diag/Boundary.h"
#include "platform/files/RegularFile.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace corvane::modulon {

namespace {

constexpr uint32_t kLargestTextSize = 0x7FFFFFFFu;

// Same length and the same bytes ignoring ASCII case.
bool EqualsNoCase(const char* a, const char* b) noexcept
{
    const size_t length = std::strlen(a);
    if (std::strlen(b) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The first child element of that name whose attribute equals the value
// (ignoring ASCII case); null when the parent is missing or none matches.
const TiXmlElement* FindChildByAttribute(const TiXmlElement* parent, const char* element, const char* attribute,
                                         const char* value) noexcept
{
    if (parent == nullptr || value == nullptr)
        return nullptr;
    for (const TiXmlElement* child = parent->FirstChildElement(element); child != nullptr;
         child = child->NextSiblingElement(element)) {
        const char* text = child->Attribute(attribute);
        if (text != nullptr && EqualsNoCase(text, value))
            return child;
    }
    return nullptr;
}

const TiXmlElement* RootElement(const TiXmlDocument* document) noexcept
{
    return document != nullptr ? document->FirstChildElement("Root") : nullptr;
}

// The first "Lang" marked force="yes", whatever was asked for.
const TiXmlElement* ForcedLanguageElement(const TiXmlDocument* document) noexcept
{
    return FindChildByAttribute(RootElement(document), "Lang", "force", "yes");
}

const TiXmlElement* LanguageElement(const TiXmlDocument* document, const char* language) noexcept
{
    if (const TiXmlElement* forced = ForcedLanguageElement(document))
        return forced;
    return FindChildByAttribute(RootElement(document), "Lang", "name", language);
}

const char* SectionElementName(uint32_t section) noexcept
{
    switch (section) {
    case kLangSectionCustomUI: return "CustomUI";
    case kLangSectionInfoDialog: return "InfoDialog";
    case kLangSectionUpdateDialog: return "UpdateDialog";
    case kLangSectionCommonDialogItems: return "CommonDialogItems";
    case kLangSectionToolTips: return "ToolTips";
    case kLangSectionOpenGLDetailsDialog: return "OpenGLDetailsDialog";
    default: return nullptr;
    }
}

// The element's "value" as UTF-16 through the buffer protocol.
uint32_t AnswerValue(const TiXmlElement* element, char16_t* destination, uint32_t size) noexcept
{
    if (element == nullptr)
        return 0;
    CVUnicodeString text;
    text.AssignUtf8(element->Attribute("value"));
    return CopyLanguageText(text, destination, size);
}

// (int) of a product, saturated: the factors come from a file and from the
// caller, and a cast of a value outside int's range is undefined.
int32_t TruncateToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Attribute numbers are read as the C library's "%lf" and "%d" read them in
// the "C" locale (leading blanks and one "+" skipped, the longest number at
// the start taken), whatever locale the host process set.
const char* SkipNumberPrefix(const char* text) noexcept
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    if (*text == '+' && text[1] != '-')
        ++text;
    return text;
}

std::optional<double> ParseLeadingDouble(const char* text) noexcept
{
    text = SkipNumberPrefix(text);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
    if (error != std::errc{} || end == text)
        return std::nullopt;
    return value;
}

std::optional<int32_t> ParseLeadingInt32(const char* text) noexcept
{
    text = SkipNumberPrefix(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
    if (error != std::errc{} || end == text)
        return std::nullopt;
    return value;
}

// A factor of at least 1 as a float; one beyond float's range is held at
// its largest value rather than converted out of range.
float NarrowToFloat(double value) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(value > largest ? largest : value);
}

void ReadDoubleAttribute(const TiXmlElement* element, const char* name, double& value) noexcept
{
    if (const char* text = element->Attribute(name)) {
        if (const auto parsed = ParseLeadingDouble(text))
            value = *parsed;
    }
}

void ReadIntAttribute(const TiXmlElement* element, const char* name, int32_t& value) noexcept
{
    if (const char* text = element->Attribute(name)) {
        if (const auto parsed = ParseLeadingInt32(text))
            value = *parsed;
    }
}

bool HasPathParts(const char* name) noexcept
{
    return name != nullptr && (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
                               std::strstr(name, "..") != nullptr);
}

} // namespace

uint32_t CopyLanguageText(const CVUnicodeString& text, char16_t* destination, uint32_t size) noexcept
{
    const uint64_t length = static_cast<uint64_t>(text.Length());
    if (size == 0)
        return length + 1 > kLargestTextSize ? kLargestTextSize : static_cast<uint32_t>(length + 1);
    if (destination == nullptr || size > kLargestTextSize)
        return 0;
    destination[0] = u'\0';
    const uint64_t count = length < size - 1u ? length : size - 1u;
    if (count != 0)
        std::memcpy(destination, text.Data(), count * sizeof(char16_t));
    destination[count] = u'\0';
    return static_cast<uint32_t>(count);
}

LangXMLParser::LangXMLParser() : document(std::make_unique<TiXmlDocument>()) {}

LangXMLParser::~LangXMLParser() = default;

HRESULT LangXMLParser::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_FAIL;
    if (iid == IID_IUnknown || iid == IID_ILangXMLParser) {
        *object = AsParser();
    } else if (iid == IID_IMultiLingual) {
        *object = AsMultiLingual();
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t LangXMLParser::AddRef() { return static_cast<uint32_t>(refCount.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32_t LangXMLParser::Release()
{
    const int32_t count = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(count);
}

bool LangXMLParser::Parse(const char* xml)
{
    if (xml == nullptr)
        return false;
    // A text past the limits of a language file is refused before it
    // touches the table; one that does not parse leaves none.
    auto parsed = std::make_unique<TiXmlDocument>();
    const Common::XmlStatus status = Common::ParseXmlText(*parsed, xml, Common::kLanguageXml);
    if (Common::IsOverLimit(status))
        return false;
    document = std::move(parsed);
    return status == Common::XmlStatus::kParsed;
}

bool LangXMLParser::Load(const char16_t* path)
{
    if (path == nullptr || *path == u'\0')
        return false;
    const CVString narrow(path);
    // Opened without blocking and read only when it is a regular file of a
    // sane size, so a FIFO or a folder in the file's place cannot hang or
    // confuse the host.
    std::string text;
    using corvane::files::ReadStatus;
    const ReadStatus status =
        corvane::files::ReadRegularFile(narrow.CStr(), Common::kLanguageXml.limits.maxBytes, text);
    if (status == ReadStatus::kCannotOpen || status == ReadStatus::kNotRegularFile)
        return false;
    // A file that is too large, nests too deep or does not parse leaves an
    // empty document: what a failed parse left behind is no table.
    if (status != ReadStatus::kRead) {
        if (status == ReadStatus::kTooLarge)
            Common::ReportXmlRefusal(Common::kLanguageXml, narrow.CStr(), Common::XmlStatus::kTooLarge);
        document->Clear();
        return false;
    }
    return Common::ParseXmlText(*document, text, Common::kLanguageXml) == Common::XmlStatus::kParsed;
}

uint32_t LangXMLParser::GetEffectText(const char* language, int32_t kind, const char* effectName, const char* name,
                                      const char* subName, char16_t* destination, uint32_t size)
{
    try {
        const TiXmlElement* effect =
            FindChildByAttribute(LanguageElement(document.get(), language), "Effect", "name", effectName);
        if (effect == nullptr)
            return 0;
        const TiXmlElement* found = nullptr;
        switch (kind) {
        case kLangTextEffect: found = effect; break;
        case kLangTextParam: {
            const TiXmlElement* param = FindChildByAttribute(effect, "Param", "name", name);
            // An empty second name is taken as none: it would otherwise look
            // for an item named "" and answer nothing for the parameter.
            if (subName != nullptr && *subName != '\0') {
                found = FindChildByAttribute(param, "Item", "name", subName);
                if (found == nullptr)
                    found = FindChildByAttribute(effect, "Param", "name", subName);
            } else {
                found = param;
            }
            break;
        }
        case kLangTextPreset: found = FindChildByAttribute(effect, "Preset", "name", name); break;
        case kLangTextToolTip: found = FindChildByAttribute(effect, "ToolTip", "name", name); break;
        default: return 0;
        }
        return AnswerValue(found, destination, size);
    } catch (...) {
        corvane::diag::ReportCurrentException("LangXMLParser::GetEffectText");
        return 0;
    }
}

uint32_t LangXMLParser::GetDialogText(const char* language, uint32_t section, const char* item, char16_t* destination,
                                      uint32_t size)
{
    if (language == nullptr || item == nullptr)
        return 0;
    const char* sectionName = SectionElementName(section);
    if (sectionName == nullptr)
        return 0;
    try {
        const TiXmlElement* lang = LanguageElement(document.get(), language);
        const TiXmlElement* common = lang != nullptr ? lang->FirstChildElement("Common") : nullptr;
        const TiXmlElement* part = common != nullptr ? common->FirstChildElement(sectionName) : nullptr;
        return AnswerValue(FindChildByAttribute(part, "Item", "name", item), destination, size);
    } catch (...) {
        corvane::diag::ReportCurrentException("LangXMLParser::GetDialogText");
        return 0;
    }
}

const char* LangXMLParser::GetForcedLanguage()
{
    const TiXmlElement* forced = ForcedLanguageElement(document.get());
    return forced != nullptr ? forced->Attribute("name") : nullptr;
}

bool LangXMLParser::GetUIScale(UIScaleRecord* scale)
{
    const TiXmlElement* root = RootElement(document.get());
    const TiXmlElement* dialog = root != nullptr ? root->FirstChildElement("UIDialog") : nullptr;
    if (scale == nullptr || dialog == nullptr)
        return false;

    double sx = scale->scaleX;
    double sy = scale->scaleY;
    int32_t lines = scale->lines;
    double psx = 1.0;
    double psy = 1.0;
    int32_t plines = 2;
    ReadDoubleAttribute(dialog, "scaleX", sx);
    ReadDoubleAttribute(dialog, "scaleY", sy);
    ReadIntAttribute(dialog, "lines", lines);
    ReadDoubleAttribute(dialog, "presetScaleX", psx);
    ReadDoubleAttribute(dialog, "presetScaleY", psy);
    ReadIntAttribute(dialog, "presetLines", plines);

    if (sx >= 1.0)
        scale->scaleX = NarrowToFloat(sx);
    if (sy >= 1.0)
        scale->scaleY = NarrowToFloat(sy);
    if (lines >= 1)
        scale->lines = lines;

    scale->presetItemWidth = TruncateToInt(static_cast<double>(scale->scaleX) * psx * 70.0);
    scale->presetItemHeight = TruncateToInt(static_cast<double>(scale->scaleY) * psy * 80.0);
    scale->presetSmallHeight = TruncateToInt(static_cast<double>(scale->scaleY) * psy * 28.0);
    scale->presetListHeight = TruncateToInt(static_cast<double>(scale->presetItemHeight) * plines + 4.0);
    return sx >= 1.0 && sy >= 1.0 && lines >= 1;
}

CVString LanguageFileName(const char* familyName, const char* language) noexcept
{
    if (HasPathParts(familyName) || HasPathParts(language))
        return {};
    CVString name = CVString(familyName).Replace(" ", "");
    name.Append("Lang_");
    name.Append(language != nullptr && *language != '\0' ? language : "en");
    name.Append(".xml");
    return name;
}

IMultiLingual* CreateLanguageTable(const char* familyName, const char* language, LanguageFileLocator& locator) noexcept
{
    auto* table = new (std::nothrow) LangXMLParser();
    if (table == nullptr)
        return nullptr;
    const CVString fileName = LanguageFileName(familyName, language);
    if (fileName.IsEmpty())
        return table->AsMultiLingual();
    const CVUnicodeString wideName = fileName.ToWide();
    const CVString family(familyName);

    // A folder that is not known is not tried: joined to nothing, the file
    // name would be looked for at the root of the file system.
    const CVUnicodeString libraryFolder = locator.LoadedLibraryFolder(family);
    if (!libraryFolder.IsEmpty() && table->Load(JoinPath(libraryFolder, wideName, PathSeparatorW()).CStr()))
        return table->AsMultiLingual();
    const CVUnicodeString installFolder = locator.FamilyInstallFolder(family);
    if (!installFolder.IsEmpty())
        table->Load(JoinPath(installFolder, wideName, PathSeparatorW()).CStr());
    return table->AsMultiLingual();
}

} // namespace corvane::modulon
