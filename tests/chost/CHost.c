/* A host adapter written in C: loads Modulon64.so with dlopen and drives it
 * through its exports and tables only. Given the library's path, it
 *   - takes the manager from GetModulon and hands it its host information,
 *     then reads that back through the host-information interface;
 *   - creates the effect "Invert" of the C effect library "Corvane Chalk"
 *     (looked for beside the manager) and renders one frame with it;
 *   - processes frames with a frame processor from the manager;
 *   - gives every reference back and unloads the library when allowed.
 * With "--installed" after the path it checks an installation instead of the
 * C effect library: the manager's shared setting "Install Path 64" names the
 * folder the manager was loaded from, and the OpenFX bridge installed there
 * loads and answers the manager's question about a previous crash.
 * Prints one line per failed check and "c host: ok" at the end; the exit
 * status is the number of failed checks (at most 100). */
#include "tests/chost/CInterfaces.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int failures;

/* Each condition is evaluated once: some of them are calls. */
static bool Check(bool holds, int line, const char* text)
{
    if (!holds) {
        fprintf(stderr, "c host: check failed at line %d: %s\n", line, text);
        ++failures;
    }
    return holds;
}

#define CHECK(condition) ((void)Check((condition), __LINE__, #condition))

#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!Check((condition), __LINE__, #condition))                                                                 \
            return;                                                                                                    \
    } while (0)

enum { kWidth = 3, kHeight = 2 };

static void FillPixels(uint8_t* pixels)
{
    for (int i = 0; i < kWidth * kHeight * 4; ++i)
        pixels[i] = (uint8_t)(10 * i + 1);
}

static CFrameDescriptor Frame(uint8_t* pixels)
{
    CFrameDescriptor frame;
    memset(&frame, 0, sizeof frame);
    frame.data = pixels;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.stride = kWidth * 4;
    frame.bytesPerPixel = 4;
    frame.format = C_BGRA8;
    return frame;
}

static void HostInformation(CModulon* manager)
{
    static const uint16_t wideName[] = {'C', ' ', 'H', 'o', 's', 't', 0};
    CHostInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.hostName = "C Host";
    info.hostNameW = wideName;
    info.hostValueA = 7;
    info.hostValueB = -1;
    info.hostValueC = -1;
    info.hostValueD = -1;
    info.hostValueE = 42;
    info.hostText = "written in C";
    CHECK(manager->table->SetHostInfo(manager, &info));

    CGetHostInfo* reader = NULL;
    REQUIRE(manager->table->QueryInterface(manager, &C_IID_IGetHostInfo, (void**)&reader) == C_S_OK);
    REQUIRE(reader != NULL);
    CHostInfo back;
    memset(&back, 0xAB, sizeof back);
    back.size = sizeof back;
    CHECK(reader->table->GetHostInfo(reader, &back));
    CHECK(back.hostName != NULL && strcmp(back.hostName, "C Host") == 0);
    CHECK(back.hostNameW != NULL && back.hostNameW[0] == 'C' && back.hostNameW[6] == 0);
    CHECK(back.hostValueA == 7);
    CHECK(back.hostValueE == 42);
    CHECK(back.hostText != NULL && strcmp(back.hostText, "written in C") == 0);
    CHECK(back.reserved == 0);
    reader->table->Release(reader);
}

static void EffectFromCLibrary(CModulon* manager)
{
    const uint32_t index = manager->table->GetEffectIndex(manager, "Corvane Chalk", "Invert");
    CHECK(index == 0);
    CHECK(manager->table->GetEffectIndex(manager, "Corvane Chalk", "Clear") == 1);
    CHECK(manager->table->GetEffectIndex(manager, "Corvane Chalk", "Missing") == C_INVALID_EFFECT_INDEX);
    REQUIRE(index != C_INVALID_EFFECT_INDEX);

    CVideoEffect* effect = manager->table->CreateEffect(manager, "Corvane Chalk", (int32_t)index);
    REQUIRE(effect != NULL);
    CHECK(strcmp(effect->table->GetName(effect), "Invert") == 0);
    CHECK((effect->table->GetFlags(effect) & C_EFFECT_USABLE) == C_EFFECT_USABLE);

    uint8_t in[kWidth * kHeight * 4], out[kWidth * kHeight * 4];
    FillPixels(in);
    memset(out, 0, sizeof out);
    CFrameDescriptor source = Frame(in), destination = Frame(out);
    CRenderParams params;
    memset(&params, 0, sizeof params);
    params.size = sizeof params;
    CHECK(effect->table->RenderFrame(effect, NULL, &source, NULL, &destination, &params));
    for (int i = 0; i < kWidth * kHeight * 4; ++i)
        CHECK(out[i] == (i % 4 == 3 ? in[i] : (uint8_t)(255 - in[i])));
    CHECK(effect->table->Release(effect) == 0);

    /* No such library: no effect, and nothing breaks. */
    CHECK(manager->table->CreateEffect(manager, "Corvane Nowhere", 0) == NULL);
}

static void InstalledSettings(CModulon* manager, const char* libraryPath)
{
    char folder[4096];
    const char* slash = strrchr(libraryPath, '/');
    REQUIRE(slash != NULL && (size_t)(slash - libraryPath) < sizeof folder);
    memcpy(folder, libraryPath, (size_t)(slash - libraryPath));
    folder[slash - libraryPath] = 0;

    char value[4096];
    memset(value, 0, sizeof value);
    CHECK(manager->table->GetSetting(manager, NULL, -1, "Install Path 64", value, sizeof value - 1));
    if (strcmp(value, folder) != 0) {
        fprintf(stderr, "c host: \"Install Path 64\" is \"%s\", the manager lies in \"%s\"\n", value, folder);
        ++failures;
    }

    memset(value, 0, sizeof value);
    CHECK(
        manager->table->GetSetting(manager, "TesswayB", -1, "OFX Library previously crashed", value, sizeof value - 1));
    CHECK(strcmp(value, "no") == 0);
}

static void ProcessFrames(CFrameProcessor* processor)
{
    uint8_t in[kWidth * kHeight * 4], out[kWidth * kHeight * 4];
    FillPixels(in);
    memset(out, 0, sizeof out);
    CFrameDescriptor source = Frame(in), destination = Frame(out);
    CHECK(processor->table->CopyFrame(processor, &source, &destination));
    CHECK(memcmp(in, out, sizeof in) == 0);

    static const int32_t reverse[4] = {3, 2, 1, 0};
    CHECK(processor->table->SwapChannels(processor, &destination, reverse));
    for (int p = 0; p < kWidth * kHeight; ++p)
        for (int c = 0; c < 4; ++c)
            CHECK(out[p * 4 + c] == in[p * 4 + 3 - c]);

    CHECK(processor->table->FlipVertical(processor, &source));
    uint8_t expected[kWidth * kHeight * 4];
    FillPixels(expected);
    CHECK(memcmp(in, expected + kWidth * 4, kWidth * 4) == 0);
    CHECK(memcmp(in + kWidth * 4, expected, kWidth * 4) == 0);

    /* A refused call answers false instead of touching memory. */
    CHECK(!processor->table->CopyFrame(processor, NULL, &destination));
}

static void FrameProcessors(CModulon* manager)
{
    CFrameProcessor* processor = manager->table->CreateFrameProcessor(manager);
    REQUIRE(processor != NULL);
    ProcessFrames(processor);
    CHECK(processor->table->Release(processor) == 0);
}

int main(int argc, char** argv)
{
    const bool installed = argc == 3 && strcmp(argv[2], "--installed") == 0;
    if (argc != 2 && !installed) {
        fprintf(stderr, "usage: %s /path/to/Modulon64.so [--installed]\n", argv[0]);
        return 100;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "c host: %s\n", dlerror());
        return 100;
    }
    CGetModulonFunc getModulon;
    CCanUnloadDLLNowFunc canUnload;
    *(void**)&getModulon = dlsym(module, "GetModulon");
    *(void**)&canUnload = dlsym(module, "CanUnloadDLLNow");
    if (getModulon == NULL || canUnload == NULL) {
        fprintf(stderr, "c host: the manager's exports are missing\n");
        return 100;
    }

    CModulon* manager = getModulon();
    if (manager == NULL) {
        fprintf(stderr, "c host: GetModulon answered null\n");
        return 100;
    }
    HostInformation(manager);
    if (installed)
        InstalledSettings(manager, argv[1]);
    else
        EffectFromCLibrary(manager);
    FrameProcessors(manager);
    CHECK(manager->table->Release(manager) == 0);

    /* A bound OpenFX bridge never lets its manager go during the process. */
    if (!installed)
        CHECK(canUnload());
    if (canUnload())
        CHECK(dlclose(module) == 0);

    if (failures == 0)
        printf("c host: ok\n");
    return failures > 100 ? 100 : failures;
}
