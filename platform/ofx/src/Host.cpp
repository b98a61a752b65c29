#include "platform/ofx/Host.h"

#include "platform/ofx/src/Guard.h"
#include "platform/ofx/src/Handles.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace OFX::Host {

namespace {

std::atomic<Host*> g_current{nullptr};

void WriteMessage(const char* prefix, const char* type, const char* id, const char* format, va_list args)
{
    std::printf("%s%s %s: ", prefix, type != nullptr ? type : "", id != nullptr ? id : "");
    if (format != nullptr) {
        std::vprintf(format, args);
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

Host::Host() : properties_(this)
{
    ofxHost_.host = properties_.handle();
    ofxHost_.fetchSuite = &Host::FetchSuiteThunk;
    g_current.store(this);
}

Host::~Host()
{
    Host* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

Host* Host::FromHandle(OfxPropertySetHandle handle)
{
    auto* set = dynamic_cast<HostProperties*>(Property::Set::FromHandle(handle));
    return set != nullptr ? set->owner : nullptr;
}

Host* Host::Current() { return g_current.load(); }

const void* Host::FetchSuiteThunk(OfxPropertySetHandle hostHandle, const char* suiteName, int suiteVersion)
{
    try {
        Host* host = FromHandle(hostHandle);
        if (host == nullptr || suiteName == nullptr) {
            return nullptr;
        }
        return host->fetchSuite(suiteName, suiteVersion);
    } catch (...) {
        return nullptr;
    }
}

const void* Host::fetchSuite(const char* suiteName, int suiteVersion)
{
    if (suiteVersion != 1) {
        return nullptr;
    }
    if (std::strcmp(suiteName, kOfxPropertySuite) == 0) {
        return Property::GetSuite();
    }
    if (std::strcmp(suiteName, kOfxMemorySuite) == 0) {
        return Memory::GetSuite();
    }
    if (std::strcmp(suiteName, kOfxMultiThreadSuite) == 0) {
        return MultiThread::GetSuite();
    }
    return nullptr;
}

OfxStatus Host::vmessage(const char* type, const char* id, const char* format, va_list args)
{
    WriteMessage("", type, id, format, args);
    return type != nullptr && std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus Host::setPersistentMessage(const char* type, const char* id, const char* format, va_list args)
{
    WriteMessage("persistent ", type, id, format, args);
    return kOfxStatOK;
}

OfxStatus Host::clearPersistentMessage() { return kOfxStatOK; }

void Host::loadingStatus(const std::string&) {}

bool Host::pluginSupported(Plugin*, std::string&) const { return true; }

// ---- Memory suite --------------------------------------------------------------

namespace Memory {
namespace {

OfxStatus MemoryAlloc(void*, size_t nBytes, void** allocatedData)
{
    if (allocatedData == nullptr) {
        return kOfxStatErrValue;
    }
    // Aligned for any vector unit a plug-in may use on the block.
    const size_t rounded = ((nBytes == 0 ? 1 : nBytes) + 63) & ~size_t(63);
    *allocatedData = std::aligned_alloc(64, rounded);
    return *allocatedData != nullptr ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus MemoryFree(void* allocatedData)
{
    std::free(allocatedData);
    return kOfxStatOK;
}

const OfxMemorySuiteV1 kSuite = {MemoryAlloc, MemoryFree};

} // namespace

const OfxMemorySuiteV1* GetSuite() { return &kSuite; }

} // namespace Memory

// ---- Multi-thread suite -------------------------------------------------------------

namespace MultiThread {
namespace {

thread_local bool t_spawned = false;
thread_local unsigned int t_index = 0;

unsigned int NumCpus()
{
    const unsigned int n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// A recursive mutex that knows its owner, so unlocking one not held fails
// cleanly instead of corrupting it.
class Mutex {
public:
    static Mutex* FromHandle(OfxMutexHandle handle)
    {
        return Detail::Live<Mutex>().contains(handle) ? reinterpret_cast<Mutex*>(handle) : nullptr;
    }
    OfxMutexHandle handle() { return reinterpret_cast<OfxMutexHandle>(this); }
    Mutex() { Detail::Live<Mutex>().add(this); }
    ~Mutex() { Detail::Live<Mutex>().remove(this); }

    void lock()
    {
        std::unique_lock lock(mutex_);
        const auto me = std::this_thread::get_id();
        if (count_ > 0 && owner_ == me) {
            ++count_;
            return;
        }
        free_.wait(lock, [&] { return count_ == 0; });
        owner_ = me;
        count_ = 1;
    }

    bool tryLock()
    {
        std::lock_guard lock(mutex_);
        const auto me = std::this_thread::get_id();
        if (count_ > 0 && owner_ != me) {
            return false;
        }
        owner_ = me;
        ++count_;
        return true;
    }

    bool unlock()
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) {
            return false;
        }
        if (--count_ == 0) {
            free_.notify_one();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int count_ = 0;
};

OfxStatus MultiThreadRun(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg)
{
    if (func == nullptr) {
        return kOfxStatFailed;
    }
    // The standard forbids calling it from one of its own threads.
    if (t_spawned) {
        return kOfxStatErrExists;
    }
    if (nThreads == 0) {
        return kOfxStatOK;
    }
    std::atomic<unsigned int> next{0};
    auto worker = [&] {
        t_spawned = true;
        for (unsigned int i = next++; i < nThreads; i = next++) {
            t_index = i;
            Detail::PluginGuard("multiThread", "thread function", false, [&] {
                func(i, nThreads, customArg);
                return true;
            });
        }
        t_spawned = false;
        t_index = 0;
    };
    const unsigned int workers = std::min(nThreads, NumCpus());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (unsigned int i = 0; i < workers; ++i) {
            threads.emplace_back(worker);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked: those that started share the work; with
        // none the calling thread does it.
        if (threads.empty()) {
            worker();
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return kOfxStatOK;
}

OfxStatus MultiThreadNumCPUs(unsigned int* nCPUs)
{
    if (nCPUs == nullptr) {
        return kOfxStatErrValue;
    }
    *nCPUs = NumCpus();
    return kOfxStatOK;
}

OfxStatus MultiThreadIndex(unsigned int* threadIndex)
{
    if (threadIndex == nullptr) {
        return kOfxStatErrValue;
    }
    *threadIndex = t_spawned ? t_index : 0;
    return kOfxStatOK;
}

int MultiThreadIsSpawnedThread() { return t_spawned ? 1 : 0; }

OfxStatus MutexCreate(OfxMutexHandle* mutex, int lockCount)
{
    return Detail::SuiteGuard("mutexCreate", [&]() -> OfxStatus {
        if (mutex == nullptr) {
            return kOfxStatErrValue;
        }
        auto* m = new Mutex();
        for (int i = 0; i < lockCount; ++i) {
            m->lock();
        }
        *mutex = m->handle();
        return kOfxStatOK;
    });
}

OfxStatus MutexDestroy(const OfxMutexHandle mutex)
{
    Mutex* m = Mutex::FromHandle(mutex);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    delete m;
    return kOfxStatOK;
}

OfxStatus MutexLock(const OfxMutexHandle mutex)
{
    Mutex* m = Mutex::FromHandle(mutex);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    m->lock();
    return kOfxStatOK;
}

OfxStatus MutexUnLock(const OfxMutexHandle mutex)
{
    Mutex* m = Mutex::FromHandle(mutex);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    return m->unlock() ? kOfxStatOK : kOfxStatFailed;
}

OfxStatus MutexTryLock(const OfxMutexHandle mutex)
{
    Mutex* m = Mutex::FromHandle(mutex);
    if (m == nullptr) {
        return kOfxStatErrBadHandle;
    }
    return m->tryLock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 kSuite = {
    MultiThreadRun, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread, MutexCreate, MutexDestroy,
    MutexLock,      MutexUnLock,        MutexTryLock,
};

} // namespace

const OfxMultiThreadSuiteV1* GetSuite() { return &kSuite; }

} // namespace MultiThread

} // namespace OFX::Host
