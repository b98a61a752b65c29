// Hosts and libraries of others call these tables by position. Every
// operation must sit at its published slot, and every interface must end
// where its table ends, so that a later version extends it in place.
#include "modulon/interfaces/AllInterfaces.h"
#include "tests/interfaces/SlotIndex.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <typeinfo>

namespace {

// Interfaces are a table pointer and nothing else: no data, no virtual
// destructor (it would take two slots), not deletable through the interface,
// IUnknown's three operations first.
template <class... Interfaces> void ExpectComShape()
{
    auto one = [](const char* name, auto* tag) {
        using I = std::remove_pointer_t<decltype(tag)>;
        static_assert(std::is_base_of_v<IUnknown, I>);
        static_assert(std::is_abstract_v<I>);
        static_assert(!std::has_virtual_destructor_v<I>);
        static_assert(!std::is_destructible_v<I>);
        static_assert(sizeof(I) == sizeof(void*));
        ExpectSlots(
            {{name, SlotOf(&I::QueryInterface), 0}, {name, SlotOf(&I::AddRef), 1}, {name, SlotOf(&I::Release), 2}});
    };
    (one(typeid(Interfaces).name(), static_cast<Interfaces*>(nullptr)), ...);
}

TEST(SlotOrder, EveryInterfaceIsAPlainComTable)
{
    ExpectComShape<IModulon, IModulon2, IModulon3, IFrameProcessor, IFrameProcessor2, IFrameProcessor3,
                   IFrameProcessor4, IEffectLibrary, ITesswayEffectLibrary, IVideoEffect, IVideoGPUEffect,
                   IVideoEffectOFX, IVideoHostLinker, IEffectData, IEffectFeatureInfo, IVideoHostObject, IHostGPU,
                   IHostGL, IHostTexture, ITextureUpload, IGetHostInfo, IProductNameQuery, IProductNameQuery2,
                   IProductNameQuery3, IStowdeckVersionQuery, IUpdateCheck, IEffectCustomUI2, IPresetSaver2,
                   IMultiLingual, ILangXMLParser, IMultiLingualFactory, ITelemetryCollection, IGLContextManager,
                   IGLResourceManager, IGlobalLogger, ICustomUI, IOutOfProcessEffectsCreator>();
}

TEST(SlotOrder, EachInterfaceEndsWhereItsTableEnds)
{
    ExpectSlots({
        {"IModulon", SlotCount<IModulon>(), 16},
        {"IModulon2", SlotCount<IModulon2>(), 18},
        {"IModulon3", SlotCount<IModulon3>(), 28},
        {"IFrameProcessor", SlotCount<IFrameProcessor>(), 14},
        {"IFrameProcessor2", SlotCount<IFrameProcessor2>(), 21},
        {"IFrameProcessor3", SlotCount<IFrameProcessor3>(), 26},
        {"IFrameProcessor4", SlotCount<IFrameProcessor4>(), 29},
        {"IEffectLibrary", SlotCount<IEffectLibrary>(), 9},
        {"ITesswayEffectLibrary", SlotCount<ITesswayEffectLibrary>(), 4},
        {"IVideoEffect", SlotCount<IVideoEffect>(), 9},
        {"IVideoGPUEffect", SlotCount<IVideoGPUEffect>(), 11},
        {"IVideoEffectOFX", SlotCount<IVideoEffectOFX>(), 14},
        {"IVideoHostLinker", SlotCount<IVideoHostLinker>(), 5},
        {"IEffectData", SlotCount<IEffectData>(), 8},
        {"IEffectFeatureInfo", SlotCount<IEffectFeatureInfo>(), 5},
        {"IVideoHostObject", SlotCount<IVideoHostObject>(), 9},
        {"IHostGPU", SlotCount<IHostGPU>(), 3},
        {"IHostGL", SlotCount<IHostGL>(), 13},
        {"IHostTexture", SlotCount<IHostTexture>(), 4},
        {"ITextureUpload", SlotCount<ITextureUpload>(), 12},
        {"IGetHostInfo", SlotCount<IGetHostInfo>(), 4},
        {"IProductNameQuery", SlotCount<IProductNameQuery>(), 5},
        {"IProductNameQuery2", SlotCount<IProductNameQuery2>(), 6},
        {"IProductNameQuery3", SlotCount<IProductNameQuery3>(), 7},
        {"IStowdeckVersionQuery", SlotCount<IStowdeckVersionQuery>(), 4},
        {"IUpdateCheck", SlotCount<IUpdateCheck>(), 4},
        {"IEffectCustomUI2", SlotCount<IEffectCustomUI2>(), 6},
        {"IPresetSaver2", SlotCount<IPresetSaver2>(), 6},
        {"IMultiLingual", SlotCount<IMultiLingual>(), 7},
        {"ILangXMLParser", SlotCount<ILangXMLParser>(), 9},
        {"IMultiLingualFactory", SlotCount<IMultiLingualFactory>(), 4},
        {"ITelemetryCollection", SlotCount<ITelemetryCollection>(), 5},
        {"IGLContextManager", SlotCount<IGLContextManager>(), 3},
        {"IGLResourceManager", SlotCount<IGLResourceManager>(), 8},
        {"IGlobalLogger", SlotCount<IGlobalLogger>(), 3},
        {"ICustomUI", SlotCount<ICustomUI>(), 6},
        {"IOutOfProcessEffectsCreator", SlotCount<IOutOfProcessEffectsCreator>(), 5},
    });
}

TEST(SlotOrder, Manager)
{
    ExpectSlots({
        SLOT(IModulon, CreateEffect, 3),
        SLOT(IModulon, Reserved4, 4),
        SLOT(IModulon, CreateFrameProcessor, 5),
        SLOT(IModulon, CreatePresetSaver, 6),
        SLOT(IModulon, GetGLContextManager, 7),
        SLOT(IModulon, GetGLResourceManager, 8),
        SLOT(IModulon, SetHostInfo, 9),
        SLOT(IModulon, Reserved10, 10),
        SLOT(IModulon, OpenSupportPageForEffect, 11),
        SLOT(IModulon, ShowInfoForEffect, 12),
        SLOT(IModulon, CheckForUpdatesForEffect, 13),
        SLOT(IModulon, Reserved14, 14),
        SLOT(IModulon, Reserved15, 15),
        SLOT(IModulon2, GetSetting, 16),
        SLOT(IModulon2, CreateCustomUI, 17),
        SLOT(IModulon3, GetEffectSetting, 18),
        SLOT(IModulon3, Reserved19, 19),
        SLOT(IModulon3, OpenSupportPage, 20),
        SLOT(IModulon3, ShowInfo, 21),
        SLOT(IModulon3, CheckForUpdates, 22),
        SLOT(IModulon3, Reserved23, 23),
        SLOT(IModulon3, Reserved24, 24),
        SLOT(IModulon3, GetEffectIndex, 25),
        SLOT(IModulon3, Reserved26, 26),
        SLOT(IModulon3, Reserved27, 27),
    });
}

TEST(SlotOrder, ManagerServices)
{
    ExpectSlots({
        SLOT(IMultiLingualFactory, CreateMultiLingual, 3),
        SLOT(IGetHostInfo, GetHostInfo, 3),
        SLOT(IProductNameQuery, GetEffectProductVersion, 3),
        SLOT(IProductNameQuery, GetProductVersion, 4),
        SLOT(IProductNameQuery2, GetProductName, 5),
        SLOT(IProductNameQuery3, GetProductId, 6),
        SLOT(IStowdeckVersionQuery, GetStowdeckVersion, 3),
        SLOT(IUpdateCheck, CheckForFamilyUpdates, 3),
        SLOT(ITelemetryCollection, RecordEffectUse, 3),
        SLOT(ITelemetryCollection, Flush, 4),
        SLOT(IEffectCustomUI2, Invoke, 3),
        SLOT(IEffectCustomUI2, GetUIScale, 4),
        SLOT(IEffectCustomUI2, Forward, 5),
        SLOT(IPresetSaver2, LoadPreset, 3),
        SLOT(IPresetSaver2, SavePreset, 4),
        SLOT(IPresetSaver2, DeletingDestructor, 5),
    });
}

// The parser view has two loading slots before the lookups; the
// multilingual view starts with the lookups, in the same order.
TEST(SlotOrder, LanguageTables)
{
    ExpectSlots({
        SLOT(ILangXMLParser, Parse, 3),
        SLOT(ILangXMLParser, Load, 4),
        SLOT(ILangXMLParser, GetEffectText, 5),
        SLOT(ILangXMLParser, GetDialogText, 6),
        SLOT(ILangXMLParser, GetForcedLanguage, 7),
        SLOT(ILangXMLParser, GetUIScale, 8),
        SLOT(IMultiLingual, GetEffectText, 3),
        SLOT(IMultiLingual, GetDialogText, 4),
        SLOT(IMultiLingual, GetForcedLanguage, 5),
        SLOT(IMultiLingual, GetUIScale, 6),
    });
}

TEST(SlotOrder, SiblingObjects)
{
    ExpectSlots({
        SLOT(IGLResourceManager, DownloadTexture, 7),
        SLOT(ICustomUI, Invoke, 3),
        SLOT(ICustomUI, GetUIScale, 4),
        SLOT(ICustomUI, Forward, 5),
        SLOT(IOutOfProcessEffectsCreator, CreateEffect, 3),
        SLOT(IOutOfProcessEffectsCreator, SetHostInfo, 4),
    });
}

TEST(SlotOrder, FrameProcessor)
{
    ExpectSlots({
        SLOT(IFrameProcessor, CopyFrame, 3),
        SLOT(IFrameProcessor, ResizeFrame, 4),
        SLOT(IFrameProcessor, ConvertChannelOrder, 5),
        SLOT(IFrameProcessor, ConvertYCbCr422ToBGRA, 6),
        SLOT(IFrameProcessor, ConvertBGRAToYCbCr422, 7),
        SLOT(IFrameProcessor, SetChannel, 8),
        SLOT(IFrameProcessor, CompositeOver, 9),
        SLOT(IFrameProcessor, SwapChannels, 10),
        SLOT(IFrameProcessor, Premultiply, 11),
        SLOT(IFrameProcessor, YCbCrToRGB, 12),
        SLOT(IFrameProcessor, RGBToYCbCr, 13),
        SLOT(IFrameProcessor2, FlipVertical, 14),
        SLOT(IFrameProcessor2, CopyFlipped, 15),
        SLOT(IFrameProcessor2, CopyChannel, 16),
        SLOT(IFrameProcessor2, InvertChannel, 17),
        SLOT(IFrameProcessor2, Square, 18),
        SLOT(IFrameProcessor2, SquareRoot, 19),
        SLOT(IFrameProcessor2, ClampBelow, 20),
        SLOT(IFrameProcessor3, ConvertDepth, 21),
        SLOT(IFrameProcessor3, Convert16Bit, 22),
        SLOT(IFrameProcessor3, UnpremultiplyCopy, 23),
        SLOT(IFrameProcessor3, Unpremultiply, 24),
        SLOT(IFrameProcessor3, ConvertFormat, 25),
        SLOT(IFrameProcessor4, ConvertYUY2ToBGRA, 26),
        SLOT(IFrameProcessor4, ConvertBGRAToYUY2, 27),
        SLOT(IFrameProcessor4, DeletingDestructor, 28),
    });
}

TEST(SlotOrder, EffectLibraries)
{
    ExpectSlots({
        SLOT(IEffectLibrary, GetName, 3),
        SLOT(IEffectLibrary, CreateEffect, 4),
        SLOT(IEffectLibrary, Spare5, 5),
        SLOT(IEffectLibrary, Spare6, 6),
        SLOT(IEffectLibrary, CreateFrameProcessor, 7),
        SLOT(IEffectLibrary, Spare8, 8),
        SLOT(ITesswayEffectLibrary, NoCrashInPreviousRun, 3),
    });
}

TEST(SlotOrder, Effects)
{
    ExpectSlots({
        SLOT(IVideoEffect, GetName, 3),
        SLOT(IVideoEffect, GetFlags, 4),
        SLOT(IVideoEffect, GetParameterInfo, 5),
        SLOT(IVideoEffect, RenderFrame, 6),
        SLOT(IVideoEffect, Spare7, 7),
        SLOT(IVideoEffect, GetHostNameRecord, 8),
        SLOT(IVideoGPUEffect, QueryGPUSupport, 9),
        SLOT(IVideoGPUEffect, RenderFrameGPU, 10),
        SLOT(IVideoEffectOFX, GetCreationNumber, 11),
        SLOT(IVideoEffectOFX, GetGrouping, 12),
        SLOT(IVideoEffectOFX, SetParameterValue, 13),
        SLOT(IVideoHostLinker, GetHostObject, 3),
        SLOT(IVideoHostLinker, SetHostObject, 4),
        SLOT(IEffectData, Allocate, 3),
        SLOT(IEffectData, GetData, 4),
        SLOT(IEffectData, GetLength, 5),
        SLOT(IEffectData, Resize, 6),
        SLOT(IEffectData, Free, 7),
        SLOT(IEffectFeatureInfo, GetFeatureMask, 3),
        SLOT(IEffectFeatureInfo, GetContent, 4),
    });
}

TEST(SlotOrder, HostObjects)
{
    ExpectSlots({
        SLOT(IVideoHostObject, GetParameterValue, 3),
        SLOT(IVideoHostObject, AcquireSourceFrame, 5),
        SLOT(IVideoHostObject, ReleaseSourceFrame, 6),
        SLOT(IVideoHostObject, SendHostRequest, 7),
        SLOT(IVideoHostObject, GetHostType, 8),
        SLOT(IHostGL, GetExtensionTable, 5),
        SLOT(IHostGL, GetIntegerv, 6),
        SLOT(IHostGL, GetFloatv, 7),
        SLOT(IHostGL, Enable, 8),
        SLOT(IHostGL, Disable, 9),
        SLOT(IHostGL, BlendColor, 10),
        SLOT(IHostGL, BlendEquationSeparate, 11),
        SLOT(IHostGL, BlendFuncSeparate, 12),
        SLOT(IHostTexture, UploadImage, 3),
        SLOT(ITextureUpload, UploadRect, 11),
    });
}

} // namespace
