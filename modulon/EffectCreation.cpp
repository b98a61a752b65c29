#include "modulon/CModulon.h"
#include "modulon/ForeignCalls.h"
#include "modulon/OutprocBundle.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"

#include "platform/diag/Boundary.h"

#include <map>
#include <utility>

namespace corvane::modulon {

namespace {

constexpr char kOopMarker[] = "[OOP]";
// GetEffectIndex asks a library for at most this many effects.
constexpr uint32_t kMaxEffectScan = 1000;

uintptr_t RegistrationKey(const IVideoEffect* effect) noexcept { return reinterpret_cast<uintptr_t>(effect); }

CVString EffectName(IVideoEffect* effect)
{
    const char* name = effect->GetName();
    return CVString(name);
}

} // namespace

IVideoEffect* CModulon::CreateEffect(const char* libraryName, int32_t effectIndex)
{
    CCritSectLock guard(&lock);
    IVideoEffect* effect = nullptr;
    try {
        CVString name(libraryName);
        bool outOfProcess = false;
        if (name.FindNoCase(CVString(kOopMarker)) != CVString::npos) {
            name = TrimString(name.ReplaceOopTag(CVString()));
            outOfProcess = true;
        }

        IEffectLibrary* library = FindOrLoadLibrary(name);
        if (library == nullptr)
            return nullptr;
        effect = library->CreateEffect(static_cast<uint32_t>(effectIndex));
        if (effect == nullptr)
            return nullptr;

        if (!IsEffectAvailable(name, EffectName(effect))) {
            ReleaseQuietly(effect);
            return nullptr;
        }
        if (outOfProcess)
            effect = MoveOutOfProcess(effect, name, effectIndex);

        EffectRegistration& registration = registrations[RegistrationKey(effect)];
        registration.libraryName = std::move(name);
        registration.effectIndex = effectIndex;
        return effect;
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::CreateEffect");
        // Out of memory, or a foreign object threw: the caller gets nothing
        // and no effect stays behind.
        ReleaseQuietly(effect);
        return nullptr;
    }
}

IVideoEffect* CModulon::MoveOutOfProcess(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex)
{
    // Only effects that can render on the graphics path may move.
    void* gpuEffect = nullptr;
    const HRESULT status = effect->QueryInterface(IID_IVideoGPUEffect, &gpuEffect);
    if (FAILED(status) || gpuEffect == nullptr)
        return effect;
    ReleaseQuietly(static_cast<IVideoGPUEffect*>(gpuEffect));

    if (!outproc) {
        // One attempt per release pass: a bundle that failed to load stays
        // empty until the pass destroys it.
        outproc = std::make_unique<Common::OutprocBundle>();
        if (outproc->Load(Self()) && OutprocCreator() != nullptr) {
            HostInfo info = MakeHostInfoRequest();
            GetHostInfo(&info);
            OutprocCreator()->SetHostInfo(&info);
        }
    }
    IOutOfProcessEffectsCreator* creator = OutprocCreator();
    if (creator == nullptr)
        return effect;
    IVideoEffect* remote = creator->CreateEffect(libraryName.CStr(), effectIndex);
    if (remote == nullptr)
        return effect; // a failed move is no failure: the effect runs here
    ReleaseQuietly(effect);
    return remote;
}

void CModulon::ForwardHostInfoToOutproc()
{
    CCritSectLock guard(&lock);
    IOutOfProcessEffectsCreator* creator = OutprocCreator();
    if (creator == nullptr)
        return;
    HostInfo info = MakeHostInfoRequest();
    FillHostInfo(host, info);
    try {
        creator->SetHostInfo(&info);
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::ForwardHostInfoToOutproc");
    }
}

IOutOfProcessEffectsCreator* CModulon::OutprocCreator() const noexcept
{
    return outproc ? outproc->Creator() : nullptr;
}

uint32_t CModulon::GetEffectIndex(const char* libraryName, const char* effectName)
{
    if (effectName == nullptr)
        return kInvalidEffectIndex;
    CCritSectLock guard(&lock);
    try {
        const CVString library(libraryName);
        const CVString wanted(effectName);

        auto cached = effectIndexCache.find(library);
        if (cached != effectIndexCache.end()) {
            auto entry = cached->second.find(wanted);
            return entry != cached->second.end() ? entry->second : kInvalidEffectIndex;
        }

        std::map<CVString, uint32_t> indices;
        uint32_t answer = kInvalidEffectIndex;
        if (IEffectLibrary* effectLibrary = FindOrLoadLibrary(library)) {
            for (uint32_t index = 0; index < kMaxEffectScan; ++index) {
                IVideoEffect* effect = effectLibrary->CreateEffect(index);
                if (effect == nullptr)
                    break;
                CVString name;
                try {
                    name = EffectName(effect);
                    indices[name] = index; // a later index of the same name wins
                } catch (...) {
                    ReleaseQuietly(effect);
                    throw;
                }
                ReleaseQuietly(effect);
                if (name == wanted)
                    answer = index;
            }
        }
        // Kept also for a library that was not found: it is not looked for
        // again while the manager lives.
        effectIndexCache.emplace(library, std::move(indices));
        return answer;
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::GetEffectIndex");
        return kInvalidEffectIndex;
    }
}

CVString CModulon::GetEffectHostName(IVideoEffect* effect)
{
    if (effect != nullptr) {
        EffectHostNameRecord record{};
        try {
            effect->GetHostNameRecord(&record);
        } catch (...) {
            corvane::diag::ReportCurrentException("CModulon::GetEffectHostName");
            record.hostName = nullptr;
        }
        if (record.hostName != nullptr && record.hostName[0] != '\0')
            return CVString(record.hostName);
    }
    CCritSectLock guard(&lock);
    return host.hostName;
}

void CModulon::GetEffectFeatures(IVideoEffect* effect, BitMask& featureMask, CVString& content)
{
    featureMask.Clear();
    content.Clear();
    if (effect == nullptr)
        return;
    void* answer = nullptr;
    if (FAILED(effect->QueryInterface(IID_IEffectFeatureInfo, &answer)) || answer == nullptr)
        return;
    auto* features = static_cast<IEffectFeatureInfo*>(answer);
    try {
        ParseHexMask(featureMask, CVString(features->GetFeatureMask()));
        content = CVString(features->GetContent());
    } catch (...) {
        corvane::diag::ReportCurrentException("CModulon::GetEffectFeatures");
        featureMask.Clear();
        content.Clear();
    }
    ReleaseQuietly(features);
}

} // namespace corvane::modulon
