// The suites a host serves: lookup, threads and mutexes, memory, progress
// and time line.
#include "platform/ofx/ImageEffect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace IE = OFX::Host::ImageEffect;

TEST(SuiteLookup, ServesTheKnownSuitesAndNullForAnyOther)
{
    IE::Host host;
    OfxHost* ofx = host.getHandle();
    struct Case {
        const char* name;
        int version;
        bool served;
    };
    const Case cases[] = {
        {kOfxPropertySuite, 1, true},
        {kOfxImageEffectSuite, 1, true},
        {kOfxParameterSuite, 1, true},
        {kOfxMemorySuite, 1, true},
        {kOfxMultiThreadSuite, 1, true},
        {kOfxMessageSuite, 1, true},
        {kOfxMessageSuite, 2, true},
        {kOfxProgressSuite, 1, true},
        {kOfxProgressSuite, 2, true},
        {kOfxTimeLineSuite, 1, true},
        {kOfxInteractSuite, 1, true},
        {kOfxPropertySuite, 2, false},
        {kOfxMessageSuite, 3, false},
        {"OfxParametricParameterSuite", 1, false},
        {"OfxImageEffectOpenGLRenderSuite", 1, false},
        {"", 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ofx->fetchSuite(ofx->host, c.name, c.version) != nullptr, c.served) << c.name << " " << c.version;
    }
    EXPECT_EQ(ofx->fetchSuite(nullptr, kOfxPropertySuite, 1), nullptr);
    EXPECT_EQ(ofx->fetchSuite(ofx->host, nullptr, 1), nullptr);
    // The host's own properties, as the plug-in reads them.
    auto* props = static_cast<const OfxPropertySuiteV1*>(ofx->fetchSuite(ofx->host, kOfxPropertySuite, 1));
    char* type = nullptr;
    ASSERT_EQ(props->propGetString(ofx->host, kOfxPropType, 0, &type), kOfxStatOK);
    EXPECT_STREQ(type, "Host");
    int n = -1;
    ASSERT_EQ(props->propGetDimension(ofx->host, kOfxImageEffectPropSupportedContexts, &n), kOfxStatOK);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(props->propSetInt(ofx->host, kOfxImageEffectPropSupportsTiles, 0, 0), kOfxStatErrValue);
    EXPECT_EQ(IE::Host::FromHandle(ofx->host), &host);
}

TEST(MultiThreadSuite, RunsEveryIndexOnRealThreads)
{
    IE::Host host;
    auto* mt = static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1));
    ASSERT_NE(mt, nullptr);
    struct Shared {
        const OfxMultiThreadSuiteV1* mt;
        std::mutex mutex;
        std::multiset<unsigned int> indices;
        std::set<std::thread::id> threads;
        bool indexMatches = true;
        bool spawned = true;
        OfxStatus nested = kOfxStatOK;
    } shared;
    shared.mt = mt;
    auto work = [](unsigned int index, unsigned int count, void* arg) {
        auto& s = *static_cast<Shared*>(arg);
        unsigned int reported = 99;
        s.mt->multiThreadIndex(&reported);
        const OfxStatus nested = s.mt->multiThread([](unsigned int, unsigned int, void*) {}, 2, nullptr);
        // Hold every thread a moment so the work really spreads.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(s.mutex);
        s.indices.insert(index);
        s.threads.insert(std::this_thread::get_id());
        s.indexMatches = s.indexMatches && reported == index && count == 16;
        s.spawned = s.spawned && s.mt->multiThreadIsSpawnedThread() == 1;
        s.nested = nested;
    };
    ASSERT_EQ(mt->multiThread(work, 16, &shared), kOfxStatOK);
    std::multiset<unsigned int> all;
    for (unsigned int i = 0; i < 16; ++i) {
        all.insert(i);
    }
    EXPECT_EQ(shared.indices, all);
    EXPECT_TRUE(shared.indexMatches);
    EXPECT_TRUE(shared.spawned);
    EXPECT_EQ(shared.nested, kOfxStatErrExists);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(shared.threads.size(), 1u);
    }
    EXPECT_EQ(shared.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(mt->multiThreadIsSpawnedThread(), 0);
    unsigned int cpus = 0;
    EXPECT_EQ(mt->multiThreadNumCPUs(&cpus), kOfxStatOK);
    EXPECT_GE(cpus, 1u);
}

TEST(MultiThreadSuite, MutexesAreRecursiveAndOwned)
{
    IE::Host host;
    auto* mt = static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1));
    OfxMutexHandle m = nullptr;
    ASSERT_EQ(mt->mutexCreate(&m, 1), kOfxStatOK); // created held once by this thread
    auto elsewhere = [&](auto&& what) {
        OfxStatus st = kOfxStatOK;
        std::thread([&] { st = what(); }).join();
        return st;
    };
    EXPECT_EQ(elsewhere([&] { return mt->mutexTryLock(m); }), kOfxStatFailed);
    EXPECT_EQ(elsewhere([&] { return mt->mutexUnLock(m); }), kOfxStatFailed);
    EXPECT_EQ(mt->mutexLock(m), kOfxStatOK);
    EXPECT_EQ(mt->mutexTryLock(m), kOfxStatOK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mt->mutexUnLock(m), kOfxStatOK);
    }
    EXPECT_EQ(mt->mutexUnLock(m), kOfxStatFailed);
    EXPECT_EQ(elsewhere([&] {
                  const OfxStatus st = mt->mutexTryLock(m);
                  return st == kOfxStatOK ? mt->mutexUnLock(m) : st;
              }),
              kOfxStatOK);
    EXPECT_EQ(mt->mutexDestroy(m), kOfxStatOK);
    EXPECT_EQ(mt->mutexLock(nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(mt->mutexDestroy(nullptr), kOfxStatErrBadHandle);
}

TEST(MemorySuites, HandOutAlignedBlocks)
{
    IE::Host host;
    auto* mem = static_cast<const OfxMemorySuiteV1*>(host.fetchSuite(kOfxMemorySuite, 1));
    void* block = nullptr;
    ASSERT_EQ(mem->memoryAlloc(nullptr, 1000, &block), kOfxStatOK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    std::memset(block, 1, 1000);
    EXPECT_EQ(mem->memoryFree(block), kOfxStatOK);

    auto* fx = static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1));
    OfxImageMemoryHandle h = nullptr;
    ASSERT_EQ(fx->imageMemoryAlloc(nullptr, 4096, &h), kOfxStatOK);
    void* data = nullptr;
    ASSERT_EQ(fx->imageMemoryLock(h, &data), kOfxStatOK);
    std::memset(data, 2, 4096);
    EXPECT_EQ(fx->imageMemoryUnlock(h), kOfxStatOK);
    EXPECT_EQ(fx->imageMemoryFree(h), kOfxStatOK);
    EXPECT_EQ(fx->imageMemoryLock(nullptr, &data), kOfxStatErrBadHandle);
    EXPECT_EQ(fx->clipReleaseImage(nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(fx->getPropertySet(nullptr, nullptr), kOfxStatErrBadHandle);
}

TEST(ProgressAndTimeLine, ReachTheInstance)
{
    struct Watched : IE::Instance {
        using Instance::Instance;
        void progressStart(const std::string& message, const std::string& id) override { started = message + "/" + id; }
        bool progressUpdate(double f) override { return f < 0.5; }
        double timeLineGetTime() override { return 12.0; }
        void timeLineGotoTime(double t) override { went = t; }
        double getFrameRate() const override { return 25.0; }
        double getEffectDuration() const override { return 2.0; }
        std::string started;
        double went = -1;
    };
    IE::Host host;
    IE::Descriptor descriptor(nullptr);
    Watched instance(nullptr, descriptor, kOfxImageEffectContextFilter, false);
    void* h = instance.getHandle();

    auto* p1 = static_cast<const OfxProgressSuiteV1*>(host.fetchSuite(kOfxProgressSuite, 1));
    auto* p2 = static_cast<const OfxProgressSuiteV2*>(host.fetchSuite(kOfxProgressSuite, 2));
    EXPECT_EQ(p1->progressStart(h, "one"), kOfxStatOK);
    EXPECT_EQ(instance.started, "one/");
    EXPECT_EQ(p2->progressStart(h, "two", "id2"), kOfxStatOK);
    EXPECT_EQ(instance.started, "two/id2");
    EXPECT_EQ(p2->progressUpdate(h, 0.25), kOfxStatOK);
    EXPECT_EQ(p2->progressUpdate(h, 0.75), kOfxStatReplyNo);
    EXPECT_EQ(p2->progressEnd(h), kOfxStatOK);
    EXPECT_EQ(p1->progressEnd(nullptr), kOfxStatErrBadHandle);

    auto* tl = static_cast<const OfxTimeLineSuiteV1*>(host.fetchSuite(kOfxTimeLineSuite, 1));
    double t = 0, first = -1, last = -1;
    EXPECT_EQ(tl->getTime(h, &t), kOfxStatOK);
    EXPECT_EQ(t, 12.0);
    EXPECT_EQ(tl->gotoTime(h, 3.0), kOfxStatOK);
    EXPECT_EQ(instance.went, 3.0);
    EXPECT_EQ(tl->getTimeBounds(h, &first, &last), kOfxStatOK);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(last, 50.0);
    EXPECT_EQ(tl->getTime(&t, &t), kOfxStatErrBadHandle);
}
