// Exported entry points by which the libraries find one another: their
// names (as looked up with the dynamic loader) and their C function types.
// Every object returned carries one reference owned by the caller unless
// noted otherwise.
#pragma once

#include <cstdint>

struct IModulon3;
struct IEffectLibrary;
struct IGLContextManager;
struct IGLResourceManager;
struct IGlobalLogger;
struct ICustomUI;
struct IOutOfProcessEffectsCreator;

extern "C" {

// The effect manager: the one manager object, or null.
typedef IModulon3* (*GetModulonFunc)();

// Every shared library of the system and every effect library: non-zero when
// no object of the library is alive and it may be unloaded.
typedef bool (*CanUnloadDLLNowFunc)();

// Every effect library: its library object, bound to the manager it is given;
// null when the file is not an effect library for this manager.
typedef IEffectLibrary* (*GetEffectLibraryWithManagerFunc)(IModulon3* manager);

// The GL library's three objects.
typedef IGLContextManager* (*GetContextGlowmillFunc)();
typedef IGLResourceManager* (*GetResourceGlowmillFunc)();
typedef IGlobalLogger* (*GetGlobalLoggerFunc)();

// The custom-UI libraries, and effect libraries that bring their own custom
// user interface.
typedef ICustomUI* (*GetCustomUIWithManagerFunc)(IModulon3* manager);

// The out-of-process host client: its creator object, or null.
typedef IOutOfProcessEffectsCreator* (*GetOutOfProcessEffectsCreatorFunc)(IModulon3* owner);

} // extern "C"

inline constexpr char kGetModulonExport[] = "GetModulon";
inline constexpr char kCanUnloadDLLNowExport[] = "CanUnloadDLLNow";
inline constexpr char kGetEffectLibraryWithManagerExport[] = "GetEffectLibraryWithManager";
inline constexpr char kGetContextGlowmillExport[] = "GetContextGlowmill";
inline constexpr char kGetResourceGlowmillExport[] = "GetResourceGlowmill";
inline constexpr char kGetGlobalLoggerExport[] = "GetGlobalLogger";
inline constexpr char kGetCustomUIWithManagerExport[] = "GetCustomUIWithManager";
inline constexpr char kGetOutOfProcessEffectsCreatorExport[] = "GetOutOfProcessEffectsCreator";
