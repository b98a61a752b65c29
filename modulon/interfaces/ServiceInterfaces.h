// The manager's service interfaces besides IModulon3: host information,
// product queries, the desktop program's version, update checks, the custom-UI
// wrapper, presets, language tables and usage statistics. The manager object
// answers most of them through QueryInterface; the others are objects that
// IModulon3 creates. Window handles of the Windows form are void* here.
#pragma once

#include "ComTypes.h"
#include "EffectInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// {2921A27E-219C-4D7E-8D8E-03D604D4E1E3}
inline constexpr GUID IID_IGetHostInfo = {0x2921A27E, 0x219C, 0x4D7E, {0x8D, 0x8E, 0x03, 0xD6, 0x04, 0xD4, 0xE1, 0xE3}};
// {61C6C01F-2212-4045-B17A-83F807E792E9}
inline constexpr GUID IID_IProductNameQuery = {
    0x61C6C01F, 0x2212, 0x4045, {0xB1, 0x7A, 0x83, 0xF8, 0x07, 0xE7, 0x92, 0xE9}};
// {01B805D7-3F11-4B00-98CC-E5E683884F6D}
inline constexpr GUID IID_IProductNameQuery2 = {
    0x01B805D7, 0x3F11, 0x4B00, {0x98, 0xCC, 0xE5, 0xE6, 0x83, 0x88, 0x4F, 0x6D}};
// {15A8680D-6399-465A-8408-A248AEB1BB1B}
inline constexpr GUID IID_IProductNameQuery3 = {
    0x15A8680D, 0x6399, 0x465A, {0x84, 0x08, 0xA2, 0x48, 0xAE, 0xB1, 0xBB, 0x1B}};
// {EA0A2401-7FCD-4DA4-B24B-3531CEA6F325}
inline constexpr GUID IID_IStowdeckVersionQuery = {
    0xEA0A2401, 0x7FCD, 0x4DA4, {0xB2, 0x4B, 0x35, 0x31, 0xCE, 0xA6, 0xF3, 0x25}};
// {C5E97D36-E78F-4C24-AE6E-D8D49D7817DF}
inline constexpr GUID IID_IUpdateCheck = {0xC5E97D36, 0xE78F, 0x4C24, {0xAE, 0x6E, 0xD8, 0xD4, 0x9D, 0x78, 0x17, 0xDF}};
// {FC6D7F4B-910E-4021-9AEF-E86A8BF3B5A3}
inline constexpr GUID IID_IEffectCustomUI2 = {
    0xFC6D7F4B, 0x910E, 0x4021, {0x9A, 0xEF, 0xE8, 0x6A, 0x8B, 0xF3, 0xB5, 0xA3}};
// {44CD1462-6E3D-438E-9B72-8C533AA8FD8C}
inline constexpr GUID IID_IPresetSaver2 = {
    0x44CD1462, 0x6E3D, 0x438E, {0x9B, 0x72, 0x8C, 0x53, 0x3A, 0xA8, 0xFD, 0x8C}};
// {9898B456-01D6-4E87-9CA9-3A485DF9887E}
inline constexpr GUID IID_ILangXMLParser = {
    0x9898B456, 0x01D6, 0x4E87, {0x9C, 0xA9, 0x3A, 0x48, 0x5D, 0xF9, 0x88, 0x7E}};
// {F6E85D4E-DC38-476C-AC59-EB500BA93CDC}
inline constexpr GUID IID_IMultiLingual = {
    0xF6E85D4E, 0xDC38, 0x476C, {0xAC, 0x59, 0xEB, 0x50, 0x0B, 0xA9, 0x3C, 0xDC}};
// {70AB1658-7230-477F-8D80-BE58D87BCD3F}
inline constexpr GUID IID_IMultiLingualFactory = {
    0x70AB1658, 0x7230, 0x477F, {0x8D, 0x80, 0xBE, 0x58, 0xD8, 0x7B, 0xCD, 0x3F}};
// {1DB25C11-3CE1-4580-A8DA-469E816938B2}
inline constexpr GUID IID_ITelemetryCollection = {
    0x1DB25C11, 0x3CE1, 0x4580, {0xA8, 0xDA, 0x46, 0x9E, 0x81, 0x69, 0x38, 0xB2}};

// ---------------------------------------------------------------------------
// Host information

inline constexpr uint32_t kHostInfoSize = 56;

// What a host adapter tells the manager about the application it runs in.
// Packed to 4 bytes, so the pointers sit at offsets 4, 12 and 40. Callers
// asking for the record preset size 56, hostValueC..E to -1, the rest to 0.
#pragma pack(push, 4)
struct HostInfo {
    uint32_t size;             // at least kHostInfoSize, or the record is ignored
    const char* hostName;      // narrow host name, or null
    const char16_t* hostNameW; // UTF-16 host name, or null
    int32_t hostValueA;        // values of the host adapter, stored and
    int32_t hostValueB;        // handed back unchanged
    int32_t hostValueC;
    int32_t hostValueD;
    int32_t hostValueE;
    const char* hostText; // narrow text of the host adapter, or null
    uint64_t reserved;    // written as 0
};
#pragma pack(pop)
static_assert(sizeof(HostInfo) == kHostInfoSize);
static_assert(alignof(HostInfo) == 4);
static_assert(offsetof(HostInfo, size) == 0);
static_assert(offsetof(HostInfo, hostName) == 4);
static_assert(offsetof(HostInfo, hostNameW) == 12);
static_assert(offsetof(HostInfo, hostValueA) == 20);
static_assert(offsetof(HostInfo, hostValueB) == 24);
static_assert(offsetof(HostInfo, hostValueC) == 28);
static_assert(offsetof(HostInfo, hostValueD) == 32);
static_assert(offsetof(HostInfo, hostValueE) == 36);
static_assert(offsetof(HostInfo, hostText) == 40);
static_assert(offsetof(HostInfo, reserved) == 48);

struct IGetHostInfo : IUnknown {
    // 3: fills a record of size 56 or more with the stored host information
    // (pointers stay valid until the next SetHostInfo); always true.
    virtual bool GetHostInfo(HostInfo* info) = 0;

protected:
    ~IGetHostInfo() = default;
};

// ---------------------------------------------------------------------------
// Products and the desktop program

// Major, minor and build of a four-part version (its first, second and
// fourth parts), returned by value.
struct ProductVersion {
    int32_t major;
    int32_t minor;
    int32_t build;
};
static_assert(sizeof(ProductVersion) == 12);
static_assert(offsetof(ProductVersion, minor) == 4);
static_assert(offsetof(ProductVersion, build) == 8);

// Version, name and identifier of the installed product an effect belongs to.
// The name queries take the buffer size by pointer: when the text does not
// fit they answer false and store the size needed (length plus one).
struct IProductNameQuery : IUnknown {
    // 3: for an effect the manager created (registeredEffect is the pointer
    // IModulon3::CreateEffect returned); 0.0.0 when unknown.
    virtual ProductVersion GetEffectProductVersion(IVideoEffect* effect, IVideoEffect* registeredEffect) = 0;
    // 4
    virtual ProductVersion GetProductVersion(IVideoEffect* effect, const char* libraryName, int32_t effectIndex) = 0;

protected:
    ~IProductNameQuery() = default;
};

struct IProductNameQuery2 : IProductNameQuery {
    // 5
    virtual bool GetProductName(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                                uint32_t* bufferSize) = 0;

protected:
    ~IProductNameQuery2() = default;
};

struct IProductNameQuery3 : IProductNameQuery2 {
    // 6
    virtual bool GetProductId(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                              uint32_t* bufferSize) = 0;

protected:
    ~IProductNameQuery3() = default;
};

struct IStowdeckVersionQuery : IUnknown {
    // 3: the desktop program's version; 0.0.0 when it cannot be read.
    virtual ProductVersion GetStowdeckVersion() = 0;

protected:
    ~IStowdeckVersionQuery() = default;
};

struct IUpdateCheck : IUnknown {
    // 3: asks the desktop program to check a family's updates when the
    // family's reminder is due; true when the request was passed on.
    virtual bool CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName) = 0;

protected:
    ~IUpdateCheck() = default;
};

// ---------------------------------------------------------------------------
// Custom user interfaces

// Interface scaling record of the custom-UI libraries and the language tables.
// The first 21 bytes and auxScale belong to the custom-UI libraries.
struct UIScaleRecord {
    uint64_t uiData0;
    uint64_t uiData1;
    uint32_t uiData2;
    uint8_t uiFlag;
    uint8_t padding[3];
    float scaleX;
    float scaleY;
    int32_t lines;
    float auxScale;
    int32_t presetItemWidth;
    int32_t presetItemHeight;
    int32_t presetSmallHeight;
    int32_t presetListHeight;
};
static_assert(sizeof(UIScaleRecord) == 56);
static_assert(offsetof(UIScaleRecord, uiData1) == 8);
static_assert(offsetof(UIScaleRecord, uiData2) == 16);
static_assert(offsetof(UIScaleRecord, uiFlag) == 20);
static_assert(offsetof(UIScaleRecord, scaleX) == 24);
static_assert(offsetof(UIScaleRecord, scaleY) == 28);
static_assert(offsetof(UIScaleRecord, lines) == 32);
static_assert(offsetof(UIScaleRecord, auxScale) == 36);
static_assert(offsetof(UIScaleRecord, presetItemWidth) == 40);
static_assert(offsetof(UIScaleRecord, presetItemHeight) == 44);
static_assert(offsetof(UIScaleRecord, presetSmallHeight) == 48);
static_assert(offsetof(UIScaleRecord, presetListHeight) == 52);

// Unit scaling with two preset lines: what a wrapper without a custom UI
// answers (164 = 80 x 2 + 4).
inline constexpr UIScaleRecord kDefaultUIScaleRecord = {0, 0, 0, 0, {0, 0, 0}, 1.0f, 1.0f, 1, 1.0f, 70, 80, 28, 164};

// The custom user interface of one effect, created by IModulon3::CreateCustomUI.
// The meaning of the caller's values belongs to the custom-UI libraries; they
// are pointer-sized so either a handle or a number fits.
struct IEffectCustomUI2 : IUnknown {
    // 3: runs the interface on a copy of `scale`.
    virtual bool Invoke(intptr_t first, intptr_t second, const UIScaleRecord* scale) = 0;
    // 4: fills `scale` and answers it.
    virtual UIScaleRecord* GetUIScale(UIScaleRecord* scale, intptr_t first, intptr_t second) = 0;
    // 5: handed to the custom-UI object; its result comes back unchanged.
    virtual intptr_t Forward(intptr_t first, intptr_t second, intptr_t third) = 0;

protected:
    ~IEffectCustomUI2() = default;
};

// ---------------------------------------------------------------------------
// Presets

// One saved parameter: its value and type.
struct PresetParameter {
    ParamValue value;
    ParamType type;
};
static_assert(sizeof(PresetParameter) == 12);
static_assert(offsetof(PresetParameter, type) == 8);

// Growable array of preset parameters: first element, past the last, past the
// reserved storage. Caller and preset saver live in different libraries, so the
// storage always comes from the C heap (malloc/free) and changes only
// through the functions below; all three pointers are null when none is held.
struct PresetParameterArray {
    PresetParameter* first;
    PresetParameter* last;
    PresetParameter* storageEnd;
};
static_assert(sizeof(PresetParameterArray) == 24);

inline size_t PresetParameterCount(const PresetParameterArray& array)
{
    return static_cast<size_t>(array.last - array.first);
}

// Appends one parameter, growing the storage; false (array unchanged) when
// the storage cannot grow.
inline bool AppendPresetParameter(PresetParameterArray& array, const PresetParameter& parameter)
{
    if (array.last == array.storageEnd) {
        const size_t count = PresetParameterCount(array);
        const size_t capacity = static_cast<size_t>(array.storageEnd - array.first);
        if (capacity > SIZE_MAX / 2 / sizeof(PresetParameter))
            return false;
        const size_t grown = capacity != 0 ? capacity * 2 : 16;
        auto* storage = static_cast<PresetParameter*>(std::malloc(grown * sizeof(PresetParameter)));
        if (storage == nullptr)
            return false;
        if (count != 0)
            std::memcpy(storage, array.first, count * sizeof(PresetParameter));
        std::free(array.first);
        array.first = storage;
        array.last = array.first + count;
        array.storageEnd = array.first + grown;
    }
    *array.last++ = parameter;
    return true;
}

// Empties the array and keeps its storage.
inline void ClearPresetParameters(PresetParameterArray& array) { array.last = array.first; }

// Empties the array and gives its storage back.
inline void FreePresetParameters(PresetParameterArray& array)
{
    std::free(array.first);
    array = {};
}

inline constexpr size_t kPresetTextSize = 260;

// A preset as the caller owns it; the texts are NUL-terminated, at most 259
// characters. The caller frees `parameters` with FreePresetParameters.
struct EffectPreset {
    uint8_t keyframed; // byte flag; 0 after loading
    char name[kPresetTextSize];
    char libraryName[kPresetTextSize];
    char effectName[kPresetTextSize];
    uint8_t padding[3];
    PresetParameterArray parameters;
};
static_assert(sizeof(EffectPreset) == 808);
static_assert(offsetof(EffectPreset, keyframed) == 0);
static_assert(offsetof(EffectPreset, name) == 1);
static_assert(offsetof(EffectPreset, libraryName) == 261);
static_assert(offsetof(EffectPreset, effectName) == 521);
static_assert(offsetof(EffectPreset, parameters) == 784);

// IPresetSaver2 results: success or cancelled, or failed after the error
// message was shown.
inline constexpr int32_t kPresetDone = 0;
inline constexpr int32_t kPresetFailed = 1;

// Saves and loads an effect's parameter values through the file dialogs.
struct IPresetSaver2 : IUnknown {
    // 3, 4: ownerWindow is the dialogs' parent window handle.
    virtual int32_t LoadPreset(void* ownerWindow, EffectPreset* preset) = 0;
    virtual int32_t SavePreset(void* ownerWindow, EffectPreset* preset) = 0;
    // 5: the saver's deleting destructor; bit 0 of flags frees the memory.
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~IPresetSaver2() = default;
};

// ---------------------------------------------------------------------------
// Language string tables

// Text kinds of GetEffectText.
inline constexpr int32_t kLangTextEffect = 1; // the effect's own text
inline constexpr int32_t kLangTextParam = 2;  // parameter, or an item of one
inline constexpr int32_t kLangTextPreset = 3;
inline constexpr int32_t kLangTextToolTip = 11;

// Dialog sections of GetDialogText.
inline constexpr uint32_t kLangSectionCustomUI = 4;
inline constexpr uint32_t kLangSectionInfoDialog = 5;
inline constexpr uint32_t kLangSectionUpdateDialog = 8;
inline constexpr uint32_t kLangSectionCommonDialogItems = 10;
inline constexpr uint32_t kLangSectionToolTips = 12;
inline constexpr uint32_t kLangSectionOpenGLDetailsDialog = 13;

// Texts of one family's language file. The text lookups copy UTF-16 into the
// destination: size 0 answers the length plus one; otherwise at most size - 1
// units and a NUL are written and the number of units copied is answered;
// 0 when nothing was found.
struct IMultiLingual : IUnknown {
    // 3: `name` and `subName` may be null where the kind does not use them.
    virtual uint32_t GetEffectText(const char* language, int32_t kind, const char* effectName, const char* name,
                                   const char* subName, char16_t* destination, uint32_t size) = 0;
    // 4
    virtual uint32_t GetDialogText(const char* language, uint32_t section, const char* item, char16_t* destination,
                                   uint32_t size) = 0;
    // 5: the code of the language that overrides every request, or null.
    virtual const char* GetForcedLanguage() = 0;
    // 6: applies the file's layout factors to `scale`; true when all of them
    // were usable.
    virtual bool GetUIScale(UIScaleRecord* scale) = 0;

protected:
    ~IMultiLingual() = default;
};

// The same object seen as a parser: two loading slots, then the four lookups
// of IMultiLingual in the same order.
struct ILangXMLParser : IUnknown {
    // 3: parses narrow XML text into the document.
    virtual bool Parse(const char* xml) = 0;
    // 4: loads a file (UTF-16 path) into the document.
    virtual bool Load(const char16_t* path) = 0;
    // 5-8
    virtual uint32_t GetEffectText(const char* language, int32_t kind, const char* effectName, const char* name,
                                   const char* subName, char16_t* destination, uint32_t size) = 0;
    virtual uint32_t GetDialogText(const char* language, uint32_t section, const char* item, char16_t* destination,
                                   uint32_t size) = 0;
    virtual const char* GetForcedLanguage() = 0;
    virtual bool GetUIScale(UIScaleRecord* scale) = 0;

protected:
    ~ILangXMLParser() = default;
};

struct IMultiLingualFactory : IUnknown {
    // 3: a new language table for a family (language null means "en"), with
    // one reference owned by the caller; never null.
    virtual IMultiLingual* CreateMultiLingual(const char* familyName, const char* language) = 0;

protected:
    ~IMultiLingualFactory() = default;
};

// ---------------------------------------------------------------------------
// Usage statistics

// Optional details of one use report; the manager keeps the maxima of A and B.
struct EffectUsageDetails {
    int32_t reserved; // not read
    int32_t valueA;
    int32_t valueB;
};
static_assert(sizeof(EffectUsageDetails) == 12);
static_assert(offsetof(EffectUsageDetails, valueA) == 4);
static_assert(offsetof(EffectUsageDetails, valueB) == 8);

struct ITelemetryCollection : IUnknown {
    // 3: counts `count` uses of an effect the manager created; details may
    // be null.
    virtual void RecordEffectUse(IVideoEffect* effect, IVideoEffect* registeredEffect,
                                 const EffectUsageDetails* details, int32_t count) = 0;
    // 4: does nothing; statistics are written when the manager goes away.
    virtual void Flush() = 0;

protected:
    ~ITelemetryCollection() = default;
};
