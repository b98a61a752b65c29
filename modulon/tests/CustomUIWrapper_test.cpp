/*
 * Checks that CustomUIWrapper passes calls to a custom-UI object together with the library name,
 * index and host it was built with, and that it answers with defaults when it has no object. The
 * doubles note their arguments and expose their counts, so the tests can see what the wrapper took
 * and gave back. Wrappers are created with new and end with their last Release, so no test deletes
 * one.
 */
#include "modulon/CustomUIWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace corvane::modulon;

namespace {

// Counts references without deleting itself, because the test keeps it on the stack and reads refs
// after the wrapper is gone. The initial 1 is the test's own reference.
class CountedHost final : public IUnknown {
public:
    int32_t refs = 1;
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
};

// A custom-UI object that notes what it was called with.
class RecordingUI final : public ICustomUI {
public:
    int32_t refs = 1;
    intptr_t first = 0, second = 0;
    std::string libraryName;
    int32_t effectIndex = -1;
    IUnknown* host = nullptr;
    UIScaleRecord seen{};
    // Kept for comparison only; the record it points to may no longer exist once Invoke has
    // returned.
    const UIScaleRecord* seenAddress = nullptr;

    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    bool Invoke(intptr_t a, const char* library, int32_t index, IUnknown* hostObject, intptr_t b,
                UIScaleRecord* scale) override
    {
        first = a;
        second = b;
        // Tells null from empty, since the wrapper is expected to turn a null name into "".
        libraryName = library != nullptr ? library : "(null)";
        effectIndex = index;
        host = hostObject;
        seen = *scale;
        seenAddress = scale;
        scale->lines = 99; // must not reach the caller's record
        return a == 11;
    }
    UIScaleRecord* GetUIScale(UIScaleRecord* scale, intptr_t a, intptr_t b) override
    {
        // Marks every byte, so a field not set here, such as uiFlag, still shows that the object
        // wrote to the caller's record.
        std::memset(scale, 0xAB, sizeof *scale);
        scale->scaleX = static_cast<float>(a);
        scale->lines = static_cast<int32_t>(b);
        return nullptr; // the wrapper answers the caller's pointer whatever this says
    }
    // Gives each argument its own decimal place: 1, 2, 3 make 123, and swapped arguments would
    // show.
    intptr_t Forward(intptr_t a, intptr_t b, intptr_t c) override { return a * 100 + b * 10 + c; }
};

TEST(CustomUIWrapper, PassesCallsToTheWrappedObject)
{
    RecordingUI ui;
    CountedHost host;
    IEffectCustomUI2* wrapper = new CustomUIWrapper(&ui, "Lettrix", 7, &host);
    EXPECT_EQ(ui.refs, 2);
    EXPECT_EQ(host.refs, 2);

    UIScaleRecord callers = kDefaultUIScaleRecord;
    callers.scaleX = 1.5f;
    EXPECT_TRUE(wrapper->Invoke(11, 22, &callers));
    EXPECT_FALSE(wrapper->Invoke(12, 22, &callers)); // the object's answer
    EXPECT_EQ(ui.first, 12);
    EXPECT_EQ(ui.second, 22);
    EXPECT_EQ(ui.libraryName, "Lettrix");
    EXPECT_EQ(ui.effectIndex, 7);
    EXPECT_EQ(ui.host, &host);
    // The object copied the record before setting lines to 99, so the copy equals the caller's
    // record. The caller's lines staying at 1 shows that the change ended in the wrapper's copy.
    EXPECT_EQ(std::memcmp(&ui.seen, &callers, sizeof callers), 0);
    EXPECT_NE(ui.seenAddress, &callers); // a copy
    EXPECT_EQ(callers.lines, 1);

    UIScaleRecord filled{};
    EXPECT_EQ(wrapper->GetUIScale(&filled, 3, 4), &filled);
    EXPECT_EQ(filled.scaleX, 3.0f);
    EXPECT_EQ(filled.lines, 4);
    EXPECT_EQ(filled.uiFlag, 0xAB);
    EXPECT_EQ(wrapper->Forward(1, 2, 3), 123);

    EXPECT_EQ(wrapper->Release(), 0u);
    EXPECT_EQ(ui.refs, 1);
    EXPECT_EQ(host.refs, 1);
}

TEST(CustomUIWrapper, WithoutAnObject)
{
    IEffectCustomUI2* wrapper = new CustomUIWrapper(nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(wrapper->Invoke(1, 2, &kDefaultUIScaleRecord));
    EXPECT_EQ(wrapper->Forward(1, 2, 3), 0);

    UIScaleRecord record;
    // Filled with a pattern first, so the zeros and defaults checked below must come from the
    // wrapper.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(wrapper->GetUIScale(&record, 1, 2), &record);
    unsigned char zeros[24] = {};
    EXPECT_EQ(std::memcmp(&record, zeros, sizeof zeros), 0);
    EXPECT_EQ(record.scaleX, 1.0f);
    EXPECT_EQ(record.scaleY, 1.0f);
    EXPECT_EQ(record.lines, 1);
    EXPECT_EQ(record.auxScale, 1.0f);
    EXPECT_EQ(record.presetItemWidth, 70);
    EXPECT_EQ(record.presetItemHeight, 80);
    EXPECT_EQ(record.presetSmallHeight, 28);
    EXPECT_EQ(record.presetListHeight, 164);
    EXPECT_EQ(wrapper->GetUIScale(nullptr, 1, 2), nullptr);
    EXPECT_EQ(wrapper->Release(), 0u);
}

TEST(CustomUIWrapper, NullLibraryNameAndRecordReachTheObjectSafely)
{
    RecordingUI ui;
    IEffectCustomUI2* wrapper = new CustomUIWrapper(&ui, nullptr, -1, nullptr);
    // RecordingUI reads through the record pointer without checking it, so the wrapper has to pass
    // the default record in place of null.
    wrapper->Invoke(0, 0, nullptr);
    EXPECT_EQ(ui.libraryName, "");
    EXPECT_EQ(ui.host, nullptr);
    EXPECT_EQ(std::memcmp(&ui.seen, &kDefaultUIScaleRecord, sizeof ui.seen), 0);
    wrapper->Release();
    EXPECT_EQ(ui.refs, 1);
}

TEST(CustomUIWrapper, QueryInterfaceAndCount)
{
    IEffectCustomUI2* wrapper = new CustomUIWrapper(nullptr, "x", 0, nullptr);
    void* object = nullptr;
    EXPECT_EQ(wrapper->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, wrapper);
    EXPECT_EQ(wrapper->QueryInterface(IID_IEffectCustomUI2, &object), S_OK);
    EXPECT_EQ(object, wrapper);
    // Set to a non-null value first, so the null below shows that a refused query clears the
    // pointer.
    object = wrapper;
    EXPECT_EQ(wrapper->QueryInterface(IID_IMultiLingual, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Creation and the two answered queries make three references, so this is the fourth; the
    // refused query added none.
    EXPECT_EQ(wrapper->AddRef(), 4u);
    for (uint32_t expected = 3; expected > 0; --expected)
        EXPECT_EQ(wrapper->Release(), expected);
    EXPECT_EQ(wrapper->Release(), 0u);
}

} // namespace
