// The process-wide effect manager object behind GetModulon. One object
// answers every interface below with one shared reference count; the
// operations of each subject live in the source file named after it.
#pragma once

#include "modulon/EffectLibraries.h"
#include "modulon/HostInformation.h"
#include "modulon/UsageStore.h"

#include "common/BitMask.h"
#include "common/CCritSect.h"
#include "common/CVString.h"
#include "common/DLLDependentObject.h"
#include "common/SkuRecord.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "modulon/interfaces/ModulonInterfaces.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Common {
class OutprocBundle;
}

namespace corvane::modulon {

class OutwardActions;
class CModulonOutwardAccess;

// The product an effect belongs to, as the product queries and the support
// page read it: the leading texts of its catalogue record in UTF-8, all
// empty when no installed product carries the effect.
struct ChosenProduct {
    CVString id;
    CVString name;
    CVString build;
    CVString prefix;
};

// What the manager knows of an effect it created.
struct EffectRegistration {
    CVString libraryName; // without the out-of-process marker, trimmed
    int32_t effectIndex = 0;
};

class CModulon final : public DLLDependentObject,
                       public IModulon3,
                       public IMultiLingualFactory,
                       public IGetHostInfo,
                       public IProductNameQuery3,
                       public IStowdeckVersionQuery,
                       public IUpdateCheck,
                       public ITelemetryCollection {
public:
    // The body of GetModulon: the one manager with one more reference,
    // created on first use; null when none can be made.
    static IModulon3* Obtain() noexcept;

    CModulon(const CModulon&) = delete;
    CModulon& operator=(const CModulon&) = delete;

    // IUnknown, shared by every interface of the object.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IModulon
    IVideoEffect* CreateEffect(const char* libraryName, int32_t effectIndex) override;
    intptr_t Reserved4() override;
    IFrameProcessor4* CreateFrameProcessor() override;
    IPresetSaver2* CreatePresetSaver(const char* libraryName, int32_t effectIndex) override;
    IGLContextManager* GetGLContextManager() override;
    IGLResourceManager* GetGLResourceManager() override;
    bool SetHostInfo(const HostInfo* info) override;
    intptr_t Reserved10() override;
    bool OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                  void* ownerWindow) override;
    bool ShowInfoForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved,
                           uint32_t flags) override;
    bool CheckForUpdatesForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, void* reserved) override;
    intptr_t Reserved14() override;
    intptr_t Reserved15() override;

    // IModulon2
    bool GetSetting(const char* libraryName, int32_t effectIndex, const char* settingName, char* buffer,
                    uint32_t bufferSize) override;
    IEffectCustomUI2* CreateCustomUI(const char* libraryName, int32_t effectIndex, IUnknown* hostObject) override;

    // IModulon3
    bool GetEffectSetting(IVideoEffect* effect, const char* settingName, char* buffer, uint32_t bufferSize) override;
    intptr_t Reserved19() override;
    bool OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                         void* ownerWindow) override;
    bool ShowInfo(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved,
                  uint32_t flags) override;
    bool CheckForUpdates(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, void* reserved) override;
    intptr_t Reserved23() override;
    intptr_t Reserved24() override;
    uint32_t GetEffectIndex(const char* libraryName, const char* effectName) override;
    intptr_t Reserved26() override;
    intptr_t Reserved27() override;

    // IMultiLingualFactory
    IMultiLingual* CreateMultiLingual(const char* familyName, const char* language) override;

    // IGetHostInfo
    bool GetHostInfo(HostInfo* info) override;

    // IProductNameQuery3
    ProductVersion GetEffectProductVersion(IVideoEffect* effect, IVideoEffect* registeredEffect) override;
    ProductVersion GetProductVersion(IVideoEffect* effect, const char* libraryName, int32_t effectIndex) override;
    bool GetProductName(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                        uint32_t* bufferSize) override;
    bool GetProductId(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                      uint32_t* bufferSize) override;

    // IStowdeckVersionQuery
    ProductVersion GetStowdeckVersion() override;

    // IUpdateCheck
    bool CheckForFamilyUpdates(IVideoEffect* effect, const char* familyName) override;

    // ITelemetryCollection
    void RecordEffectUse(IVideoEffect* effect, IVideoEffect* registeredEffect, const EffectUsageDetails* details,
                         int32_t count) override;
    void Flush() override;

    // Helpers of the operations above (callers hold the manager lock or take
    // it; it is re-entrant).

    // The record's library object for a library name, bound on first use;
    // no reference added, valid until the next release pass. Null when the
    // library cannot be found or bound.
    IEffectLibrary* FindOrLoadLibrary(const CVString& libraryName);
    // The folder "Install Path 64" names for a family ("Common" when the
    // name is empty) joined with a file name; empty when the value is unset
    // or relative.
    static CVUnicodeString GetFamilyInstallFile(const CVString& familyName, const CVUnicodeString& fileName);
    // The effect's own host name when it gives one, else the stored one.
    CVString GetEffectHostName(IVideoEffect* effect);
    // The effect's feature mask and content text; both empty when it has
    // none.
    void GetEffectFeatures(IVideoEffect* effect, BitMask& featureMask, CVString& content);
    // Whether an effect of a library is offered for the stored host by the
    // installed products.
    bool IsEffectAvailable(const CVString& libraryName, const CVString& effectName);
    // Loads the GL library and its objects when they are not held yet;
    // true when the context and resource managers are held.
    bool EnsureGLLibrary();
    // The library name and index under which an effect pointer that
    // CreateEffect returned was registered; false for any other pointer.
    bool FindRegistration(IVideoEffect* registeredEffect, CVString& libraryName, int32_t& effectIndex);
    // The installed product that an effect of a library belongs to for the
    // effect's host and features.
    ChosenProduct ChooseProduct(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex);
    // The folder of the loaded effect library of that name; empty when no
    // such library is loaded.
    CVUnicodeString LoadedLibraryFolder(const CVString& libraryName);

private:
    CModulon();
    ~CModulon() override;

    IModulon3* Self() noexcept { return this; }

    // Release pass at count 0; true when nothing stayed loaded.
    bool RunReleasePass();

    // Effect libraries.
    bool LoadEffectLibrary(EffectLibraryRecord& record);
    bool BindLibraryFile(const CVUnicodeString& path, EffectLibraryRecord& record);
    bool RebindLibrary(EffectLibraryRecord& record);
    void ReleaseEffectLibraries();

    // Effect creation.
    IVideoEffect* MoveOutOfProcess(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex);
    void ForwardHostInfoToOutproc();
    IOutOfProcessEffectsCreator* OutprocCreator() const noexcept;

    // Sibling libraries.
    bool LoadGLLibrary(const CVUnicodeString& path);
    void ReleaseGLLibrary();
    void ReleaseCustomUIs();
    ICustomUI* GetSiblingCustomUI();
    ICustomUI* GetLibraryCustomUI(const CVString& libraryName);

    // The support page, the desktop program, update reminders and preset
    // savers, made on first use.
    corvane::modulon::OutwardActions& Outward();
    friend class CModulonOutwardAccess;

    // Start-up work of the subjects that need it.
    void DiscoverInstalledProducts();
    void SelectImageKernels();
    void WriteUsageStatistics();

    std::atomic<int32_t> refCount{1};
    CCritSect lock;
    std::map<uintptr_t, EffectRegistration> registrations;
    std::vector<EffectLibraryRecord> libraries;
    IGLContextManager* glContextManager = nullptr;
    IGLResourceManager* glResourceManager = nullptr;
    IGlobalLogger* glLogger = nullptr;
    corvane::dynlib::Library glModule;
    corvane::dynlib::Library customUIModule;
    corvane::dynlib::Library customUIModuleEdius;
    ICustomUI* customUICreator = nullptr;
    ICustomUI* customUICreatorEdius = nullptr;
    std::map<std::string, ICustomUI*> libraryCustomUIs;
    std::vector<SkuRecord> products;
    std::map<CVString, std::map<CVString, uint32_t>> effectIndexCache;
    HostRecord host;
    UsageStore usage;
    std::unique_ptr<Common::OutprocBundle> outproc;
    // Declared last: destroyed first, while the manager is still whole. The
    // reminders' cached time lives here as long as the manager.
    std::unique_ptr<CModulonOutwardAccess> outwardAccess;
    std::unique_ptr<corvane::modulon::OutwardActions> outward;
};

// The manager library's own file, found through an address inside it.
CVUnicodeString GetManagerLibraryPath() noexcept;
// A file beside the manager library; empty when its folder is unknown.
CVUnicodeString GetManagerSiblingPath(const CVUnicodeString& fileName) noexcept;
// A library file name of the system mapped to this platform's form
// ("Glowmill64.dll" gives "Glowmill64.so").
CVUnicodeString PlatformLibraryFileName(const char16_t* windowsName) noexcept;

} // namespace corvane::modulon
