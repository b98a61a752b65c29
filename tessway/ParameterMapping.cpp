#include "tessway/CTesswayBEffect.h"

#include "tessway/CVOFXParams.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace corvane::tessway {

namespace {

using OFX::Host::Param::Instance;

constexpr char kNotCompatibleNotice[] = "Sorry, plugin not compatible.";
constexpr char kNotSupportedNotice[] = "This OFX plugin is not supported.";
constexpr int32_t kFirstColumn = 7;
constexpr int32_t kColumnGap = 4;
constexpr int32_t kRowGap = 2;
constexpr int32_t kGroupTitle = 15;
constexpr int32_t kRowWidth = 900;
constexpr int32_t kBooleanDrop = 19;
constexpr int32_t kMaxDigits = 5;

bool IsGroup(const EffectParameterInfo& record) { return record.type == ParamType::Group; }

bool IsClosing(const EffectParameterInfo& record) { return IsGroup(record) && record.groupClosing != 0; }

// 0 for points, numbers and colours, 1 for the one-row controls, -1 else.
int LayoutClass(ParamType type)
{
    switch (type) {
    case ParamType::Point:
    case ParamType::Number:
    case ParamType::Colour: return 0;
    case ParamType::ChoiceLegacy:
    case ParamType::Boolean:
    case ParamType::Text:
    case ParamType::Choice: return 1;
    default: return -1;
    }
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool Shown(const Instance& param)
{
    const OFX::Host::Property::Set& p = param.getProperties();
    return p.getInt(kOfxParamPropEnabled) != 0 && p.getInt(kOfxParamPropSecret) == 0 &&
           param.getType() != kOfxParamTypeCustom;
}

void SetSize(EffectParameterInfo& record, int32_t width, int32_t height)
{
    record.width = width;
    record.height = height;
}

} // namespace

bool SameParamType(ParamType a, ParamType b)
{
    auto isChoice = [](ParamType t) { return t == ParamType::Choice || t == ParamType::ChoiceLegacy; };
    return a == b || (isChoice(a) && isChoice(b));
}

float Normalise(float v, float minimum, float maximum)
{
    const float range = maximum - minimum;
    if (range == 0.0f)
        return 0.0f;
    const float value = (v - minimum) / range;
    return std::isfinite(value) ? value : 0.0f;
}

uint8_t ColourByte(double v)
{
    // Out-of-range components saturate rather than wrap round.
    const double scaled = v * 255.0 + 0.5;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

int32_t TruncateToInt(float v)
{
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

void CopyLabel(EffectParameterInfo& record, const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof(record.label) - 1);
    std::memset(record.label, 0, sizeof(record.label));
    std::memcpy(record.label, text.data(), n);
}

bool FillUnsupportedParameter(uint32_t index, EffectParameterInfo* out, const std::string& identifier)
{
    if (index != 0 || out == nullptr)
        return false;
    std::memset(out, 0, sizeof(EffectParameterInfo));
    out->type = ParamType::Button;
    out->shown = 1;
    CopyLabel(*out,
              CVOFX::BelongsTo(CVOFX::NotCompatibleVendors, identifier) ? kNotCompatibleNotice : kNotSupportedNotice);
    return true;
}

void LayoutParameters(std::vector<ParameterElement>& parameters)
{
    struct Placed {
        size_t position;
        int breakValue;
    };
    std::vector<Placed> sequence;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const EffectParameterInfo& record = parameters[i].info;
        if (IsGroup(record))
            continue;
        int d = 0;
        if (!sequence.empty()) {
            const EffectParameterInfo& before = parameters[i - 1].info;
            if (IsGroup(before))
                d = IsClosing(before) ? 2 : 1;
            else
                d = LayoutClass(before.type) == LayoutClass(record.type) ? 0 : 3;
        }
        sequence.push_back({i, d});
    }
    if (sequence.empty())
        return;

    for (size_t k = 0; k < sequence.size(); ++k) {
        EffectParameterInfo& r = parameters[sequence[k].position].info;
        if (k == 0) {
            r.x = kFirstColumn;
            r.y = 0;
            continue;
        }
        const EffectParameterInfo& q = parameters[sequence[k - 1].position].info;
        r.x = q.x + q.width + kColumnGap;
        r.y = q.y;
        const int d = sequence[k].breakValue;
        if (d > 0 || r.x + r.width > kRowWidth) {
            r.x = kFirstColumn;
            r.y = q.y + q.height + kRowGap + (d == 1 ? kGroupTitle : 0);
        }
    }
    for (const Placed& placed : sequence) {
        EffectParameterInfo& r = parameters[placed.position].info;
        if (r.type == ParamType::Boolean)
            r.y += kBooleanDrop;
    }

    // Each group's frame encloses its members.
    for (size_t i = 0; i < parameters.size(); ++i) {
        EffectParameterInfo& opening = parameters[i].info;
        if (!IsGroup(opening) || IsClosing(opening))
            continue;
        size_t closing = i + 1;
        while (closing < parameters.size() && !IsClosing(parameters[closing].info))
            ++closing;
        if (closing >= parameters.size())
            continue;
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        bool any = false;
        for (size_t m = i + 1; m < closing; ++m) {
            const EffectParameterInfo& r = parameters[m].info;
            left = std::min(left, r.x);
            top = std::min(top, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
            any = true;
        }
        if (!any)
            continue;
        for (EffectParameterInfo* frame : {&opening, &parameters[closing].info}) {
            frame->x = left - kFirstColumn;
            frame->width = right - left + kColumnGap;
            frame->y = top - kGroupTitle;
            frame->height = bottom - top + kGroupTitle;
        }
    }
}

// ---- The mapping ----------------------------------------------------------------------------

void CTesswayBEffect::MapParameters()
{
    if (!IsUsable() || effectInstance == nullptr)
        return;
    int groupChildren = -1;
    std::string groupLabel;
    for (Instance* param : effectInstance->getParamList()) {
        if (param == nullptr)
            continue;
        if (IsTransition() && param->getName() == kOfxImageEffectTransitionParamName)
            continue; // the render path drives it
        ParameterElement element;
        if (!MapOne(*param, element, groupChildren))
            continue;
        if (IsGroup(element.info)) {
            groupLabel = param->getLabel();
            continue;
        }
        if (groupChildren > 0 && --groupChildren == 0) {
            ParameterElement closing;
            closing.info.type = ParamType::Group;
            closing.info.groupClosing = 1;
            closing.info.shown = 1;
            CopyLabel(closing.info, groupLabel);
            parameters.push_back(closing);
            groupChildren = -1;
        }
    }
    LayoutParameters(parameters);
}

namespace {

using OFX::Host::Property::Set;

// False for the standard's default range, the whole integer range: it has
// no slider.
bool MapInteger(const Set& p, EffectParameterInfo& r)
{
    r.type = ParamType::Number;
    r.minimum = static_cast<float>(p.getInt(kOfxParamPropDisplayMin));
    r.maximum = static_cast<float>(p.getInt(kOfxParamPropDisplayMax));
    if (r.minimum == -2147483648.0f || r.maximum == 2147483648.0f)
        return false;
    r.decimals = 0;
    r.value.number = Normalise(static_cast<float>(p.getInt(kOfxParamPropDefault)), r.minimum, r.maximum);
    SetSize(r, kNumberWidth, kNumberHeight);
    return true;
}

// False for an unbounded display range.
bool MapDouble(const Set& p, EffectParameterInfo& r)
{
    r.type = ParamType::Number;
    const double displayMin = p.getDouble(kOfxParamPropDisplayMin);
    const double displayMax = p.getDouble(kOfxParamPropDisplayMax);
    if (displayMin == -DBL_MAX || displayMax == DBL_MAX)
        return false;
    r.minimum = static_cast<float>(displayMin);
    r.maximum = static_cast<float>(displayMax);
    r.decimals = std::clamp(p.getInt(kOfxParamPropDigits), 0, kMaxDigits);
    r.value.number = Normalise(static_cast<float>(p.getDouble(kOfxParamPropDefault)), r.minimum, r.maximum);
    SetSize(r, kNumberWidth, kNumberHeight);
    return true;
}

void MapBoolean(const Set& p, EffectParameterInfo& r)
{
    r.type = ParamType::Boolean;
    r.value.boolean = p.getInt(kOfxParamPropDefault) != 0 ? 1 : 0;
    SetSize(r, kRowControlWidth, kRowControlHeight);
}

// The default colour as bytes, each component placed by its dimension label.
void MapColour(const Set& p, const std::string& type, EffectParameterInfo& r)
{
    r.type = ParamType::Colour;
    const int components = type == kOfxParamTypeRGBA ? 4 : 3;
    uint8_t bytes[4] = {};
    for (int i = 0; i < components; ++i) {
        const std::string dimensionLabel = p.getString(kOfxParamPropDimensionLabel, i);
        static constexpr const char* kChannels[] = {"R", "G", "B", "A"};
        int slot = -1;
        for (int s = 0; s < 4; ++s)
            if (EqualsIgnoringCase(dimensionLabel, kChannels[s]))
                slot = s;
        if (slot >= 0)
            bytes[slot] = ColourByte(p.getDouble(kOfxParamPropDefault, i));
    }
    std::memcpy(&r.value.colour, bytes, 4);
    SetSize(r, kNumberWidth, kNumberHeight);
}

void MapPoint(const Set& p, const std::string& type, EffectParameterInfo& r)
{
    r.type = ParamType::Point;
    if (type == kOfxParamTypeInteger2D) {
        r.value.point.x = static_cast<float>(p.getInt(kOfxParamPropDefault, 0));
        r.value.point.y = static_cast<float>(p.getInt(kOfxParamPropDefault, 1));
    } else {
        r.value.point.x = static_cast<float>(p.getDouble(kOfxParamPropDefault, 0));
        r.value.point.y = static_cast<float>(p.getDouble(kOfxParamPropDefault, 1));
    }
    SetSize(r, kPointWidth, kPointHeight);
}

} // namespace

// The options up to the first empty one, one a line, in a block of their own.
void CTesswayBEffect::MapChoice(const Set& p, EffectParameterInfo& r)
{
    r.type = ParamType::Choice;
    std::string options;
    int32_t count = 0;
    const int dimension = p.getDimension(kOfxParamPropChoiceOption);
    for (int i = 0; i < dimension; ++i) {
        const std::string option = p.getString(kOfxParamPropChoiceOption, i);
        if (option.empty())
            break;
        if (count > 0)
            options += '\n';
        options += option;
        ++count;
    }
    r.optionCount = count;
    const int32_t length = static_cast<int32_t>(std::min<size_t>(options.size(), INT32_MAX - 1));
    const uint32_t handle = Allocate(length);
    if (handle != kInvalidDataHandle) {
        std::memcpy(GetData(static_cast<int32_t>(handle)), options.data(), static_cast<size_t>(length));
        r.optionTextHandle = static_cast<int32_t>(handle);
        r.optionTextLength = length;
    } else {
        r.optionTextHandle = -1;
        r.optionTextLength = 0;
    }
    r.value.choice = p.getInt(kOfxParamPropDefault);
    SetSize(r, kRowControlWidth, kRowControlHeight);
}

// A group opens with its own record; the caller counts its children down
// to the closing one.
void CTesswayBEffect::MapGroup(Instance& param, ParameterElement& element, int& groupChildren)
{
    EffectParameterInfo& r = element.info;
    r.type = ParamType::Group;
    r.groupClosing = 0;
    CopyLabel(r, param.getLabel());
    SetSize(r, 0, 0);
    element.param = &param;
    parameters.push_back(element);
    auto* group = dynamic_cast<OFX::Host::Param::GroupInstance*>(&param);
    groupChildren = group != nullptr ? static_cast<int>(group->getChildren().size()) : 0;
}

// Starts the record of one parameter and appends it; false when the
// parameter is not mapped.
bool CTesswayBEffect::MapOne(Instance& param, ParameterElement& element, int& groupChildren)
{
    EffectParameterInfo& r = element.info;
    r.shown = Shown(param) ? 1 : 0;
    const Set& p = param.getProperties();
    const std::string& type = param.getType();

    if (type == kOfxParamTypeInteger) {
        if (!MapInteger(p, r))
            return false;
    } else if (type == kOfxParamTypeDouble) {
        if (!MapDouble(p, r))
            return false;
    } else if (type == kOfxParamTypeBoolean) {
        MapBoolean(p, r);
    } else if (type == kOfxParamTypeChoice) {
        MapChoice(p, r);
    } else if (type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA) {
        MapColour(p, type, r);
    } else if (type == kOfxParamTypeInteger2D || type == kOfxParamTypeDouble2D) {
        MapPoint(p, type, r);
    } else if (type == kOfxParamTypeString || type == kOfxParamTypeCustom) {
        r.type = ParamType::Text;
        r.value.text.handle = -1;
        StoreText(p.getString(kOfxParamPropDefault), r.value);
        SetSize(r, kRowControlWidth, kRowControlHeight);
    } else if (type == kOfxParamTypeGroup) {
        MapGroup(param, element, groupChildren);
        return true;
    } else if (type == kOfxParamTypePushButton) {
        r.type = ParamType::Button;
        SetSize(r, 0, 0);
    } else {
        return false;
    }

    CopyLabel(r, param.getLabel());
    element.param = &param;
    parameters.push_back(element);
    ApplyParameterValue(parameters.back().info, &param);
    return true;
}

// ---- Values -------------------------------------------------------------------------------

std::string CTesswayBEffect::BlockText(int32_t handle, int32_t length)
{
    auto it = dataBlocks.find(handle);
    if (it == dataBlocks.end() || it->second.bytes == nullptr || length <= 0)
        return {};
    // Never past the block, whatever length the record claims.
    const size_t limit = static_cast<size_t>(std::min(length, it->second.length));
    const char* bytes = reinterpret_cast<const char*>(it->second.bytes.get());
    return std::string(bytes, strnlen(bytes, limit));
}

// A new block holding the text; the value names it.
void CTesswayBEffect::StoreText(const std::string& text, ParamValue& value)
{
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1));
    const uint32_t handle = Allocate(length);
    if (handle == kInvalidDataHandle) {
        value.text.handle = -1;
        value.text.length = 0;
        return;
    }
    std::memcpy(GetData(static_cast<int32_t>(handle)), text.data(), static_cast<size_t>(length));
    value.text.handle = static_cast<int32_t>(handle);
    value.text.length = length;
}

bool CTesswayBEffect::AcceptsValue(const ParameterElement& element, const EffectParameterValue& value)
{
    if (element.param == nullptr || !SameParamType(value.type, element.info.type))
        return false;
    switch (value.type) {
    case ParamType::Choice:
    case ParamType::ChoiceLegacy: {
        // An index the plug-in has no option for is refused.
        const int options = element.param->getProperties().getDimension(kOfxParamPropChoiceOption);
        return value.value.choice >= 0 && value.value.choice < options;
    }
    case ParamType::Text: {
        if (value.value.text.length < 0)
            return false;
        if (value.value.text.length == 0)
            return true;
        auto it = dataBlocks.find(value.value.text.handle);
        return it != dataBlocks.end() && it->second.bytes != nullptr && value.value.text.length <= it->second.length;
    }
    default: return true;
    }
}

// ---- Spatial values with normalised defaults --------------------------------------------------
//
// A spatial double whose default the plug-in gave in normalised coordinates
// (0.5 is the middle of the picture) has its value kept on the host's side
// in those coordinates: the bridge's project is the frame of each render, so
// a value in canonical coordinates would stay where one render's project put
// it. The plug-in gets and sets canonical values: sizes scaled by the
// project's size, positions scaled and moved by its offset, for the project
// it sees at that moment.

namespace {

// A spatial double whose default came in normalised coordinates, and how
// its value is converted; 'applies' is false for every other parameter.
struct NormalisedSpatial {
    bool applies = false;
    bool vertical = false; // a one-dimensional value along Y
    bool absolute = false; // a position, not a size
};

NormalisedSpatial NormalisedSpatialOf(const Instance& param)
{
    const Set& p = param.getProperties();
    NormalisedSpatial spatial;
    if (p.getString(kOfxParamPropDefaultCoordinateSystem) != kOfxParamCoordinatesNormalised)
        return spatial;
    const std::string doubleType = p.getString(kOfxParamPropDoubleType);
    if (param.getType() == kOfxParamTypeDouble) {
        spatial.vertical = doubleType == kOfxParamDoubleTypeY || doubleType == kOfxParamDoubleTypeYAbsolute;
        spatial.absolute = doubleType == kOfxParamDoubleTypeXAbsolute || doubleType == kOfxParamDoubleTypeYAbsolute;
        spatial.applies = spatial.vertical || spatial.absolute || doubleType == kOfxParamDoubleTypeX;
    } else if (param.getType() == kOfxParamTypeDouble2D) {
        spatial.absolute = doubleType == kOfxParamDoubleTypeXYAbsolute;
        spatial.applies = spatial.absolute || doubleType == kOfxParamDoubleTypeXY;
    }
    return spatial;
}

// One axis of the project: its size and, for positions, its offset. A
// project without a size leaves values as they are.
struct ProjectAxis {
    double size;
    double offset;
    double ToCanonical(double normalised) const { return size > 0.0 ? normalised * size + offset : normalised; }
    double ToNormalised(double canonical) const { return size > 0.0 ? (canonical - offset) / size : canonical; }
};

ProjectAxis AxisOf(const CVOFX::EffectInstance* instance, bool y, bool absolute)
{
    double size[2] = {0.0, 0.0};
    double offset[2] = {0.0, 0.0};
    if (instance != nullptr) {
        instance->getProjectSize(size[0], size[1]);
        instance->getProjectOffset(offset[0], offset[1]);
    }
    const int i = y ? 1 : 0;
    return ProjectAxis{size[i], absolute ? offset[i] : 0.0};
}

} // namespace

bool CTesswayBEffect::ApplyParameterValue(const EffectParameterInfo& record, Instance* param)
{
    if (param == nullptr)
        return false;
    const ParamValue& v = record.value;
    const NormalisedSpatial spatial = NormalisedSpatialOf(*param);
    switch (record.type) {
    case ParamType::Point:
        if (auto* p = dynamic_cast<OFX::Host::Param::Integer2DInstance*>(param)) {
            p->set(0.0, TruncateToInt(v.point.x), TruncateToInt(v.point.y));
        } else if (auto* p2 = dynamic_cast<OFX::Host::Param::Double2DInstance*>(param)) {
            double x = v.point.x;
            double y = v.point.y;
            if (spatial.applies) {
                x = AxisOf(effectInstance, false, spatial.absolute).ToCanonical(x);
                y = AxisOf(effectInstance, true, spatial.absolute).ToCanonical(y);
            }
            p2->set(0.0, x, y);
        }
        return true;
    case ParamType::ChoiceLegacy:
    case ParamType::Choice:
        if (auto* p = dynamic_cast<OFX::Host::Param::ChoiceInstance*>(param))
            p->set(0.0, v.choice);
        return true;
    case ParamType::Number: {
        float value = (record.maximum - record.minimum) * v.number + record.minimum;
        if (std::isnan(value))
            value = record.minimum;
        value = std::clamp(value, std::min(record.minimum, record.maximum), std::max(record.minimum, record.maximum));
        if (auto* p = dynamic_cast<OFX::Host::Param::IntegerInstance*>(param)) {
            p->set(0.0, TruncateToInt(value));
        } else if (auto* p2 = dynamic_cast<OFX::Host::Param::DoubleInstance*>(param)) {
            double canonical = value;
            if (spatial.applies)
                canonical = AxisOf(effectInstance, spatial.vertical, spatial.absolute).ToCanonical(canonical);
            p2->set(0.0, canonical);
        }
        return true;
    }
    case ParamType::Colour: {
        uint8_t bytes[4];
        std::memcpy(bytes, &v.colour, 4);
        if (auto* p = dynamic_cast<OFX::Host::Param::RGBInstance*>(param))
            p->set(0.0, bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0);
        else if (auto* p2 = dynamic_cast<OFX::Host::Param::RGBAInstance*>(param))
            p2->set(0.0, bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0);
        return true;
    }
    case ParamType::Boolean:
        if (auto* p = dynamic_cast<OFX::Host::Param::BooleanInstance*>(param))
            p->set(0.0, v.boolean != 0);
        return true;
    case ParamType::Text:
        if (auto* p = dynamic_cast<OFX::Host::Param::StringInstance*>(param))
            p->set(0.0, BlockText(v.text.handle, v.text.length).c_str());
        return true;
    default: return false;
    }
}

bool CTesswayBEffect::ReadParameterValue(Instance* param, EffectParameterInfo& record)
{
    if (param == nullptr)
        return false;
    ParamValue& v = record.value;
    if (auto* p = dynamic_cast<OFX::Host::Param::IntegerInstance*>(param)) {
        int current = 0;
        p->get(0.0, current);
        v.number = std::clamp(Normalise(static_cast<float>(current), record.minimum, record.maximum), 0.0f, 1.0f);
    } else if (auto* p2 = dynamic_cast<OFX::Host::Param::DoubleInstance*>(param)) {
        double current = 0;
        p2->get(0.0, current);
        if (const NormalisedSpatial spatial = NormalisedSpatialOf(*param); spatial.applies)
            current = AxisOf(effectInstance, spatial.vertical, spatial.absolute).ToNormalised(current);
        v.number = std::clamp(Normalise(static_cast<float>(current), record.minimum, record.maximum), 0.0f, 1.0f);
    } else if (auto* p3 = dynamic_cast<OFX::Host::Param::BooleanInstance*>(param)) {
        bool current = false;
        p3->get(0.0, current);
        v.boolean = current ? 1 : 0;
    } else if (auto* p4 = dynamic_cast<OFX::Host::Param::ChoiceInstance*>(param)) {
        int current = 0;
        p4->get(0.0, current);
        v.choice = current;
    } else if (auto* p5 = dynamic_cast<OFX::Host::Param::RGBAInstance*>(param)) {
        double c[4] = {};
        p5->get(0.0, c[0], c[1], c[2], c[3]);
        const uint8_t bytes[4] = {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2]), ColourByte(c[3])};
        std::memcpy(&v.colour, bytes, 4);
    } else if (auto* p6 = dynamic_cast<OFX::Host::Param::RGBInstance*>(param)) {
        double c[3] = {};
        p6->get(0.0, c[0], c[1], c[2]);
        const uint8_t bytes[4] = {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2]), 0};
        std::memcpy(&v.colour, bytes, 4);
    } else if (auto* p7 = dynamic_cast<OFX::Host::Param::Integer2DInstance*>(param)) {
        int x = 0, y = 0;
        p7->get(0.0, x, y);
        v.point.x = static_cast<float>(x);
        v.point.y = static_cast<float>(y);
    } else if (auto* p8 = dynamic_cast<OFX::Host::Param::Double2DInstance*>(param)) {
        double x = 0, y = 0;
        p8->get(0.0, x, y);
        if (const NormalisedSpatial spatial = NormalisedSpatialOf(*param); spatial.applies) {
            x = AxisOf(effectInstance, false, spatial.absolute).ToNormalised(x);
            y = AxisOf(effectInstance, true, spatial.absolute).ToNormalised(y);
        }
        v.point.x = static_cast<float>(x);
        v.point.y = static_cast<float>(y);
    } else if (auto* p9 = dynamic_cast<OFX::Host::Param::StringInstance*>(param)) {
        std::string current;
        p9->get(0.0, current);
        const int32_t handle = v.text.handle;
        const int32_t length = static_cast<int32_t>(std::min<size_t>(current.size(), INT32_MAX - 1));
        if (Resize(handle, length)) {
            if (void* bytes = GetData(handle))
                std::memcpy(bytes, current.data(), static_cast<size_t>(std::min(length, GetLength(handle))));
            v.text.length = GetLength(handle);
        } else {
            // The host freed or never had the block: a new one.
            StoreText(current, v);
        }
    } else if (dynamic_cast<OFX::Host::Param::GroupInstance*>(param) == nullptr) {
        return false;
    }
    record.shown = Shown(*param) ? 1 : 0;
    return true;
}

void CTesswayBEffect::ReadAllParameterValues()
{
    if (!instanceCreated)
        return;
    for (ParameterElement& element : parameters)
        ReadParameterValue(element.param, element.info);
}

void CTesswayBEffect::SyncParametersFromHost(IVideoHostObject* from)
{
    if (!instanceCreated || from == nullptr)
        return;
    for (size_t i = 0; i < parameters.size(); ++i) {
        ParameterElement& element = parameters[i];
        EffectParameterValue answer{};
        if (from->GetParameterValue(static_cast<uint32_t>(i), &answer, element.info.type) &&
            SameParamType(answer.type, element.info.type) && AcceptsValue(element, answer)) {
            element.info.value = answer.value;
            element.info.type = answer.type;
        }
        ApplyParameterValue(element.info, element.param);
    }
}

} // namespace corvane::tessway
