// The identifier constants are written as structure initialisers; hosts and
// libraries of others know them in their text form. Each constant must read
// back as its text, and no two interfaces may share one.
#include "modulon/interfaces/AllInterfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string GuidText(const GUID& id)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

struct IdentifierCase {
    const char* name;
    const GUID* id;
    const char* text;
};

const IdentifierCase kIdentifiers[] = {
    {"IUnknown", &IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {"IModulon", &IID_IModulon, "{8D2C9F92-DA28-4FA4-A4D8-2C8CCF739468}"},
    {"IModulon2", &IID_IModulon2, "{A60A9466-724A-4D04-8E71-1EA22C9425F6}"},
    {"IModulon3", &IID_IModulon3, "{D6C6336B-8609-4A2B-8460-FCE7E69825A1}"},
    {"ITelemetryCollection", &IID_ITelemetryCollection, "{1DB25C11-3CE1-4580-A8DA-469E816938B2}"},
    {"IMultiLingualFactory", &IID_IMultiLingualFactory, "{70AB1658-7230-477F-8D80-BE58D87BCD3F}"},
    {"IGlobalLogger", &IID_IGlobalLogger, "{A563A2CE-3DEA-41BE-8342-BCE49D436B2A}"},
    {"IGetHostInfo", &IID_IGetHostInfo, "{2921A27E-219C-4D7E-8D8E-03D604D4E1E3}"},
    {"IProductNameQuery", &IID_IProductNameQuery, "{61C6C01F-2212-4045-B17A-83F807E792E9}"},
    {"IProductNameQuery2", &IID_IProductNameQuery2, "{01B805D7-3F11-4B00-98CC-E5E683884F6D}"},
    {"IProductNameQuery3", &IID_IProductNameQuery3, "{15A8680D-6399-465A-8408-A248AEB1BB1B}"},
    {"IStowdeckVersionQuery", &IID_IStowdeckVersionQuery, "{EA0A2401-7FCD-4DA4-B24B-3531CEA6F325}"},
    {"IUpdateCheck", &IID_IUpdateCheck, "{C5E97D36-E78F-4C24-AE6E-D8D49D7817DF}"},
    {"IEffectCustomUI2", &IID_IEffectCustomUI2, "{FC6D7F4B-910E-4021-9AEF-E86A8BF3B5A3}"},
    {"IPresetSaver2", &IID_IPresetSaver2, "{44CD1462-6E3D-438E-9B72-8C533AA8FD8C}"},
    {"ILangXMLParser", &IID_ILangXMLParser, "{9898B456-01D6-4E87-9CA9-3A485DF9887E}"},
    {"IMultiLingual", &IID_IMultiLingual, "{F6E85D4E-DC38-476C-AC59-EB500BA93CDC}"},
    {"IFrameProcessor", &IID_IFrameProcessor, "{B9D19C11-28CC-4C17-80C6-235DAD31684A}"},
    {"IFrameProcessor2", &IID_IFrameProcessor2, "{5CE1ACB5-7E06-434E-8409-F01240552D3D}"},
    {"IFrameProcessor3", &IID_IFrameProcessor3, "{EE0AE2C1-44B1-450D-AE46-3C568F1EEE15}"},
    {"IFrameProcessor4", &IID_IFrameProcessor4, "{C0C4BE2A-F83D-4841-8CD3-B8564A5149E3}"},
    {"IEffectLibrary", &IID_IEffectLibrary, "{9B8D0B5F-065A-46B1-889C-F057934CE8A4}"},
    {"ITesswayEffectLibrary", &IID_ITesswayEffectLibrary, "{6BEAEDE6-CE2B-43FB-B603-BAB8D5AE957B}"},
    {"IVideoEffect", &IID_IVideoEffect, "{0BCF7FCD-6BE5-4A40-9A49-A68D6BF66026}"},
    {"IVideoGPUEffect", &IID_IVideoGPUEffect, "{418A60D9-FCA6-434F-9FE8-EB6BC11C5C13}"},
    {"IVideoEffectOFX", &IID_IVideoEffectOFX, "{97F727BA-1195-48E2-9769-B7FEE340155B}"},
    {"IVideoHostLinker", &IID_IVideoHostLinker, "{8A11C872-B5FE-4DA2-B8E3-8FD0EEF1F90D}"},
    {"IEffectData", &IID_IEffectData, "{87D531D9-A471-40FA-83E7-46001199541A}"},
    {"IEffectFeatureInfo", &IID_IEffectFeatureInfo, "{7F573F82-A59B-4960-AC6C-A6434817F964}"},
    {"IHostGPU", &IID_IHostGPU, "{3C31DE30-7F89-4A56-AB76-B050B29F29CB}"},
    {"ITextureUpload", &IID_ITextureUpload, "{F37DE61F-2D7A-4976-B2A9-B360240351BB}"},
};

TEST(Identifiers, EachConstantReadsAsItsTextForm)
{
    for (const auto& c : kIdentifiers)
        EXPECT_EQ(GuidText(*c.id), c.text) << c.name;
}

TEST(Identifiers, NoTwoInterfacesShareAnIdentifier)
{
    for (const auto& a : kIdentifiers)
        for (const auto& b : kIdentifiers)
            if (&a != &b) {
                EXPECT_FALSE(*a.id == *b.id) << a.name << " and " << b.name;
            }
}

} // namespace
