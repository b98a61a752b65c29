#include "modulon/outward/PresetSaver.h"

#include "common/CLocale.h"
#include "platform/text/Utf.h"
#include "common/XmlFile.h"

#include "platform/diag/Boundary.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace corvane::modulon {
namespace {

constexpr const char* kTemplate =
    "<?xml version=\"1.0\"  standalone='no' >\n<!-- Effect's Preset File -->\n<preset>\n</preset>";
constexpr const char* kSaveErrorCaption = "Preset save error";
constexpr const char* kSaveErrorText = "Sorry, can't save preset.\nPossible reason: access denied or disk is full.";
constexpr const char* kLoadErrorCaption = "Preset load error";
constexpr const char* kLoadErrorText =
    "Sorry, can't open the preset specified.\nPossible reason: access denied or file is corrupted.";

std::string PresetText(const char (&text)[kPresetTextSize])
{
    return std::string(text, strnlen(text, kPresetTextSize));
}

void CopyPresetText(char (&out)[kPresetTextSize], const char* text)
{
    const size_t length = text ? strnlen(text, kPresetTextSize - 1) : 0;
    std::memcpy(out, text ? text : "", length);
    out[length] = '\0';
}

std::string FormatFloat(float value)
{
    char buffer[64];
    // "%g" (six significant digits) has no locale-free form of its own; the
    // scope keeps the decimal point a point whatever the host set.
    const Common::ScopedCLocale cLocale;
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

std::string FormatInt(int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

const char* SkipBlanks(const char* text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+' && (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == '.'))
        ++text;
    return text;
}

// "%d": false (value unchanged) when no number starts the text.
bool ParseInt(const char* text, int32_t& value)
{
    if (!text)
        return false;
    const char* start = SkipBlanks(text);
    int64_t number = 0;
    const auto result = std::from_chars(start, start + std::strlen(start), number);
    if (result.ec == std::errc::invalid_argument)
        return false;
    if (result.ec == std::errc::result_out_of_range)
        number = *start == '-' ? INT32_MIN : INT32_MAX;
    value = static_cast<int32_t>(number);
    return true;
}

// "%lf" narrowed to float; a missing or unreadable value reads as 0.
float ParseFloat(const char* text)
{
    if (!text)
        return 0.0f;
    const char* start = SkipBlanks(text);
    double number = 0;
    const auto result = std::from_chars(start, start + std::strlen(start), number);
    return result.ec == std::errc() ? static_cast<float>(number) : 0.0f;
}

int32_t IntAttribute(const TiXmlElement& element, const char* name)
{
    int32_t value = 0;
    ParseInt(element.Attribute(name), value);
    return value;
}

// The parameter's element, or false for a type the file cannot hold.
bool MakeParameterElement(const PresetParameter& parameter, TiXmlElement& element)
{
    const ParamValue& value = parameter.value;
    element.SetAttribute("type", FormatInt(static_cast<int32_t>(parameter.type)).c_str());
    switch (parameter.type) {
    case ParamType::Point:
        element.SetAttribute("x", FormatFloat(value.point.x).c_str());
        element.SetAttribute("y", FormatFloat(value.point.y).c_str());
        return true;
    case ParamType::ChoiceLegacy:
    case ParamType::Choice: element.SetAttribute("value", FormatInt(value.choice).c_str()); return true;
    case ParamType::Number: element.SetAttribute("value", FormatFloat(value.number).c_str()); return true;
    case ParamType::Colour:
        element.SetAttribute("value", FormatInt(static_cast<int32_t>(value.colour)).c_str());
        return true;
    case ParamType::Boolean: element.SetAttribute("value", value.boolean ? "1" : "0"); return true;
    case ParamType::Group:
    case ParamType::Button: return true;
    default: return false;
    }
}

bool ReadParameterValue(const TiXmlElement& element, int32_t type, ParamValue& value)
{
    std::memset(&value, 0, sizeof value);
    switch (static_cast<ParamType>(type)) {
    case ParamType::Point:
        value.point.x = ParseFloat(element.Attribute("x"));
        value.point.y = ParseFloat(element.Attribute("y"));
        return true;
    case ParamType::ChoiceLegacy:
    case ParamType::Choice: value.choice = IntAttribute(element, "value"); return true;
    case ParamType::Number: value.number = ParseFloat(element.Attribute("value")); return true;
    case ParamType::Colour: value.colour = static_cast<uint32_t>(IntAttribute(element, "value")); return true;
    case ParamType::Boolean: value.boolean = IntAttribute(element, "value") != 0 ? 1 : 0; return true;
    case ParamType::Group:
    case ParamType::Button: return true;
    default: return false;
    }
}

// The permission bits a newly created file gets from this process.
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

// Where the bytes of path really go: a symbolic link's target.
std::string WriteTarget(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return path;
}

} // namespace

bool WritePresetFile(const std::string& path, const EffectPreset& preset)
{
    try {
        TiXmlDocument document;
        document.Parse(kTemplate);
        TiXmlElement* root = document.FirstChildElement("preset");
        if (!root)
            return false;
        TiXmlElement effect("effect");
        effect.SetAttribute("Name", PresetText(preset.name).c_str());
        effect.SetAttribute("LibraryName", PresetText(preset.libraryName).c_str());
        effect.SetAttribute("EffectName", PresetText(preset.effectName).c_str());
        effect.SetAttribute("keyframed", preset.keyframed ? "1" : "0");
        for (const PresetParameter* parameter = preset.parameters.first; parameter != preset.parameters.last;
             ++parameter) {
            TiXmlElement element("parameter");
            if (!MakeParameterElement(*parameter, element))
                break;
            effect.InsertEndChild(element);
        }
        root->InsertEndChild(effect);

        const std::string target = WriteTarget(path);
        std::string temporary = target + ".XXXXXX";
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0)
            return false;
        struct stat existing {};
        ::fchmod(fd, ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode());
        FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        bool written = document.SaveFile(file);
        written = std::fflush(file) == 0 && written;
        written = ::fsync(::fileno(file)) == 0 && written;
        written = std::fclose(file) == 0 && written;
        if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    } catch (...) {
        corvane::diag::ReportCurrentException("WritePresetFile");
        return false;
    }
}

bool ReadPresetFile(const std::string& path, EffectPreset& preset)
{
    try {
        TiXmlDocument document;
        if (Common::LoadXmlFile(document, path.c_str(), Common::kPresetXml) != Common::XmlStatus::kParsed)
            return false;
        const TiXmlElement* root = document.FirstChildElement("preset");
        const TiXmlElement* effect = root ? root->FirstChildElement("effect") : nullptr;
        if (!effect)
            return false;

        preset.keyframed = 0;
        preset.name[0] = preset.libraryName[0] = preset.effectName[0] = '\0';
        ClearPresetParameters(preset.parameters);
        if (const char* text = effect->Attribute("Name"))
            CopyPresetText(preset.name, text);
        if (const char* text = effect->Attribute("LibraryName"))
            CopyPresetText(preset.libraryName, text);
        if (const char* text = effect->Attribute("EffectName"))
            CopyPresetText(preset.effectName, text);

        int32_t type = 0; // an element without "type" keeps the one before it
        for (const TiXmlElement* element = effect->FirstChildElement("parameter"); element;
             element = element->NextSiblingElement("parameter")) {
            ParseInt(element->Attribute("type"), type);
            PresetParameter parameter{};
            if (!ReadParameterValue(*element, type, parameter.value))
                return false;
            parameter.type = static_cast<ParamType>(type);
            if (PresetParameterCount(preset.parameters) < kMaxPresetParameters &&
                !AppendPresetParameter(preset.parameters, parameter))
                return false;
        }
        return PresetParameterCount(preset.parameters) > 0;
    } catch (...) {
        corvane::diag::ReportCurrentException("ReadPresetFile");
        return false;
    }
}

bool CheckPreset(IModulon3* manager, const char* libraryName, int32_t effectIndex, const EffectPreset& preset)
{
    IVideoEffect* effect = manager->CreateEffect(libraryName, effectIndex);
    if (!effect)
        return false;
    const char* effectName = effect->GetName();
    bool fits = PresetText(preset.libraryName) == (libraryName ? libraryName : "") &&
                PresetText(preset.effectName) == (effectName ? effectName : "");
    const size_t count = PresetParameterCount(preset.parameters);
    for (uint32_t index = 0; fits; ++index) {
        EffectParameterInfo info;
        std::memset(&info, 0, sizeof info);
        if (!effect->GetParameterInfo(index, &info))
            break;
        fits = index < count && preset.parameters.first[index].type == info.type;
    }
    effect->Release();
    return fits;
}

bool IsLosslessPath(const std::string& path)
{
    const size_t units = Common::Utf8ToUtf16(path.data(), path.size(), nullptr);
    std::u16string wide(units, u'\0');
    Common::Utf8ToUtf16(path.data(), path.size(), wide.data());
    const size_t bytes = Common::Utf16ToUtf8(wide.data(), wide.size(), nullptr);
    std::string back(bytes, '\0');
    Common::Utf16ToUtf8(wide.data(), wide.size(), back.data());
    return back == path;
}

CPresetSaver::CPresetSaver(IModulon3* manager, const char* libraryName, int32_t effectIndex,
                           std::shared_ptr<corvane::dialogs::DialogStep> dialogs)
    : manager(manager), libraryName(libraryName ? libraryName : ""), effectIndex(effectIndex),
      dialogs(std::move(dialogs))
{
    if (this->manager)
        this->manager->AddRef();
}

CPresetSaver::~CPresetSaver()
{
    if (manager)
        manager->Release();
}

HRESULT CPresetSaver::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return E_FAIL;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPresetSaver2) {
        *object = static_cast<IPresetSaver2*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t CPresetSaver::AddRef() { return static_cast<uint32_t>(refCount.fetch_add(1) + 1); }

uint32_t CPresetSaver::Release()
{
    const int32_t count = refCount.fetch_sub(1) - 1;
    if (count == 0) {
        DeletingDestructor(1);
        return 0;
    }
    return static_cast<uint32_t>(count);
}

void CPresetSaver::DeletingDestructor(uint32_t flags)
{
    if (flags & 1)
        delete this;
    else
        this->~CPresetSaver();
}

corvane::dialogs::FileDialogRequest CPresetSaver::MakeRequest(const char* title, void* ownerWindow) const
{
    corvane::dialogs::FileDialogRequest request;
    request.title = title;
    request.filterName = "Preset Files (*.cveffect)";
    request.filterPattern = "*.cveffect";
    request.defaultExtension = "cveffect";
    request.ownerWindow = ownerWindow;
    return request;
}

void CPresetSaver::StampNames(EffectPreset& preset)
{
    IVideoEffect* effect = manager ? manager->CreateEffect(libraryName.c_str(), effectIndex) : nullptr;
    if (!effect)
        return;
    CopyPresetText(preset.libraryName, libraryName.c_str());
    CopyPresetText(preset.effectName, effect->GetName());
    effect->Release();
}

int32_t CPresetSaver::Fail(const char* caption, const char* text)
{
    if (dialogs)
        dialogs->ShowMessage(caption, text, corvane::dialogs::MessageIcon::Warning);
    return kPresetFailed;
}

int32_t CPresetSaver::SavePreset(void* ownerWindow, EffectPreset* preset)
{
    try {
        if (!preset || !dialogs)
            return Fail(kSaveErrorCaption, kSaveErrorText);
        std::string path;
        if (dialogs->SaveFile(MakeRequest("Save Preset", ownerWindow), path) != corvane::dialogs::DialogOutcome::Chosen)
            return kPresetDone;
        if (path.empty())
            return Fail(kSaveErrorCaption, kSaveErrorText);
        StampNames(*preset);
        if (!IsLosslessPath(path) || !WritePresetFile(path, *preset))
            return Fail(kSaveErrorCaption, kSaveErrorText);
        return kPresetDone;
    } catch (...) {
        corvane::diag::ReportCurrentException("CPresetSaver::SavePreset");
        return Fail(kSaveErrorCaption, kSaveErrorText);
    }
}

int32_t CPresetSaver::LoadPreset(void* ownerWindow, EffectPreset* preset)
{
    try {
        if (!preset || !dialogs)
            return Fail(kLoadErrorCaption, kLoadErrorText);
        std::string path;
        if (dialogs->OpenFile(MakeRequest("Load Preset", ownerWindow), path) != corvane::dialogs::DialogOutcome::Chosen)
            return kPresetDone;
        if (path.empty())
            return Fail(kLoadErrorCaption, kLoadErrorText);
        StampNames(*preset);
        if (!IsLosslessPath(path) || !ReadPresetFile(path, *preset) ||
            !CheckPreset(manager, libraryName.c_str(), effectIndex, *preset))
            return Fail(kLoadErrorCaption, kLoadErrorText);
        return kPresetDone;
    } catch (...) {
        corvane::diag::ReportCurrentException("CPresetSaver::LoadPreset");
        return Fail(kLoadErrorCaption, kLoadErrorText);
    }
}

} // namespace corvane::modulon
