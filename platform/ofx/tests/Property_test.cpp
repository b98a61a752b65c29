// Property sets and the property suite as plug-ins see them.
#include "platform/ofx/Property.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <thread>
#include <vector>

namespace Prop = OFX::Host::Property;

namespace {

const OfxPropertySuiteV1& Suite() { return *Prop::GetSuite(); }

struct Fixture {
    // The number after the name is the dimension, and 0 makes the length variable: "sv" starts
    // with two values and can grow, while "d2" stays at two. The trailing true makes "ro"
    // read-only to the suite.
    Fixture()
    {
        set.addInt("i", 1, {7});
        set.addDouble("d2", 2, {1.5, 2.5});
        set.addString("sv", 0, {"a", "b"});
        set.addPointer("p", 1);
        set.addInt("ro", 1, {1}, true);
    }
    Prop::Set set;
};

} // namespace

TEST(PropertySuite, AnswersTheStandardStatuses)
{
    Fixture f;
    OfxPropertySetHandle h = f.set.handle();
    int i = 0;
    double d = 0;
    char* s = nullptr;
    struct Case {
        const char* what;
        OfxStatus got;
        OfxStatus want;
    };
    // The suite calls run while this array is being filled, in the order listed, so the loop below
    // only compares stored statuses. The foreign handle is the address of a local int, which the
    // suite must tell apart from a real set. The getN case asks for three strings with room for
    // one pointer, so it must fail before writing anything. The huge index shows that even a
    // variable-length property won't grow to reach an arbitrary position.
    const Case cases[] = {
        {"null handle", Suite().propGetInt(nullptr, "i", 0, &i), kOfxStatErrBadHandle},
        {"foreign handle", Suite().propGetInt(reinterpret_cast<OfxPropertySetHandle>(&i), "i", 0, &i),
         kOfxStatErrBadHandle},
        {"unknown property", Suite().propGetInt(h, "nope", 0, &i), kOfxStatErrUnknown},
        {"null name", Suite().propSetInt(h, nullptr, 0, 1), kOfxStatErrUnknown},
        {"index past fixed dimension", Suite().propGetDouble(h, "d2", 2, &d), kOfxStatErrBadIndex},
        {"negative index", Suite().propGetInt(h, "i", -1, &i), kOfxStatErrBadIndex},
        {"set past fixed dimension", Suite().propSetDouble(h, "d2", 2, 0.0), kOfxStatErrBadIndex},
        {"index past variable length", Suite().propGetString(h, "sv", 2, &s), kOfxStatErrBadIndex},
        {"too many for getN", Suite().propGetStringN(h, "sv", 3, &s), kOfxStatErrBadIndex},
        {"wrong type get", Suite().propGetDouble(h, "i", 0, &d), kOfxStatErrValue},
        {"wrong type set", Suite().propSetString(h, "i", 0, "x"), kOfxStatErrValue},
        {"read-only", Suite().propSetInt(h, "ro", 0, 2), kOfxStatErrValue},
        {"read-only reset", Suite().propReset(h, "ro"), kOfxStatErrValue},
        {"huge index", Suite().propSetString(h, "sv", 1 << 30, "x"), kOfxStatErrBadIndex},
        {"good get", Suite().propGetInt(h, "i", 0, &i), kOfxStatOK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // i started at 0, so 7 shows that the good get delivered the value and not just the status.
    EXPECT_EQ(i, 7);
}

TEST(PropertySuite, ReadsAndWritesValuesAndDimensions)
{
    Fixture f;
    OfxPropertySetHandle h = f.set.handle();
    // A variable-length property grows with a set at its end and takes its
    // length from a set of N values.
    EXPECT_EQ(Suite().propSetString(h, "sv", 2, "c"), kOfxStatOK);
    int n = 0;
    EXPECT_EQ(Suite().propGetDimension(h, "sv", &n), kOfxStatOK);
    EXPECT_EQ(n, 3);
    // Setting two values shortens "sv" from three to two, so "c" is gone and not left behind at
    // index 2.
    const char* two[] = {"x", "y"};
    EXPECT_EQ(Suite().propSetStringN(h, "sv", 2, two), kOfxStatOK);
    // The suite fills in pointers to its strings, so they are compared before the reset below
    // changes the property.
    char* got[2] = {};
    EXPECT_EQ(Suite().propGetStringN(h, "sv", 2, got), kOfxStatOK);
    EXPECT_STREQ(got[0], "x");
    EXPECT_STREQ(got[1], "y");
    EXPECT_EQ(f.set.getDimension("sv"), 2);
    // Reset restores the values the property was made with.
    EXPECT_EQ(Suite().propReset(h, "sv"), kOfxStatOK);
    EXPECT_EQ(f.set.getStrings("sv"), (std::vector<std::string>{"a", "b"}));
    // Fixed dimensions keep their length; N forms read and write them whole.
    const double values[] = {-1.0, 4.0};
    EXPECT_EQ(Suite().propSetDoubleN(h, "d2", 2, values), kOfxStatOK);
    double back[2] = {};
    EXPECT_EQ(Suite().propGetDoubleN(h, "d2", 2, back), kOfxStatOK);
    EXPECT_EQ(back[1], 4.0);
    EXPECT_EQ(Suite().propGetDimension(h, "d2", &n), kOfxStatOK);
    EXPECT_EQ(n, 2);
    int dummy = 0;
    EXPECT_EQ(Suite().propSetPointer(h, "p", 0, &dummy), kOfxStatOK);
    void* p = nullptr;
    EXPECT_EQ(Suite().propGetPointer(h, "p", 0, &p), kOfxStatOK);
    EXPECT_EQ(p, &dummy);
    // The host writes read-only properties.
    EXPECT_TRUE(f.set.setInt("ro", 0, 5));
    EXPECT_EQ(f.set.getInt("ro"), 5);
}

TEST(PropertySet, HooksAnswerReadsAndHearOfChanges)
{
    struct Hooks : Prop::GetHook, Prop::NotifyHook {
        // The hook stores the new count in the property before the read returns, so the first read
        // gives 1 and the second 2. It can write "live" although that is read-only to the suite.
        void refreshProperty(Prop::Property& p) override { p.setInt(0, ++reads); }
        void propertyChanged(const std::string& name) override { changed.push_back(name); }
        int reads = 0;
        std::vector<std::string> changed;
    } hooks;
    // The set keeps a pointer to hooks, which is declared first and so outlives it.
    Prop::Set set;
    set.addInt("live", 1, {0}, true);
    set.addInt("plain", 1, {0});
    set.setGetHook("live", &hooks);
    set.setNotifyHook(&hooks);
    int v = 0;
    EXPECT_EQ(Suite().propGetInt(set.handle(), "live", 0, &v), kOfxStatOK);
    EXPECT_EQ(v, 1);
    // A read by the host runs the get hook too, which moves the count from 1 to 2.
    EXPECT_EQ(set.getInt("live"), 2);
    EXPECT_EQ(Suite().propSetInt(set.handle(), "plain", 0, 3), kOfxStatOK);
    // The two refreshes of "live" also set a value, yet they add no entry here; only the suite's
    // write to "plain" does.
    EXPECT_EQ(hooks.changed, std::vector<std::string>{"plain"});
    // A copy keeps the values but not the hooks.
    Prop::Set copy(set);
    EXPECT_EQ(copy.getInt("plain"), 3);
    EXPECT_EQ(copy.getInt("live"), 2);
    // Checked after the copy's "live" was read: a hook carried over would have raised the count to
    // 3.
    EXPECT_EQ(hooks.reads, 2);
}

TEST(PropertySet, ServesReadersOnSeveralThreadsWhileTheHostWrites)
{
    Prop::Set set;
    set.addString("name", 1, {"start"});
    std::vector<std::thread> readers;
    // Four readers may set this at once, hence the atomic; the test's expectation stays on the
    // main thread.
    std::atomic<bool> bad{false};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                char* s = nullptr;
                // Each read must succeed with a non-null pointer whichever value is current. The
                // text behind s is not examined.
                if (Suite().propGetString(set.handle(), "name", 0, &s) != kOfxStatOK || s == nullptr) {
                    bad = true;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        set.setString("name", 0, i % 2 == 0 ? "even" : "odd");
    }
    // Joining comes before bad is checked and before the locals the readers captured by reference
    // go away. Destroying a thread that is still joinable would end the program.
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_FALSE(bad);
}
