// The host's view of an OpenFX instance's parameters: one numbered
// EffectParameterInfo record per mapped parameter, with the pieces of the
// mapping that need no effect (layout, value conversions, the notice shown
// for a plug-in that cannot be instantiated).
#pragma once

#include "platform/ofx/Param.h"

#include "modulon/interfaces/EffectInterfaces.h"

#include <string>
#include <vector>

namespace corvane::tessway {

struct ParameterElement {
    EffectParameterInfo info{};
    // The parameter the record describes; null for a group's closing record.
    OFX::Host::Param::Instance* param = nullptr;
};

// Control sizes of the records.
inline constexpr int32_t kNumberWidth = 60, kNumberHeight = 100;
inline constexpr int32_t kPointWidth = 188, kPointHeight = 100;
inline constexpr int32_t kRowControlWidth = 124, kRowControlHeight = 45;

// Places the controls in rows and frames the groups.
void LayoutParameters(std::vector<ParameterElement>& parameters);

// Copies at most 39 bytes of the text and a NUL into a record's label.
void CopyLabel(EffectParameterInfo& record, const std::string& text);

// The record answered for index 0 of an effect whose plug-in cannot be
// instantiated; false for another index or a null record.
bool FillUnsupportedParameter(uint32_t index, EffectParameterInfo* out, const std::string& identifier);

// Types 1 and 13 are the same choice.
bool SameParamType(ParamType a, ParamType b);

// (v - minimum) / (maximum - minimum) in float arithmetic; 0 when the range is
// empty or the result is not a number.
float Normalise(float v, float minimum, float maximum);
// A colour component as a byte: (int)(v * 255 + 0.5), within 0..255.
uint8_t ColourByte(double v);
// A float truncated to an integer, within the range of int32 (0 for NaN).
int32_t TruncateToInt(float v);

} // namespace corvane::tessway
