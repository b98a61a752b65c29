/* The OpenFX image-effect C interface as this host implements it: handles,
 * status codes, the plug-in entry points, action, property and suite names
 * and every suite's function table. Tables keep the published order and
 * types, so a plug-in compiled against any standard-conforming declaration
 * of the interface works with us. Plain C; includes nothing of ours. */
#ifndef CORVANE_OFX_ABI_H
#define CORVANE_OFX_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Core ------------------------------------------------------------- */

typedef int OfxStatus;
/* Counted in frames, not seconds. Being a double, it can fall between frames: 12.5 is halfway from
   frame 12 to frame 13. */
typedef double OfxTime;

/* The struct is left incomplete here, so a plug-in can only hand the pointer back through a suite
   call. Giving each kind of handle its own struct tag lets the compiler reject a parameter handle
   passed where a property set is wanted. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;

/* Plug-ins normally keep the pointer they get through setHost and fetch suites from it much later,
   so the record must stay alive, at the same address, for as long as the plug-in is loaded. */
typedef struct OfxHost {
    OfxPropertySetHandle host;
    /* The result is untyped, so name and version together decide which struct the plug-in casts it
       to. A table of the wrong version would be called through mismatched signatures: version 2 of
       "OfxProgressSuite" has to yield an OfxProgressSuiteV2, whose progressStart takes a third
       argument. Null tells the plug-in that the suite is not offered. */
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* This is a function type, not a pointer type, which is why OfxPlugin declares mainEntry with an
   explicit star. The handle is untyped because its meaning follows the action: describe actions
   pass an effect descriptor, instance actions pass an instance. An argument set that an action
   doesn't use is passed as null. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* The record lives inside the plug-in binary, strings included, so nothing taken from it by
   pointer may be used after the binary is unloaded. */
typedef struct OfxPlugin {
    const char* pluginApi;
    /* Read together with pluginApi before anything else is relied on; for image effects it is
       compared with kOfxImageEffectPluginApiVersion. */
    int apiVersion;
    const char* pluginIdentifier;
    /* A new major version signals incompatibility with saved work, so two major versions of one
       identifier are distinct effects to a project. A minor step is meant to load older settings
       unchanged. */
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    /* Has to run before the first call of mainEntry, because the load action already needs the
       host record to fetch suites. */
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* Entry points a plug-in binary exports (OfxSetHost is optional). */
typedef int (*OfxGetNumberOfPluginsFunc)(void);
/* nth starts at zero: a binary that reports 3 plug-ins is asked for 0, 1 and 2. */
typedef OfxPlugin* (*OfxGetPluginFunc)(int nth);
/* When a binary exports this, it is called before the plug-ins are counted, so that the binary can
   adapt its list to the host. */
typedef OfxStatus (*OfxSetHostFunc)(const OfxHost* host);
/* These three strings are the exported symbol names looked up in the loaded library, so they must
   match letter for letter. */
#define kOfxGetNumberOfPluginsName "OfxGetNumberOfPlugins"
#define kOfxGetPluginName "OfxGetPlugin"
#define kOfxSetHostName "OfxSetHost"

typedef struct OfxRangeI {
    int min, max;
} OfxRangeI;
/* A span of time when used with OfxTime values, as in paramCopy's frameRange. */
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;
typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
/* Pixel rectangle with x1, y1 inside and x2, y2 just outside, so the width is x2 - x1: x1 = 0 and
   x2 = 1920 cover columns 0 to 1919. Integer rectangle properties carry the same four numbers in
   this order, at indices 0 to 3. */
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;
/* Double version for canonical coordinates, which don't depend on render scale or pixel aspect
   ratio. Regions of definition and of interest are given this way. */
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;

#define kOfxFlagInfiniteMax ((int)(1u << 31) - 1)
#define kOfxFlagInfiniteMin (-kOfxFlagInfiniteMax - 1)

/* Status codes */
#define kOfxStatOK 0
/* Plug-ins have these numbers compiled in, so a code can never be renumbered, only added. */
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
/* The three reply codes are answers and not errors, so code that treats every nonzero status as a
   failure would misread them. A yes-or-no question to the user, for example, comes back as one of
   the first two. */
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
/* What a plug-in returns for an action it doesn't handle; the host then applies that action's
   default behaviour instead of reporting a failure. */
#define kOfxStatReplyDefault ((int)14)
/* Codes from 1000 up belong to the image-effect API and its OpenGL rendering, apart from the
   generic range above. */
#define kOfxStatErrImageFormat ((int)1000)
#define kOfxStatGLOutOfMemory ((int)1001)
#define kOfxStatGLRenderFailed ((int)1002)

/* Generic actions */
#define kOfxActionLoad "OfxActionLoad"
/* Runs once after a successful load and before any instance exists. The describe-in-context action
   follows for each context the host wants to use, and unload comes last, when no instances remain. */
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
/* Sent before the host saves or copies an instance, so the plug-in can write state held in its
   private data back to its parameters. Leaving it out would lose such state. */
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
/* Sent between the matching begin and end actions below, which let a plug-in put off expensive
   work until a whole batch of changes has arrived. */
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"

/* Generic properties */
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
/* A pointer slot that belongs to the plug-in: it sets it while creating the instance and frees
   what it points to on destroy. The host only stores the value. */
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"

/* Object types */
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
/* A descriptor, used during the describe actions, and an instance are different objects with
   different property sets; this type string is how code holding only a property set can tell them
   apart. */
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

/* Change reasons */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
/* Lets a plug-in recognise changes it made itself through the parameter suite, and so avoid
   reacting to its own edits in a loop. */
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* ---- Property suite ---------------------------------------------------- */

#define kOfxPropertySuite "OfxPropertySuite"

/* Each property is an array of one type: index is zero-based, and the function used has to match
   the property's type. The slots run pointer, string, double, int in each group, and plug-ins call
   by slot position, so the order is as binding as the signatures. */
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index, const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
    /* The N forms transfer a whole array in one call, covering indices 0 to count - 1. A render
       window, for instance, is four ints with count 4. */
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count, const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index, void** value);
    /* The plug-in receives a pointer to text the host owns. It must not free it, and should copy
       it if it needs the text for longer. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index, double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count, char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
    /* Puts the property back to its default value, which is not the same as emptying it. */
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Reports how many values the property holds, which a caller needs before reading a
       variable-length property with an N function. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

/* ---- Memory suite ------------------------------------------------------ */

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
    /* The handle names the effect instance to charge the memory to and may be null when there is
       none. */
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    /* No handle and no size are passed, so the implementation has to find everything it needs from
       the pointer alone. */
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

/* ---- Multi-thread suite ------------------------------------------------ */

#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

typedef struct OfxMutex* OfxMutexHandle;
/* threadIndex runs from 0 to threadMax - 1, and threadMax is the number of threads really used.
   Work is split by both: with 1080 rows and threadMax 4, index 2 takes rows 540 to 809. */
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
    /* Returns only after every call of func has finished, so customArg may point to the caller's
       stack. nThreads is an upper wish; func must divide its work by the threadMax it is given, or
       part of the work is left undone. */
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    /* Returns a truth value, not a status: 0 means no here, although 0 is kOfxStatOK elsewhere. */
    int (*multiThreadIsSpawnedThread)(void);
    /* lockCount is the initial number of locks held by the creator, so 0 gives an unlocked mutex.
       Locks nest within one thread, and each needs its own unlock. */
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    /* The const applies to the handle, which is itself a pointer, and not to the mutex behind it,
       so these functions may still change or destroy it. */
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    /* Returns at once instead of waiting; the status says whether the lock was taken, and only
       then may it be unlocked. */
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

/* ---- Message suite ----------------------------------------------------- */

#define kOfxMessageSuite "OfxMessageSuite"

#define kOfxMessageFatal "OfxMessageFatal"
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
#define kOfxMessageLog "OfxMessageLog"
/* The one message type that expects an answer, returned as kOfxStatReplyYes or kOfxStatReplyNo. */
#define kOfxMessageQuestion "OfxMessageQuestion"

typedef struct OfxMessageSuiteV1 {
    /* format and the arguments after it follow printf rules, so the text has to be expanded during
       the call, while the variable arguments still exist. */
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

/* The first slot is the same as in V1, so the start of this table also has V1's layout. The two
   added calls work as a pair on one instance. */
typedef struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
    /* Unlike message, this text stays with the effect until it is cleared, which suits a lasting
       condition such as a file that can't be found. */
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId, const char* format,
                                      ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

/* ---- Progress and time-line suites ------------------------------------- */

#define kOfxProgressSuite "OfxProgressSuite"

typedef struct OfxProgressSuiteV1 {
    OfxStatus (*progressStart)(void* effectInstance, const char* label);
    /* progress goes from 0 to 1. A reply of kOfxStatReplyNo asks the plug-in to stop, so a host
       reports a user's cancel through this return value. */
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV1;

/* Only progressStart differs from V1, but it differs in the first slot. The tables are therefore
   not interchangeable, and the host needs a separate start function for each version. */
typedef struct OfxProgressSuiteV2 {
    OfxStatus (*progressStart)(void* effectInstance, const char* message, const char* messageid);
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV2;

#define kOfxTimeLineSuite "OfxTimeLineSuite"

typedef struct OfxTimeLineSuiteV1 {
    OfxStatus (*getTime)(void* instance, double* time);
    /* Moves the host's current time, which can trigger new renders and change actions before the
       call returns. */
    OfxStatus (*gotoTime)(void* instance, double time);
    OfxStatus (*getTimeBounds)(void* instance, double* firstTime, double* lastTime);
} OfxTimeLineSuiteV1;

/* ---- Parameters -------------------------------------------------------- */

#define kOfxParameterSuite "OfxParameterSuite"

/* A parameter and the set that holds it have separate handle types: the set is used to define,
   look up and group edits, the parameter to read and write values. */
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;

#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
/* Colour components travel as doubles, four for this type and three for RGB, so the type string
   decides how many variable arguments the value calls read. */
#define kOfxParamTypeRGBA "OfxParamTypeRGBA"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger2D "OfxParamTypeInteger2D"
#define kOfxParamTypeDouble3D "OfxParamTypeDouble3D"
#define kOfxParamTypeInteger3D "OfxParamTypeInteger3D"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeCustom "OfxParamTypeCustom"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypePushButton "OfxParamTypePushButton"
#define kOfxParamTypeParametric "OfxParamTypeParametric"

#define kOfxParamHostPropSupportsCustomAnimation "OfxParamHostPropSupportsCustomAnimation"
#define kOfxParamHostPropSupportsStringAnimation "OfxParamHostPropSupportsStringAnimation"
#define kOfxParamHostPropSupportsBooleanAnimation "OfxParamHostPropSupportsBooleanAnimation"
#define kOfxParamHostPropSupportsChoiceAnimation "OfxParamHostPropSupportsChoiceAnimation"
#define kOfxParamHostPropSupportsCustomInteract "OfxParamHostPropSupportsCustomInteract"
#define kOfxParamHostPropSupportsParametricAnimation "OfxParamHostPropSupportsParametricAnimation"
#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"
#define kOfxParamHostPropMaxPages "OfxParamHostPropMaxPages"
#define kOfxParamHostPropPageRowColumnCount "OfxParamHostPropPageRowColumnCount"

/* Pseudo-children for kOfxParamPropPageChild: placed among real parameter names, they leave a gap
   in the page layout. */
#define kOfxParamPageSkipRow "OfxParamPageSkipRow"
#define kOfxParamPageSkipColumn "OfxParamPageSkipColumn"

#define kOfxParamPropType "OfxParamPropType"
#define kOfxParamPropInteractV1 "OfxParamPropInteractV1"
#define kOfxParamPropInteractSize "OfxParamPropInteractSize"
#define kOfxParamPropInteractSizeAspect "OfxParamPropInteractSizeAspect"
#define kOfxParamPropInteractMinimumSize "OfxParamPropInteractMinimumSize"
#define kOfxParamPropInteractPreferedSize "OfxParamPropInteractPreferedSize"
#define kOfxParamPropHasHostOverlayHandle "OfxParamPropHasHostOverlayHandle"
/* The value itself starts with "k", unlike its neighbours. Plug-ins send exactly this string, so
   it must not be tidied up. */
#define kOfxParamPropUseHostOverlayHandle "kOfxParamPropUseHostOverlayHandle"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropIsAnimating "OfxParamPropIsAnimating"
#define kOfxParamPropIsAutoKeying "OfxParamPropIsAutoKeying"
/* The spelling is part of the interface, as is "Prefered" above; correcting it would stop the
   property from being found. */
#define kOfxParamPropPersistant "OfxParamPropPersistant"
/* With 0, a change of the parameter doesn't by itself cause a new render. */
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
#define kOfxParamPropPluginMayWrite "OfxParamPropPluginMayWrite"
#define kOfxParamPropCacheInvalidation "OfxParamPropCacheInvalidation"
/* The three values widen in reach: the changed time only, from there to the end, or the effect's
   whole range. */
#define kOfxParamInvalidateValueChange "OfxParamInvalidateValueChange"
#define kOfxParamInvalidateValueChangeToEnd "OfxParamInvalidateValueChangeToEnd"
#define kOfxParamInvalidateAll "OfxParamInvalidateAll"
#define kOfxParamPropCanUndo "OfxParamPropCanUndo"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
#define kOfxParamDoubleTypeTime "OfxParamDoubleTypeTime"
#define kOfxParamDoubleTypeAbsoluteTime "OfxParamDoubleTypeAbsoluteTime"
#define kOfxParamDoubleTypeX "OfxParamDoubleTypeX"
#define kOfxParamDoubleTypeY "OfxParamDoubleTypeY"
#define kOfxParamDoubleTypeXAbsolute "OfxParamDoubleTypeXAbsolute"
#define kOfxParamDoubleTypeYAbsolute "OfxParamDoubleTypeYAbsolute"
#define kOfxParamDoubleTypeXY "OfxParamDoubleTypeXY"
#define kOfxParamDoubleTypeXYAbsolute "OfxParamDoubleTypeXYAbsolute"
#define kOfxParamPropDefaultCoordinateSystem "OfxParamPropDefaultCoordinateSystem"
#define kOfxParamCoordinatesCanonical "OfxParamCoordinatesCanonical"
/* Normalised defaults are fractions of the project size: with a project 1920 wide and no offset,
   an x default of 0.5 stands for 960. */
#define kOfxParamCoordinatesNormalised "OfxParamCoordinatesNormalised"
#define kOfxParamPropShowTimeMarker "OfxParamPropShowTimeMarker"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropEnabled "OfxParamPropEnabled"
#define kOfxParamPropDataPtr "OfxParamPropDataPtr"
/* Options are an indexed list of strings, and the parameter's value is the zero-based index of the
   chosen one. */
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropChoiceOrder "OfxParamPropChoiceOrder"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* The display range only limits what a slider shows; kOfxParamPropMin and kOfxParamPropMax above
   bound the value itself. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropDimensionLabel "OfxParamPropDimensionLabel"
#define kOfxParamPropStringMode "OfxParamPropStringMode"
#define kOfxParamPropStringFilePathExists "OfxParamPropStringFilePathExists"
#define kOfxParamStringIsSingleLine "OfxParamStringIsSingleLine"
#define kOfxParamStringIsMultiLine "OfxParamStringIsMultiLine"
#define kOfxParamStringIsFilePath "OfxParamStringIsFilePath"
#define kOfxParamStringIsDirectoryPath "OfxParamStringIsDirectoryPath"
#define kOfxParamStringIsLabel "OfxParamStringIsLabel"
#define kOfxParamStringIsRichTextFormat "OfxParamStringIsRichTextFormat"
/* Macro name and string differ here: the value has no "Interp". Deriving one from the other would
   miss the property. */
#define kOfxParamPropCustomInterpCallbackV1 "OfxParamPropCustomCallbackV1"

/* The variadic slots carry no type information. The host has to look up the parameter's type first
   and read exactly the arguments that type implies; a wrong count or type is undefined behaviour. */
typedef struct OfxParameterSuiteV1 {
    /* Used on a descriptor's set during the describe-in-context action. It returns the new
       parameter's properties, not a handle for values; those handles come from paramGetHandle on
       an instance. */
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    /* The arguments are pointers to fill: four double* for RGBA, one int* for a boolean or choice,
       one char** for a string. */
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    /* The arguments are plain values: doubles, ints or a string pointer. C promotes a float passed
       here to double, so reading a float back from the argument list would be wrong. */
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    /* Keys are counted from zero in time order, so nthKey must be below the number paramGetNumKeys
       reports. */
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    /* direction picks the key relative to time: negative for the nearest one before, 0 for one
       exactly there, positive for the nearest one after. */
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    /* Keys are shifted by dstOffset, so a key at frame 10 lands at 15 with an offset of 5. A null
       frameRange copies the whole animation. */
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    /* Opens a block of edits that the host should present as one undo step under the given name;
       paramEditEnd has to follow, or the block stays open. */
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

/* ---- Interacts --------------------------------------------------------- */

#define kOfxInteractSuite "OfxInteractSuite"

typedef struct OfxInteract* OfxInteractHandle;

/* These calls work on an overlay or custom control, which has its own handle and property set
   apart from the effect it belongs to. */
typedef struct OfxInteractSuiteV1 {
    OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
    OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
    OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle* property);
} OfxInteractSuiteV1;

/* ---- Image effects ----------------------------------------------------- */

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

#define kOfxImageEffectSuite "OfxImageEffectSuite"

/* Stands for a descriptor in the describe actions and for an instance later on, so the functions
   that take it have to check which one they were given. */
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

/* Contexts */
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
/* In this context the host drives the time to fetch through a parameter called
   kOfxImageEffectRetimerParamName, which the plug-in must define. */
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

/* Actions */
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
/* Asks, for a given output region, which area of each input is needed. A blur reading 10 units to
   each side, for example, answers with a larger rectangle than it was asked for. */
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
/* Lets the plug-in name a clip and time whose image can be passed on unchanged, so that the host
   can skip the render. */
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
/* Brackets a run of render actions; the matching end action gives the plug-in the place to release
   what it set up for the run. */
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"

/* Clip names */
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageEffectSimpleSourceClipName "Source"
/* Host and plug-in find each other's clips by these fixed names, so they are identifiers and not
   labels to translate. */
#define kOfxImageEffectTransitionSourceFromClipName "SourceFrom"
#define kOfxImageEffectTransitionSourceToClipName "SourceTo"
/* A double parameter the host itself moves from 0 to 1 across the transition, with 0 giving the
   "from" image and 1 the "to" image. */
#define kOfxImageEffectTransitionParamName "Transition"
#define kOfxImageEffectRetimerParamName "SourceTime"

/* Host, descriptor and instance properties */
#define kOfxImageEffectHostPropIsBackground "OfxImageEffectHostPropIsBackground"
#define kOfxImageEffectHostPropNativeOrigin "OfxImageEffectHostPropNativeOrigin"
#define kOfxImageEffectHostPropNativeOriginBottomLeft "OfxImageEffectHostPropNativeOriginBottomLeft"
#define kOfxImageEffectPropSupportsOverlays "OfxImageEffectPropSupportsOverlays"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
/* When 0, the plug-in may fetch images only at the time being rendered. */
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
/* The string lacks the word "Supports" that the macro has; it is the string that both sides
   compare. */
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPropSetableFrameRate "OfxImageEffectPropSetableFrameRate"
#define kOfxImageEffectPropSetableFielding "OfxImageEffectPropSetableFielding"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropPluginHandle "OfxImageEffectPropPluginHandle"
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
/* Takes one of the three values below: one render at a time over all instances, one per instance,
   or any number at once even on a single instance. */
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
/* With 1, and a fully safe plug-in, the host may split a single frame into pieces and render them
   on several threads. */
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPluginPropOverlayInteractV1 "OfxImageEffectPluginPropOverlayInteractV1"
#define kOfxImageEffectPluginPropFieldRenderTwiceAlways "OfxImageEffectPluginPropFieldRenderTwiceAlways"
#define kOfxImageEffectPropClipPreferencesSlaveParam "OfxImageEffectPropClipPreferencesSlaveParam"
#define kOfxImageEffectInstancePropSequentialRender "OfxImageEffectInstancePropSequentialRender"
#define kOfxImageEffectInstancePropEffectDuration "OfxImageEffectInstancePropEffectDuration"
#define kOfxImageEffectPropProjectSize "OfxImageEffectPropProjectSize"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
#define kOfxImageEffectPropProjectOffset "OfxImageEffectPropProjectOffset"
/* Another mismatch to keep: the value has no "Project" in it. */
#define kOfxImageEffectPropProjectPixelAspectRatio "OfxImageEffectPropPixelAspectRatio"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
#define kOfxImageEffectPropFrameRange "OfxImageEffectPropFrameRange"
#define kOfxImageEffectPropUnmappedFrameRange "OfxImageEffectPropUnmappedFrameRange"
#define kOfxImageEffectPropUnmappedFrameRate "OfxImageEffectPropUnmappedFrameRate"
#define kOfxImageEffectPropFrameStep "OfxImageEffectPropFrameStep"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"
/* Two doubles, x and y, linking canonical units to pixels: at scale 0.5 and pixel aspect ratio 1,
   a width of 1920 units is 960 pixels. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
/* Four ints in pixels at the current render scale, unlike the regions below, which are canonical
   doubles. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"
#define kOfxImageEffectPropSequentialRenderStatus "OfxImageEffectPropSequentialRenderStatus"
#define kOfxImageEffectPropInteractiveRenderStatus "OfxImageEffectPropInteractiveRenderStatus"
#define kOfxImageEffectPropRenderQualityDraft "OfxImageEffectPropRenderQualityDraft"

/* Clip and image properties */
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
/* The unmapped pair describes the clip as it really is, before the host converts it to the
   components and depth the plug-in asked for. */
#define kOfxImageClipPropUnmappedPixelDepth "OfxImageClipPropUnmappedPixelDepth"
#define kOfxImageClipPropUnmappedComponents "OfxImageClipPropUnmappedComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageOpaque "OfxImageOpaque"
/* Both alpha values read "ImageAlpha" and spell "multiplied" in lower case, so they can't be built
   from the macro names. */
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImageClipPropFieldOrder "OfxImageClipPropFieldOrder"
#define kOfxImageClipPropFieldExtraction "OfxImageClipPropFieldExtraction"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
#define kOfxImageClipPropContinuousSamples "OfxImageClipPropContinuousSamples"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
/* Points to the pixel at x1, y1 of the bounds, the bottom left, not to pixel 0, 0. With bounds
   starting at 10, 20 and 16-byte RGBA float pixels, pixel 12, 21 lies one row step plus 32 bytes
   further on. */
#define kOfxImagePropData "OfxImagePropData"
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
/* Distance in bytes from one row to the next one up. It can exceed the width in bytes because of
   padding, and is negative when rows are stored top first, so it must be handled as signed. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"

/* Clip-preferences outArgs are these prefixes followed by the clip's name. */
#define kOfxImageClipPropComponentsPrefix "OfxImageClipPropComponents_"
#define kOfxImageClipPropDepthPrefix "OfxImageClipPropDepth_"
#define kOfxImageClipPropPARPrefix "OfxImageClipPropPAR_"

/* The field values start with "OfxField", without the "Image" of their macros. */
#define kOfxImageFieldNone "OfxFieldNone"
#define kOfxImageFieldBoth "OfxFieldBoth"
#define kOfxImageFieldLower "OfxFieldLower"
#define kOfxImageFieldUpper "OfxFieldUpper"
#define kOfxImageFieldSingle "OfxFieldSingle"
#define kOfxImageFieldDoubled "OfxFieldDoubled"

#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

#define kOfxBitDepthNone "OfxBitDepthNone"
/* Size per component, not per pixel: byte takes 1 byte, short and half 2 each, float 4. An RGBA
   float pixel is therefore 16 bytes. */
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    /* Belongs to the describe-in-context action; the properties set on the result declare what the
       clip accepts. Instances use clipGetHandle to reach the clip. */
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    /* Each image obtained here must be given back through clipReleaseImage, or the host has to
       keep its pixels. region may be null, which leaves the area to the host. */
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    /* An image has no handle type of its own: it is a property set holding the data pointer,
       bounds and row bytes, and after this call that pointer is no longer valid. */
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    /* Returns nonzero when rendering should stop, not a status. Plug-ins poll it inside their
       render loops, so it should be cheap and callable from several threads. */
    int (*abort)(OfxImageEffectHandle imageEffect);
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    /* The address is only good while the block is locked, since the host may move unlocked memory.
       Plug-ins have to ask again after each new lock instead of keeping an old pointer. */
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_OFX_ABI_H */
