// Language files come from installations we do not control: parse any bytes
// as one and run every lookup over it with buffers of every awkward size.
#include "modulon/LangXMLParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string xml(reinterpret_cast<const char*>(data), size); // NUL-terminated copy
    auto* table = new corvane::modulon::LangXMLParser();
    table->Parse(xml.c_str());

    char16_t buffer[8];
    const uint32_t sizes[] = {0, 1, 2, 8};
    const char* const names[] = {nullptr, "", "en", "E", "P", "I", "Ok"};
    for (uint32_t bufferSize : sizes) {
        for (const char* language : {"en", "de"}) {
            for (int32_t kind : {kLangTextEffect, kLangTextParam, kLangTextPreset, kLangTextToolTip}) {
                for (const char* name : names)
                    for (const char* subName : names)
                        table->GetEffectText(language, kind, "E", name, subName, buffer, bufferSize);
            }
            for (uint32_t section = 0; section < 16; ++section)
                table->GetDialogText(language, section, "Ok", buffer, bufferSize);
        }
    }
    table->GetForcedLanguage();
    UIScaleRecord scale = kDefaultUIScaleRecord;
    table->GetUIScale(&scale);
    table->Release();
    return 0;
}
