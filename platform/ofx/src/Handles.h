// Which handles are live. A plug-in may pass any pointer as a handle; asking
// a set of live objects, rather than reading a marker inside the object,
// never touches memory that is not ours.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace OFX::Host::Detail {

class LiveHandles {
public:
    void add(const void* p)
    {
        std::unique_lock lock(mutex_);
        live_.insert(p);
    }
    void remove(const void* p)
    {
        std::unique_lock lock(mutex_);
        live_.erase(p);
    }
    bool contains(const void* p) const
    {
        if (p == nullptr) {
            return false;
        }
        std::shared_lock lock(mutex_);
        return live_.count(p) != 0;
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_set<const void*> live_;
};

// One registry per kind of object; never destroyed, so objects that outlive
// static destruction can still leave it.
template <class Kind> LiveHandles& Live()
{
    static LiveHandles* registry = new LiveHandles();
    return *registry;
}

} // namespace OFX::Host::Detail
