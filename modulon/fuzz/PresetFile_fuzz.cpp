// Preset files are shared between users and machines: any bytes must load
// or be refused, and a loaded preset saved again must load back as it was
// (the names byte for byte; numbers after their first save, once they have
// the file's six significant digits).
#include "common/fuzz/FuzzInput.h"
#include "modulon/outward/PresetSaver.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The folder is made on the first call and reused by every later input in the process.
const std::string& Folder()
{
    // Never destroyed, so the clean-up at exit can still name it.
    static const std::string* const folder = [] {
        // Each save is synced to disk: memory-backed files keep runs fast.
        char pattern[] = "/dev/shm/fuzz_preset_file.XXXXXX";
        // mkdtemp rewrites the X's in place and returns the same local array, so the path is
        // copied to the heap before the lambda ends.
        const char* made = mkdtemp(pattern);
        corvane::testing::fuzzing::Require(made != nullptr);
        auto* path = new std::string(made);
        // atexit takes a plain function pointer, so the lambda captures nothing and gets the path
        // through Folder(). The files go first because rmdir removes only an empty folder; their
        // names must match those used by the fuzz entry point.
        std::atexit([] {
            for (const char* name : {"/input.cveffect", "/saved.cveffect"})
                ::unlink((Folder() + name).c_str());
            ::rmdir(Folder().c_str());
        });
        return path;
    }();
    return *folder;
}

// Frees the parameters on every way out of the scope, including the early return after a refused
// file.
struct Loaded {
    EffectPreset record{};
    ~Loaded() { FreePresetParameters(record.parameters); }
};

// Bits are compared, so 0.0 and -0.0 differ, while two NaNs match whatever their payloads.
bool SameNumber(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Only the union member chosen by the type is compared; the value's remaining bytes may differ.
bool SameValue(ParamType type, const ParamValue& a, const ParamValue& b)
{
    switch (type) {
    case ParamType::Point: return SameNumber(a.point.x, b.point.x) && SameNumber(a.point.y, b.point.y);
    case ParamType::Number: return SameNumber(a.number, b.number);
    case ParamType::Choice:
    case ParamType::ChoiceLegacy: return a.choice == b.choice;
    case ParamType::Colour: return a.colour == b.colour;
    case ParamType::Boolean: return a.boolean == b.boolean;
    // Groups, texts, buttons and unlisted types count as equal whatever their bytes hold.
    default: return true;
    }
}

bool SameTexts(const EffectPreset& a, const EffectPreset& b)
{
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.libraryName, b.libraryName) == 0 &&
           std::strcmp(a.effectName, b.effectName) == 0;
}

bool SameParameters(const EffectPreset& a, const EffectPreset& b)
{
    const size_t count = PresetParameterCount(a.parameters);
    // Equal counts keep the shared index within both arrays.
    if (count != PresetParameterCount(b.parameters))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const PresetParameter& x = a.parameters.first[i];
        const PresetParameter& y = b.parameters.first[i];
        if (x.type != y.type || !SameValue(x.type, x.value, y.value))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = Folder() + "/input.cveffect";
    const std::string saved = Folder() + "/saved.cveffect";
    {
        std::FILE* file = std::fopen(input.c_str(), "wb");
        corvane::testing::fuzzing::Require(file != nullptr);
        corvane::testing::fuzzing::Require(size == 0 || std::fwrite(data, 1, size, file) == size);
        // Closing flushes the buffered bytes, so the read by name below sees the whole input.
        corvane::testing::fuzzing::Require(std::fclose(file) == 0);
    }
    Loaded first;
    // Refusal is a valid outcome; once a file loads, any later failure is a finding.
    if (!corvane::modulon::ReadPresetFile(input, first.record))
        return 0;

    corvane::testing::fuzzing::Require(corvane::modulon::WritePresetFile(saved, first.record));
    Loaded second;
    corvane::testing::fuzzing::Require(corvane::modulon::ReadPresetFile(saved, second.record));
    corvane::testing::fuzzing::Require(SameTexts(first.record, second.record));
    // Only the count is checked here, since the first save may round numbers: 0.12345678 can
    // return as 0.123457.
    corvane::testing::fuzzing::Require(PresetParameterCount(first.record.parameters) ==
                                       PresetParameterCount(second.record.parameters));

    corvane::testing::fuzzing::Require(corvane::modulon::WritePresetFile(saved, second.record));
    Loaded third;
    corvane::testing::fuzzing::Require(corvane::modulon::ReadPresetFile(saved, third.record));
    corvane::testing::fuzzing::Require(SameTexts(second.record, third.record));
    // The second save starts from already rounded numbers, so types and values must now match
    // exactly.
    corvane::testing::fuzzing::Require(SameParameters(second.record, third.record));
    return 0;
}
