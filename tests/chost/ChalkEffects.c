/* "Corvane Chalk", an effect library written in C: its library object and
 * effects are plain structures with tables of C functions. Effects: 0
 * "Invert" (8-bit BGRA, colour inverted, alpha kept), 1 "Clear" (every byte
 * of the destination zero). The library's frame processor comes from the
 * manager it was bound to. */
#include "tests/chost/CInterfaces.h"

#include <stdlib.h>
#include <string.h>

#define CHALK_EXPORT __attribute__((visibility("default")))

static int32_t liveObjects;
static CModulon* boundManager;

static bool SameGuid(const CGUID* a, const CGUID* b) { return memcmp(a, b, sizeof *a) == 0; }

/* ---- effects */

typedef struct {
    CVideoEffect base;
    uint32_t references;
    uint32_t index;
} ChalkEffect;

static const char* const effectNames[] = {"Invert", "Clear"};
enum { kEffectCount = 2 };

static uint32_t EffectAddRef(CVideoEffect* self)
{
    return __atomic_add_fetch(&((ChalkEffect*)self)->references, 1, __ATOMIC_ACQ_REL);
}

static uint32_t EffectRelease(CVideoEffect* self)
{
    const uint32_t now = __atomic_sub_fetch(&((ChalkEffect*)self)->references, 1, __ATOMIC_ACQ_REL);
    if (now == 0) {
        free(self);
        __atomic_sub_fetch(&liveObjects, 1, __ATOMIC_ACQ_REL);
    }
    return now;
}

static HRESULT EffectQueryInterface(CVideoEffect* self, const CGUID* iid, void** object)
{
    if (SameGuid(iid, &C_IID_IUnknown) || SameGuid(iid, &C_IID_IVideoEffect)) {
        EffectAddRef(self);
        *object = self;
        return C_S_OK;
    }
    *object = NULL;
    return C_E_NOINTERFACE;
}

static const char* EffectGetName(CVideoEffect* self) { return effectNames[((ChalkEffect*)self)->index]; }

static uint32_t EffectGetFlags(CVideoEffect* self)
{
    (void)self;
    return C_EFFECT_FILTER | C_EFFECT_ACCEPTS_8BIT | C_EFFECT_USABLE;
}

static bool EffectGetParameterInfo(CVideoEffect* self, uint32_t index, void* info)
{
    (void)self;
    (void)index;
    (void)info;
    return false;
}

static bool EffectRenderFrame(CVideoEffect* self, void* host, const CFrameDescriptor* source,
                              const CFrameDescriptor* secondSource, CFrameDescriptor* destination,
                              const CRenderParams* params)
{
    (void)host;
    (void)secondSource;
    (void)params;
    if (source == NULL || destination == NULL || source->format != C_BGRA8 || destination->format != C_BGRA8 ||
        source->bytesPerPixel != 4 || destination->bytesPerPixel != 4)
        return false;
    const int32_t width = source->width < destination->width ? source->width : destination->width;
    const int32_t height = source->height < destination->height ? source->height : destination->height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = (const uint8_t*)source->data + (ptrdiff_t)y * source->stride;
        uint8_t* out = (uint8_t*)destination->data + (ptrdiff_t)y * destination->stride;
        for (int32_t x = 0; x < width * 4; ++x) {
            if (((ChalkEffect*)self)->index == 1)
                out[x] = 0;
            else
                out[x] = (x % 4 == 3) ? in[x] : (uint8_t)(255 - in[x]);
        }
    }
    return true;
}

static int64_t EffectSpare7(CVideoEffect* self)
{
    (void)self;
    return 0;
}

static bool EffectGetHostNameRecord(CVideoEffect* self, void* record)
{
    (void)self;
    (void)record;
    return false;
}

static const CVideoEffectTable effectTable = {
    EffectQueryInterface,   EffectAddRef,      EffectRelease, EffectGetName,           EffectGetFlags,
    EffectGetParameterInfo, EffectRenderFrame, EffectSpare7,  EffectGetHostNameRecord,
};

/* ---- the library object: one per process, not counted */

static HRESULT LibraryQueryInterface(CEffectLibrary* self, const CGUID* iid, void** object)
{
    if (SameGuid(iid, &C_IID_IUnknown) || SameGuid(iid, &C_IID_IEffectLibrary)) {
        *object = self;
        return C_S_OK;
    }
    *object = NULL;
    return C_E_NOINTERFACE;
}

static uint32_t LibraryAddRef(CEffectLibrary* self)
{
    (void)self;
    return 1;
}

static uint32_t LibraryRelease(CEffectLibrary* self)
{
    (void)self;
    return 0;
}

static const char* LibraryGetName(CEffectLibrary* self)
{
    (void)self;
    return "Corvane Chalk";
}

static CVideoEffect* LibraryCreateEffect(CEffectLibrary* self, uint32_t effectIndex)
{
    (void)self;
    if (effectIndex >= kEffectCount)
        return NULL;
    ChalkEffect* effect = calloc(1, sizeof *effect);
    if (effect == NULL)
        return NULL;
    effect->base.table = &effectTable;
    effect->references = 1;
    effect->index = effectIndex;
    __atomic_add_fetch(&liveObjects, 1, __ATOMIC_ACQ_REL);
    return &effect->base;
}

static void LibrarySpare5(CEffectLibrary* self) { (void)self; }

static int64_t LibrarySpare(CEffectLibrary* self)
{
    (void)self;
    return 0;
}

static CFrameProcessor* LibraryCreateFrameProcessor(CEffectLibrary* self)
{
    (void)self;
    CModulon* manager = __atomic_load_n(&boundManager, __ATOMIC_ACQUIRE);
    return manager != NULL ? manager->table->CreateFrameProcessor(manager) : NULL;
}

static const CEffectLibraryTable libraryTable = {
    LibraryQueryInterface, LibraryAddRef, LibraryRelease, LibraryGetName,
    LibraryCreateEffect,   LibrarySpare5, LibrarySpare,   LibraryCreateFrameProcessor,
    LibrarySpare,
};

static CEffectLibrary library = {&libraryTable};

CHALK_EXPORT CEffectLibrary* GetEffectLibraryWithManager(CModulon* manager)
{
    if (manager == NULL)
        return NULL;
    CModulon* expected = NULL;
    __atomic_compare_exchange_n(&boundManager, &expected, manager, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return &library;
}

CHALK_EXPORT bool CanUnloadDLLNow(void) { return __atomic_load_n(&liveObjects, __ATOMIC_ACQUIRE) == 0; }
