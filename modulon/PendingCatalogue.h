// Stand-ins for Common pieces that are on their way; removed when they land.
#pragma once

#include "common/CVString.h"

#include "DynamicLibrary.h"
#include "SiblingInterfaces.h"

CVUnicodeString GetCommonInstallPath() noexcept;

namespace Common {

class OutprocBundle {
public:
    OutprocBundle() = default;
    OutprocBundle(const OutprocBundle&) = delete;
    OutprocBundle& operator=(const OutprocBundle&) = delete;
    ~OutprocBundle() { Unload(); }

    bool Load(void* owner) noexcept;
    void Unload() noexcept;
    IOutOfProcessEffectsCreator* Creator() const noexcept { return creator; }

private:
    corvane::dynlib::Library module;
    CVUnicodeString path;
    IOutOfProcessEffectsCreator* creator = nullptr;
};

} // namespace Common
