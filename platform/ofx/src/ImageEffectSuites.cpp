// The suites an image-effect host serves beyond the base ones: image effect,
// parameter (see Param.cpp), message, progress, time line and interact.
#include "platform/ofx/ImageEffect.h"

#include "platform/ofx/src/Guard.h"

#include <cstdio>
#include <cstring>

namespace OFX::Host::ImageEffect {

namespace {

// Casting a null pointer gives null, so callers need one test for both a handle Base::FromHandle
// does not accept and a live object that is no instance, such as a descriptor.
Instance* InstanceOf(const void* handle) { return dynamic_cast<Instance*>(Base::FromHandle(handle)); }

// Stops at Base and does no further cast, so descriptor and instance handles are both served. The
// handle is tested before the output pointer, so a call that is wrong on both counts reports
// kOfxStatErrBadHandle.
OfxStatus GetPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* propHandle)
{
    return Detail::SuiteGuard("getPropertySet", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(effect);
        if (b == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (propHandle == nullptr) {
            return kOfxStatErrValue;
        }
        *propHandle = b->getProps().handle();
        return kOfxStatOK;
    });
}

OfxStatus GetParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* paramSet)
{
    return Detail::SuiteGuard("getParamSet", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(effect);
        if (b == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (paramSet == nullptr) {
            return kOfxStatErrValue;
        }
        // Param::SetBase::FromHandle turns a handle straight back into a SetBase pointer without
        // adjusting it. The handle therefore has to come from the SetBase part of the object, and
        // the explicit cast selects that part.
        if (auto* d = dynamic_cast<Descriptor*>(b)) {
            *paramSet = static_cast<Param::SetBase*>(d)->getParamSetHandle();
            return kOfxStatOK;
        }
        if (auto* i = dynamic_cast<Instance*>(b)) {
            *paramSet = static_cast<Param::SetBase*>(i)->getParamSetHandle();
            return kOfxStatOK;
        }
        // Reached by a Base that is neither descriptor nor instance; without a parameter set to
        // offer, it is treated like a wrong handle.
        return kOfxStatErrBadHandle;
    });
}

// Clips are defined on descriptors only: an instance handle fails the cast and is answered with
// kOfxStatErrBadHandle.
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* propertySet)
{
    return Detail::SuiteGuard("clipDefine", [&]() -> OfxStatus {
        auto* d = dynamic_cast<Descriptor*>(Base::FromHandle(effect));
        if (d == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (name == nullptr) {
            return kOfxStatErrValue;
        }
        ClipDescriptor& clip = d->defineClip(name);
        // The property set is optional. The clip has already been defined by now, so a plug-in
        // that passes null still gets its clip.
        if (propertySet != nullptr) {
            *propertySet = clip.getProps().handle();
        }
        return kOfxStatOK;
    });
}

// Finds a clip by name on a descriptor or an instance. Both outputs are optional, so a call with
// two null pointers simply tests whether the clip exists.
OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* propertySet)
{
    return Detail::SuiteGuard("clipGetHandle", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(effect);
        if (b == nullptr) {
            return kOfxStatErrBadHandle;
        }
        // A null name is answered like a name that matches no clip, with kOfxStatErrUnknown,
        // whereas ClipDefine answers kOfxStatErrValue.
        if (name == nullptr) {
            return kOfxStatErrUnknown;
        }
        ClipBase* found = nullptr;
        // Descriptor and instance each have their own getClip, so the kind must be known first;
        // the results meet again as ClipBase, which is enough for the handle and the properties.
        if (auto* i = dynamic_cast<Instance*>(b)) {
            found = i->getClip(name);
        } else if (auto* d = dynamic_cast<Descriptor*>(b)) {
            found = d->getClip(name);
        }
        if (found == nullptr) {
            return kOfxStatErrUnknown;
        }
        if (clip != nullptr) {
            *clip = found->getHandle();
        }
        if (propertySet != nullptr) {
            *propertySet = found->getProps().handle();
        }
        return kOfxStatOK;
    });
}

OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle)
{
    return Detail::SuiteGuard("clipGetPropertySet", [&]() -> OfxStatus {
        ClipBase* c = ClipBase::FromHandle(clip);
        if (c == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (propHandle == nullptr) {
            return kOfxStatErrValue;
        }
        *propHandle = c->getProps().handle();
        return kOfxStatOK;
    });
}

// Needs a clip of an instance, as a clip descriptor fails the cast. The region is handed on as it
// came, null included. A plug-in gives the image back through ClipReleaseImage.
OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region, OfxPropertySetHandle* image)
{
    return Detail::SuiteGuard("clipGetImage", [&]() -> OfxStatus {
        auto* c = dynamic_cast<ClipInstance*>(ClipBase::FromHandle(clip));
        if (c == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (image == nullptr) {
            return kOfxStatErrValue;
        }
        Image* img = c->getImage(time, region);
        // The output is cleared as well as the failure reported, so the caller is not left with an
        // old handle that it might release a second time.
        if (img == nullptr) {
            *image = nullptr;
            return kOfxStatFailed;
        }
        *image = img->handle();
        return kOfxStatOK;
    });
}

// Counterpart of ClipGetImage. It gives up one reference and does not delete the image itself, so
// one call is needed for each image fetched.
OfxStatus ClipReleaseImage(OfxPropertySetHandle imageHandle)
{
    return Detail::SuiteGuard("clipReleaseImage", [&]() -> OfxStatus {
        Image* img = Image::FromHandle(imageHandle);
        if (img == nullptr) {
            return kOfxStatErrBadHandle;
        }
        img->releaseReference();
        return kOfxStatOK;
    });
}

OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds)
{
    return Detail::SuiteGuard("clipGetRegionOfDefinition", [&]() -> OfxStatus {
        auto* c = dynamic_cast<ClipInstance*>(ClipBase::FromHandle(clip));
        if (c == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (bounds == nullptr) {
            return kOfxStatErrValue;
        }
        *bounds = c->getRegionOfDefinition(time);
        return kOfxStatOK;
    });
}

// Returns a plain int, not an OfxStatus, so it has its own try block where the other calls use
// SuiteGuard. A wrong handle or an exception gives 0, which tells the plug-in to carry on
// rendering.
int Abort(OfxImageEffectHandle effect)
{
    try {
        Instance* i = InstanceOf(effect);
        // The conditional operator binds last, so this reads as (i is set and abort() is true) ? 1
        // : 0, and abort() is not called on a null instance.
        return i != nullptr && i->abort() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The effect handle is left unnamed because the memory is not tied to an effect; it lives until
// ImageMemoryFree is called with its handle.
OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* memoryHandle)
{
    return Detail::SuiteGuard("imageMemoryAlloc", [&]() -> OfxStatus {
        if (memoryHandle == nullptr) {
            return kOfxStatErrValue;
        }
        auto memory = std::make_unique<ImageMemory>(nBytes);
        // Up to here the unique_ptr owns the object, so returning on failure destroys it. Only
        // past this test does release() hand ownership to the plug-in.
        if (!memory->ok()) {
            *memoryHandle = nullptr;
            return kOfxStatErrMemory;
        }
        *memoryHandle = memory.release()->getHandle();
        return kOfxStatOK;
    });
}

// The delete matches the release() in ImageMemoryAlloc. Afterwards neither the handle nor a
// pointer obtained from ImageMemoryLock may be used.
OfxStatus ImageMemoryFree(OfxImageMemoryHandle memoryHandle)
{
    ImageMemory* m = ImageMemory::FromHandle(memoryHandle);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    delete m;
    return kOfxStatOK;
}

OfxStatus ImageMemoryLock(OfxImageMemoryHandle memoryHandle, void** returnedPtr)
{
    ImageMemory* m = ImageMemory::FromHandle(memoryHandle);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // Tested before lock() is called, so a call that has nowhere to put the pointer does not leave
    // the memory locked.
    if (returnedPtr == nullptr) {
        return kOfxStatErrValue;
    }
    *returnedPtr = m->lock();
    return kOfxStatOK;
}

OfxStatus ImageMemoryUnlock(OfxImageMemoryHandle memoryHandle)
{
    ImageMemory* m = ImageMemory::FromHandle(memoryHandle);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    m->unlock();
    return kOfxStatOK;
}

// The entries are matched to the suite's members by position, so their order is that of the OFX
// header. ImageMemoryFree and ImageMemoryUnlock have the same signature: swapping them would
// compile and free memory on unlock.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    GetPropertySet,
    GetParamSet,
    ClipDefine,
    ClipGetHandle,
    ClipGetPropertySet,
    ClipGetImage,
    ClipReleaseImage,
    ClipGetRegionOfDefinition,
    Abort,
    ImageMemoryAlloc,
    ImageMemoryFree,
    ImageMemoryLock,
    ImageMemoryUnlock,
};

// ---- Messages -------------------------------------------------------------------------------

// An instance handle reaches the instance; anything else reaches the host.
OfxStatus Dispatch(void* handle, const char* type, const char* id, const char* format, va_list args, int kind)
{
    return Detail::SuiteGuard("message", [&]() -> OfxStatus {
        if (Instance* i = InstanceOf(handle)) {
            // The kind selects the action: 0 shows a message and 1 sets the persistent one. The
            // host branch below uses the same numbers, so the two switches have to change
            // together.
            switch (kind) {
            case 0: return i->vmessage(type, id, format, args);
            case 1: return i->setPersistentMessage(type, id, format, args);
            default: return i->clearPersistentMessage();
            }
        }
        // Null handles and descriptor handles also end up here, which lets a plug-in report
        // something before an instance exists. Without a current host there is nobody to show it,
        // hence kOfxStatFailed.
        OFX::Host::Host* host = OFX::Host::Host::Current();
        if (host == nullptr) {
            return kOfxStatFailed;
        }
        switch (kind) {
        case 0: return host->vmessage(type, id, format, args);
        case 1: return host->setPersistentMessage(type, id, format, args);
        default: return host->clearPersistentMessage();
        }
    });
}

// A variadic function cannot pass its "..." on, so the arguments travel as a va_list. The status
// is held in st so that va_end runs before the return.
OfxStatus Message(void* handle, const char* messageType, const char* messageId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OfxStatus st = Dispatch(handle, messageType, messageId, format, args, 0);
    va_end(args);
    return st;
}

OfxStatus SetPersistentMessage(void* handle, const char* messageType, const char* messageId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OfxStatus st = Dispatch(handle, messageType, messageId, format, args, 1);
    va_end(args);
    return st;
}

// Routes to instance or host as Dispatch does, but on its own, since this call has no format
// arguments from which to make the va_list that Dispatch takes.
OfxStatus ClearPersistentMessage(void* handle)
{
    return Detail::SuiteGuard("clearPersistentMessage", [&]() -> OfxStatus {
        if (Instance* i = InstanceOf(handle)) {
            return i->clearPersistentMessage();
        }
        OFX::Host::Host* host = OFX::Host::Host::Current();
        return host != nullptr ? host->clearPersistentMessage() : kOfxStatFailed;
    });
}

const OfxMessageSuiteV1 kMessageSuiteV1 = {Message};
// Version 2 keeps the Message entry of version 1 and adds the two persistent calls, so both
// versions share one implementation.
const OfxMessageSuiteV2 kMessageSuiteV2 = {Message, SetPersistentMessage, ClearPersistentMessage};

// ---- Progress and time line ----------------------------------------------------------------------

template <class F> OfxStatus WithInstance(void* handle, const char* where, F&& body)
{
    // Common opening of the progress and time line calls: guard, resolve the handle, then run the
    // body. The body receives a reference and needs no null test of its own.
    return Detail::SuiteGuard(where, [&]() -> OfxStatus {
        Instance* i = InstanceOf(handle);
        return i == nullptr ? kOfxStatErrBadHandle : body(*i);
    });
}

// Version 1 of the suite has no message id, so an empty one is passed and both versions end in the
// same progressStart.
OfxStatus ProgressStartV1(void* effectInstance, const char* label)
{
    return WithInstance(effectInstance, "progressStart", [&](Instance& i) {
        i.progressStart(label != nullptr ? label : "", "");
        return kOfxStatOK;
    });
}

OfxStatus ProgressStartV2(void* effectInstance, const char* message, const char* messageId)
{
    return WithInstance(effectInstance, "progressStart", [&](Instance& i) {
        i.progressStart(message != nullptr ? message : "", messageId != nullptr ? messageId : "");
        return kOfxStatOK;
    });
}

// A false answer from the instance is no error: kOfxStatReplyNo is how this suite tells the
// plug-in to stop its work.
OfxStatus ProgressUpdate(void* effectInstance, double progress)
{
    return WithInstance(effectInstance, "progressUpdate",
                        [&](Instance& i) { return i.progressUpdate(progress) ? kOfxStatOK : kOfxStatReplyNo; });
}

OfxStatus ProgressEnd(void* effectInstance)
{
    return WithInstance(effectInstance, "progressEnd", [&](Instance& i) {
        i.progressEnd();
        return kOfxStatOK;
    });
}

const OfxProgressSuiteV1 kProgressSuiteV1 = {ProgressStartV1, ProgressUpdate, ProgressEnd};
// The versions differ only in their start call; update and end are shared.
const OfxProgressSuiteV2 kProgressSuiteV2 = {ProgressStartV2, ProgressUpdate, ProgressEnd};

OfxStatus GetTime(void* instance, double* time)
{
    return WithInstance(instance, "getTime", [&](Instance& i) {
        if (time == nullptr) {
            return kOfxStatErrValue;
        }
        *time = i.timeLineGetTime();
        return kOfxStatOK;
    });
}

OfxStatus GotoTime(void* instance, double time)
{
    return WithInstance(instance, "gotoTime", [&](Instance& i) {
        i.timeLineGotoTime(time);
        return kOfxStatOK;
    });
}

// Both pointers are required, as timeLineGetBounds fills two references in one call. If either is
// null, neither value is written.
OfxStatus GetTimeBounds(void* instance, double* firstTime, double* lastTime)
{
    return WithInstance(instance, "getTimeBounds", [&](Instance& i) {
        if (firstTime == nullptr || lastTime == nullptr) {
            return kOfxStatErrValue;
        }
        i.timeLineGetBounds(*firstTime, *lastTime);
        return kOfxStatOK;
    });
}

const OfxTimeLineSuiteV1 kTimeLineSuite = {GetTime, GotoTime, GetTimeBounds};

} // namespace

const OfxImageEffectSuiteV1* GetSuite() { return &kImageEffectSuite; }

// Looks up a suite by name, then by version. A name known here with a version not served gives
// null at once and does not reach the base class: message suite version 2 gives kMessageSuiteV2,
// version 3 gives null. The name must not be null, since strcmp reads it straight away. The tables
// have static storage, so a plug-in may keep the pointers.
const void* Host::fetchSuite(const char* suiteName, int suiteVersion)
{
    if (std::strcmp(suiteName, kOfxImageEffectSuite) == 0) {
        return suiteVersion == 1 ? &kImageEffectSuite : nullptr;
    }
    if (std::strcmp(suiteName, kOfxParameterSuite) == 0) {
        return suiteVersion == 1 ? Param::GetSuite() : nullptr;
    }
    if (std::strcmp(suiteName, kOfxMessageSuite) == 0) {
        if (suiteVersion == 1) {
            return &kMessageSuiteV1;
        }
        return suiteVersion == 2 ? &kMessageSuiteV2 : nullptr;
    }
    if (std::strcmp(suiteName, kOfxInteractSuite) == 0) {
        return suiteVersion == 1 ? Interact::GetSuite() : nullptr;
    }
    if (std::strcmp(suiteName, kOfxProgressSuite) == 0) {
        if (suiteVersion == 1) {
            return &kProgressSuiteV1;
        }
        return suiteVersion == 2 ? &kProgressSuiteV2 : nullptr;
    }
    if (std::strcmp(suiteName, kOfxTimeLineSuite) == 0) {
        return suiteVersion == 1 ? &kTimeLineSuite : nullptr;
    }
    // Names not matched above are left to the base host, which serves the suites that are not
    // specific to image effects.
    return OFX::Host::Host::fetchSuite(suiteName, suiteVersion);
}

} // namespace OFX::Host::ImageEffect

namespace OFX::Host::Interact {

namespace {

// Base here is Interact::Base, not the image effect one, so an effect handle does not belong in
// these calls. The status of swapBuffers is returned unchanged.
OfxStatus SwapBuffers(OfxInteractHandle interact)
{
    return Detail::SuiteGuard("interactSwapBuffers", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(interact);
        return b == nullptr ? kOfxStatErrBadHandle : b->swapBuffers();
    });
}

OfxStatus Redraw(OfxInteractHandle interact)
{
    return Detail::SuiteGuard("interactRedraw", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(interact);
        return b == nullptr ? kOfxStatErrBadHandle : b->redraw();
    });
}

OfxStatus GetPropertySet(OfxInteractHandle interact, OfxPropertySetHandle* property)
{
    return Detail::SuiteGuard("interactGetPropertySet", [&]() -> OfxStatus {
        Base* b = Base::FromHandle(interact);
        if (b == nullptr) {
            return kOfxStatErrBadHandle;
        }
        if (property == nullptr) {
            return kOfxStatErrValue;
        }
        *property = b->getProperties().handle();
        return kOfxStatOK;
    });
}

const OfxInteractSuiteV1 kSuite = {SwapBuffers, Redraw, GetPropertySet};

} // namespace

// Lets ImageEffect::Host::fetchSuite reach the table, which is otherwise private to this namespace
// block.
const OfxInteractSuiteV1* GetSuite() { return &kSuite; }

} // namespace OFX::Host::Interact
