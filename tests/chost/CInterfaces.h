/* The binary interfaces as a host adapter or effect library written in C
 * declares them: each object starts with a pointer to a table of functions
 * that take the object as their first argument. Only the slots the C host
 * test and the C effect library call are named; the others are kept as
 * placeholders so that every named slot sits at its position. */
#ifndef CORVANE_TESTS_CINTERFACES_H
#define CORVANE_TESTS_CINTERFACES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Signed, so codes with the top bit set, which are the failures, are negative. */
typedef int32_t HRESULT;
typedef struct {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} CGUID;

#define C_S_OK ((HRESULT)0)
#define C_E_NOINTERFACE ((HRESULT)0x80004002u)

/* Being static, these constants are copied into each source file that includes the header. Compare
   identifiers by content, never by address. */
static const CGUID C_IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const CGUID C_IID_IGetHostInfo = {0x2921A27E, 0x219C, 0x4D7E, {0x8D, 0x8E, 0x03, 0xD6, 0x04, 0xD4, 0xE1, 0xE3}};
static const CGUID C_IID_IEffectLibrary = {
    0x9B8D0B5F, 0x065A, 0x46B1, {0x88, 0x9C, 0xF0, 0x57, 0x93, 0x4C, 0xE8, 0xA4}};
static const CGUID C_IID_IVideoEffect = {0x0BCF7FCD, 0x6BE5, 0x4A40, {0x9A, 0x49, 0xA6, 0x8D, 0x6B, 0xF6, 0x60, 0x26}};

/* Takes the room of one function pointer, so an array of n placeholders moves the next named slot
   n places on. The signature is not the real one, so never call through it. */
typedef void (*CUnusedSlot)(void);

/* Frame records. */
enum { C_BGRA8 = 0 };
/* With 8-byte pointers, data and the four integers fill bytes 0 to 23 and reserved runs to 31,
   which puts format at 32. The last four bytes bring the record to 40. */
typedef struct {
    void* data;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t bytesPerPixel;
    uint8_t reserved[8];
    int32_t format;
    uint8_t upsideDown;
    uint8_t premultiplied;
    uint8_t padding[2];
} CFrameDescriptor;
_Static_assert(sizeof(CFrameDescriptor) == 40, "frame record");
_Static_assert(offsetof(CFrameDescriptor, format) == 32, "frame record");

/* The two leading integers and five doubles take 48 bytes. The next integer, the short and the
   explicit padding reach 56, where hostDouble is aligned without a hidden gap. */
typedef struct {
    int32_t size;
    uint32_t flags;
    double progress;
    double time;
    double duration;
    double frameRate;
    double pixelAspectRatio;
    int32_t hostValue;
    int16_t fieldOrder;
    uint8_t padding[2];
    double hostDouble;
} CRenderParams;
_Static_assert(sizeof(CRenderParams) == 64, "render record");

#pragma pack(push, 4)
/* Packing to 4 bytes puts hostName at offset 4 and hostText at 40. Natural alignment would insert
   gaps and make the record 64 bytes instead of 56. The caller fills in size before passing the
   record, for reading as well as for writing. */
typedef struct {
    uint32_t size;
    const char* hostName;
    const uint16_t* hostNameW;
    int32_t hostValueA;
    int32_t hostValueB;
    int32_t hostValueC;
    int32_t hostValueD;
    int32_t hostValueE;
    const char* hostText;
    uint64_t reserved;
} CHostInfo;
#pragma pack(pop)
_Static_assert(sizeof(CHostInfo) == 56, "host information record");
_Static_assert(offsetof(CHostInfo, hostText) == 40, "host information record");

/* Fills slots 0 to 2, so a table's own functions begin at slot 3. The last declaration has no
   semicolon; the place of use supplies it. */
#define C_UNKNOWN_SLOTS(Self)                                                                                          \
    HRESULT (*QueryInterface)(Self * self, const CGUID* iid, void** object);                                           \
    uint32_t (*AddRef)(Self * self);                                                                                   \
    uint32_t (*Release)(Self * self)

/* The typedef comes before the table because the table's functions take a pointer to the object,
   whose struct is defined only afterwards. */
typedef struct CUnknown CUnknown;
typedef struct {
    C_UNKNOWN_SLOTS(CUnknown);
} CUnknownTable;
struct CUnknown {
    const CUnknownTable* table;
};

/* The frame processor: slots 3 (CopyFrame), 10 (SwapChannels), 14
 * (FlipVertical). */
typedef struct CFrameProcessor CFrameProcessor;
typedef struct {
    C_UNKNOWN_SLOTS(CFrameProcessor);
    bool (*CopyFrame)(CFrameProcessor* self, const CFrameDescriptor* source, CFrameDescriptor* destination);
    /* Six placeholders after slot 3 put SwapChannels at 10; the three after it put FlipVertical at
       14. */
    CUnusedSlot slots4to9[6];
    bool (*SwapChannels)(CFrameProcessor* self, CFrameDescriptor* frame, const int32_t* order);
    CUnusedSlot slots11to13[3];
    bool (*FlipVertical)(CFrameProcessor* self, CFrameDescriptor* frame);
} CFrameProcessorTable;
struct CFrameProcessor {
    const CFrameProcessorTable* table;
};

/* An effect: slots 3-8 of the effect interface. */
typedef struct CVideoEffect CVideoEffect;
typedef struct {
    C_UNKNOWN_SLOTS(CVideoEffect);
    const char* (*GetName)(CVideoEffect* self);
    uint32_t (*GetFlags)(CVideoEffect* self);
    bool (*GetParameterInfo)(CVideoEffect* self, uint32_t index, void* info);
    /* The C host passes NULL for both host and secondSource when it renders a filter, so an effect
       driven by it must cope without them. */
    bool (*RenderFrame)(CVideoEffect* self, void* host, const CFrameDescriptor* source,
                        const CFrameDescriptor* secondSource, CFrameDescriptor* destination,
                        const CRenderParams* params);
    /* Not called by the C host, but it must stay so that GetHostNameRecord remains at slot 8. */
    int64_t (*Spare7)(CVideoEffect* self);
    bool (*GetHostNameRecord)(CVideoEffect* self, void* record);
} CVideoEffectTable;
struct CVideoEffect {
    const CVideoEffectTable* table;
};

#define C_EFFECT_FILTER 0x1u
#define C_EFFECT_ACCEPTS_8BIT 0x40u
/* Two bits, 0x4000 and 0x4. Mask and compare with the whole value, as a plain nonzero test would
   accept either bit alone. */
#define C_EFFECT_USABLE 0x4004u

/* The manager: slots 3, 5, 9, 16 and 25 of its 28. */
typedef struct CModulon CModulon;
typedef struct {
    C_UNKNOWN_SLOTS(CModulon);
    /* The index is signed here, while GetEffectIndex answers an unsigned one. Compare with
       C_INVALID_EFFECT_INDEX before casting, since that value would turn into -1. */
    CVideoEffect* (*CreateEffect)(CModulon* self, const char* libraryName, int32_t effectIndex);
    CUnusedSlot slot4;
    CFrameProcessor* (*CreateFrameProcessor)(CModulon* self);
    CUnusedSlot slots6to8[3];
    bool (*SetHostInfo)(CModulon* self, const CHostInfo* info);
    CUnusedSlot slots10to15[6];
    /* The C host reads a shared setting with a NULL libraryName and index -1. It zeroes its buffer
       and passes one byte less than its size, so the text is terminated in any case. */
    bool (*GetSetting)(CModulon* self, const char* libraryName, int32_t effectIndex, const char* settingName,
                       char* buffer, uint32_t bufferSize);
    CUnusedSlot slots17to24[8];
    uint32_t (*GetEffectIndex)(CModulon* self, const char* libraryName, const char* effectName);
    CUnusedSlot slots26to27[2];
} CModulonTable;
struct CModulon {
    const CModulonTable* table;
};
/* A miscounted placeholder array would send calls to the wrong function without any warning; these
   checks turn that into a compile error. */
_Static_assert(offsetof(CModulonTable, GetEffectIndex) == 25 * sizeof(void*), "manager slot 25");
_Static_assert(offsetof(CModulonTable, GetSetting) == 16 * sizeof(void*), "manager slot 16");
_Static_assert(offsetof(CFrameProcessorTable, FlipVertical) == 14 * sizeof(void*), "frame processor slot 14");

typedef struct CGetHostInfo CGetHostInfo;
typedef struct {
    C_UNKNOWN_SLOTS(CGetHostInfo);
    bool (*GetHostInfo)(CGetHostInfo* self, CHostInfo* info);
} CGetHostInfoTable;
struct CGetHostInfo {
    const CGetHostInfoTable* table;
};

/* An effect library: slots 3-8. */
typedef struct CEffectLibrary CEffectLibrary;
typedef struct {
    C_UNKNOWN_SLOTS(CEffectLibrary);
    const char* (*GetName)(CEffectLibrary* self);
    /* Takes an unsigned index, unlike the manager's CreateEffect, which also needs a library name. */
    CVideoEffect* (*CreateEffect)(CEffectLibrary* self, uint32_t effectIndex);
    void (*Spare5)(CEffectLibrary* self);
    int64_t (*Spare6)(CEffectLibrary* self);
    CFrameProcessor* (*CreateFrameProcessor)(CEffectLibrary* self);
    int64_t (*Spare8)(CEffectLibrary* self);
} CEffectLibraryTable;
struct CEffectLibrary {
    const CEffectLibraryTable* table;
};

#define C_INVALID_EFFECT_INDEX 0xFFFFFFFFu

typedef CModulon* (*CGetModulonFunc)(void);
typedef bool (*CCanUnloadDLLNowFunc)(void);

#endif
