/*
 * Tests the count of live DLLDependentObject instances and the locks that come with it, inside the
 * test program and inside two loaded fixture libraries. Library opens a fixture with dlopen and
 * works it through its exports, so one process can hold several counters and singleton locks and
 * show that they are separate. A reentrant lock lets its owner in again, so whether it is held can
 * be probed only from a second thread; OnOtherThread runs such a probe and waits for its answer.
 */
#include "common/CCritSect.h"
#include "common/DLLDependentObject.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Counted : public DLLDependentObject {
public:
    int value = 0;
};

TEST(LiveObjectCount, FollowsConstructionAndDestruction)
{
    // Fatal, because the counts below start from zero and an object left alive by an earlier test
    // would shift them all.
    ASSERT_EQ(Common::LiveObjectCount(), 0);
    EXPECT_EQ(Common::CanUnloadNow(), 1);
    {
        auto first = std::make_unique<Counted>();
        EXPECT_EQ(Common::CanUnloadNow(), 0);
        // The copy constructor has to count as well: the copy's destructor counts down, so an
        // uncounted copy would leave the total one too low.
        Counted copy(*first);
        EXPECT_EQ(Common::LiveObjectCount(), 2);
        copy = *first; // assignment makes no new object
        EXPECT_EQ(Common::LiveObjectCount(), 2);
        // Moving the pointer moves no object, so the count stays 2 until reset() destroys the
        // first object and leaves copy alone.
        std::unique_ptr<DLLDependentObject> base = std::move(first);
        base.reset(); // destroyed through the base
        EXPECT_EQ(Common::LiveObjectCount(), 1);
    }
    EXPECT_EQ(Common::LiveObjectCount(), 0);
    EXPECT_EQ(Common::CanUnloadNow(), 1);
}

TEST(LiveObjectCount, ConcurrentObjectsBalanceOut)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                Counted a;
                Counted b(a);
            }
        });
    // The count is final only after the joins; a thread still running may hold two objects.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Common::LiveObjectCount(), 0);
}

// One loaded fixture library and its exports.
class Library {
public:
    // RTLD_LOCAL keeps the fixture's symbols out of the lookups of libraries loaded later, which
    // matters as both fixtures export the same names. RTLD_NOW resolves undefined functions at
    // once, so a missing one shows up here as a null handle.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        create = reinterpret_cast<void* (*)()>(dlsym(handle, "CreateObject"));
        destroy = reinterpret_cast<void (*)(void*)>(dlsym(handle, "DestroyObject"));
        canUnload = reinterpret_cast<int32_t (*)()>(dlsym(handle, "CanUnloadDLLNow"));
        tryEnterSingleton = reinterpret_cast<bool (*)()>(dlsym(handle, "TryEnterSingleton"));
        leaveSingleton = reinterpret_cast<void (*)()>(dlsym(handle, "LeaveSingleton"));
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    // False after a failed load too, since the constructor then returns early and the pointers
    // keep their null initialisers.
    bool Ready() const { return create && destroy && canUnload && tryEnterSingleton && leaveSingleton; }
    void* Symbol(const char* name) const { return dlsym(handle, name); }

    void* handle;
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    int32_t (*canUnload)() = nullptr;
    bool (*tryEnterSingleton)() = nullptr;
    void (*leaveSingleton)() = nullptr;
};

TEST(LiveObjectCount, EachSharedLibraryCountsItsOwnObjects)
{
    Library a(LIVE_COUNT_A_PATH);
    Library b(LIVE_COUNT_B_PATH);
    ASSERT_TRUE(a.Ready()) << dlerror();
    ASSERT_TRUE(b.Ready()) << dlerror();
    EXPECT_EQ(a.canUnload(), 1);
    EXPECT_EQ(b.canUnload(), 1);

    void* objectA1 = a.create();
    void* objectA2 = a.create();
    EXPECT_EQ(a.canUnload(), 0);
    EXPECT_EQ(b.canUnload(), 1);
    EXPECT_EQ(Common::CanUnloadNow(), 1); // the test program's own counter

    void* objectB = b.create();
    EXPECT_EQ(b.canUnload(), 0);
    // A's count goes from 2 to 1 here, so it still refuses to unload; the second destroy brings it
    // to 0.
    a.destroy(objectA1);
    EXPECT_EQ(a.canUnload(), 0);
    a.destroy(objectA2);
    EXPECT_EQ(a.canUnload(), 1);
    EXPECT_EQ(b.canUnload(), 0);
    b.destroy(objectB);
    EXPECT_EQ(b.canUnload(), 1);

    // Only the exports are visible; the Common functions stay hidden.
    EXPECT_EQ(a.Symbol("_ZN6Common15LiveObjectCountEv"), nullptr);
    EXPECT_EQ(a.Symbol("_ZN6Common12CanUnloadNowEv"), nullptr);
    // In the Itanium C++ ABI, C2 marks the base-object constructor, the variant that a derived
    // class's constructor calls.
    EXPECT_EQ(a.Symbol("_ZN18DLLDependentObjectC2Ev"), nullptr);
}

TEST(SingletonLock, EachSharedLibraryHasItsOwn)
{
    Library a(LIVE_COUNT_A_PATH);
    Library b(LIVE_COUNT_B_PATH);
    ASSERT_TRUE(a.Ready() && b.Ready()) << dlerror();

    ASSERT_TRUE(a.tryEnterSingleton());
    std::thread other([&] {
        EXPECT_FALSE(a.tryEnterSingleton());
        ASSERT_TRUE(b.tryEnterSingleton());
        b.leaveSingleton();
        EXPECT_TRUE(Common::TryEnterSingletonLock());
        Common::LeaveSingletonLock();
    });
    // Joined before A's lock is left, so that the lock is held during the whole probe.
    other.join();
    a.leaveSingleton();
}

// Runs fn on another thread and returns its result.
template <typename Fn> bool OnOtherThread(Fn fn)
{
    // Written by the other thread and read after join(), which orders the two, so it need not be
    // atomic.
    bool result = false;
    std::thread thread([&] { result = fn(); });
    thread.join();
    return result;
}

TEST(CCritSect, IsReentrantAndFreeOnlyAfterAsManyLeaves)
{
    CCritSect section;
    auto tryFromOther = [&] {
        return OnOtherThread([&] {
            if (!section.TryEnter())
                return false;
            section.Leave();
            return true;
        });
    };
    // The depth goes 1, 2 and, with the scope lock, 3, then back through 2 and 1 to 0, where
    // another thread can enter at last.
    section.Enter();
    section.Enter();
    {
        CCritSectLock third(&section);
        EXPECT_FALSE(tryFromOther());
    }
    EXPECT_FALSE(tryFromOther());
    section.Leave();
    EXPECT_FALSE(tryFromOther());
    section.Leave();
    EXPECT_TRUE(tryFromOther());
}

TEST(CCritSect, ScopeLockLeavesOnEveryPathAndIgnoresNull)
{
    CCritSect section;
    {
        CCritSectLock none(nullptr);
    }
    // Unwinding has to run the lock's destructor. The check afterwards uses another thread,
    // because this one could enter even if the section were still held.
    auto throwing = [&] {
        CCritSectLock lock(&section);
        throw 1;
    };
    EXPECT_THROW(throwing(), int);
    EXPECT_TRUE(OnOtherThread([&] {
        const bool entered = section.TryEnter();
        if (entered)
            section.Leave();
        return entered;
    }));
}

TEST(CCritSect, SerialisesThreads)
{
    CCritSect section;
    int64_t total = 0; // guarded by section
    // Raised only while the section is held, so an earlier value other than 0 means that two
    // threads are inside together. It is atomic so that the check itself stays valid if the lock
    // fails.
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CCritSectLock outer(&section);
                CCritSectLock inner(&section);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++total;
                inside.fetch_sub(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(total, 8 * 20000);
}

TEST(SingletonLock, IsReentrantAndExclusive)
{
    Common::SingletonLockScope outer;
    {
        Common::SingletonLockScope inner;
        EXPECT_FALSE(OnOtherThread([] { return Common::TryEnterSingletonLock(); }));
    }
    // The inner scope has left once, which must not release the level that outer still holds.
    EXPECT_FALSE(OnOtherThread([] { return Common::TryEnterSingletonLock(); }));
}

} // namespace
