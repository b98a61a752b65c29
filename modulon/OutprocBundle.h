// The out-of-process host client's bundle. It lives beside the manager, not
// in Common, because it speaks the manager's binary interfaces.
#pragma once

#include "common/Bundles.h"

struct IModulon3;
struct IOutOfProcessEffectsCreator;

namespace Common {

// The out-of-process host client library ("Outproc64.dll", here
// "Outproc64.so") in the common installation folder, with the creator
// object its export returned; the bundle owns one reference to it.
class OutprocBundle : public BaseBundle {
public:
    OutprocBundle() noexcept = default;
    ~OutprocBundle() override;

    using BaseBundle::Load;
    // Unloads, then loads the client library from the common installation
    // folder and asks its export "GetOutOfProcessEffectsCreator" for a
    // creator, handing it owner unchanged. True when a creator is held;
    // otherwise the bundle is left empty and the library freed.
    //
    // Effects the creator made may outlive the bundle inside the host, and
    // the library is unloaded without asking it, so once it has handed out a
    // creator it stays mapped until the process ends; a library that handed
    // out nothing is really unloaded.
    bool Load(IModulon3* owner) noexcept;
    // Releases the creator, then frees the library and empties the path.
    void Unload() noexcept override;

    IOutOfProcessEffectsCreator* Creator() const noexcept { return creator; }

private:
    IOutOfProcessEffectsCreator* creator = nullptr;
};

} // namespace Common
