// Image effects through the layer alone: describing, instantiating and
// rendering the test plug-ins, their parameters and their failures.
#include "platform/ofx/tests/TestSupport.h"

#include <cstring>

using namespace corvane::testing::ofx;

namespace {

const OfxPointD kScale{1.0, 1.0};

// A scanned folder holding copies of the named fixture bundles.
struct Loaded {
    explicit Loaded(std::initializer_list<const char*> bundles) : scanner({dir.str()})
    {
        for (const char* b : bundles) {
            CopyBundle(b, dir.str());
        }
        scanner.cache.scanPluginFiles();
    }

    IE::ImageEffectPlugin& plugin(const std::string& id)
    {
        IE::ImageEffectPlugin* p = scanner.plugin(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    std::unique_ptr<TestInstance> instance(const std::string& id, const std::string& context)
    {
        std::unique_ptr<IE::Instance> i = plugin(id).createInstance(context, nullptr);
        if (i == nullptr) {
            return nullptr;
        }
        const OfxStatus st = i->createInstanceAction();
        EXPECT_TRUE(st == kOfxStatOK || st == kOfxStatReplyDefault) << st;
        return std::unique_ptr<TestInstance>(static_cast<TestInstance*>(i.release()));
    }

    TempFolder dir;
    ActionLog log;
    Scanner scanner;
};

std::vector<std::string> Names(const std::vector<Host::Param::Instance*>& params)
{
    std::vector<std::string> names;
    for (auto* p : params) {
        names.push_back(p->getName());
    }
    return names;
}

const OfxPropertySuiteV1& Props() { return *Host::Property::GetSuite(); }

} // namespace

TEST(ImageEffectPlugin, ContextsComeFromTheDescribeAction)
{
    Loaded l({"MultiPlugins"});
    EXPECT_EQ(l.plugin("com.test.multi.filtertransition").getContexts(),
              (std::set<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextTransition,
                                     kOfxImageEffectContextGeneral}));
    EXPECT_EQ(l.plugin("com.test.multi.generalgenerator").getContexts(),
              (std::set<std::string>{kOfxImageEffectContextGeneral, kOfxImageEffectContextGenerator}));
    EXPECT_EQ(l.plugin("com.test.multi.generatoronly").getContexts(),
              (std::set<std::string>{kOfxImageEffectContextGenerator}));
    IE::ImageEffectPlugin& p = l.plugin("com.test.multi.generalgenerator");
    EXPECT_EQ(p.getDescriptor().getLabel(), "General Generator");
    EXPECT_EQ(p.getDescriptor().getPluginGrouping(), "Test/Multi");
    EXPECT_EQ(p.getRawIdentifier(), "com.test.Multi.GeneralGenerator");
    EXPECT_EQ(l.scanner.host.loading.size(), 3u);
    EXPECT_EQ(l.scanner.host.loading[0], "loading com.test.Multi.FilterTransition");
    // The scan left nothing loaded.
    EXPECT_FALSE(p.isLoaded());
    EXPECT_FALSE(p.getBinary().binary().isLoaded());
}

TEST(ImageEffectPlugin, InstanceLifecycleSendsTheActionsInOrder)
{
    Loaded l({"MultiPlugins"});
    l.log.clear();
    IE::ImageEffectPlugin& p = l.plugin("com.test.multi.filtertransition");
    {
        std::unique_ptr<TestInstance> i =
            l.instance("com.test.multi.filtertransition", kOfxImageEffectContextTransition);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->getContext(), kOfxImageEffectContextTransition);
        for (const char* clip : {"SourceFrom", "SourceTo", "Output"}) {
            EXPECT_NE(i->getClip(clip), nullptr) << clip;
        }
        EXPECT_EQ(i->getClip("Source"), nullptr);
        EXPECT_NE(dynamic_cast<Host::Param::DoubleInstance*>(i->getParam("Transition")), nullptr);
        // A second instance reuses the context description.
        std::unique_ptr<TestInstance> j =
            l.instance("com.test.multi.filtertransition", kOfxImageEffectContextTransition);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(&i->getDescriptor(), &j->getDescriptor());
        EXPECT_EQ(l.plugin("com.test.multi.filtertransition").createInstance("NoSuchContext", nullptr), nullptr);
    }
    p.unload();
    p.unload();
    const std::string id = "com.test.Multi.FilterTransition ";
    EXPECT_EQ(l.log.lines(),
              (std::vector<std::string>{id + kOfxActionLoad, id + kOfxActionDescribe,
                                        id + kOfxImageEffectActionDescribeInContext, id + kOfxActionCreateInstance,
                                        id + kOfxActionCreateInstance, id + kOfxActionDestroyInstance,
                                        id + kOfxActionDestroyInstance, id + kOfxActionUnload}));
    EXPECT_FALSE(p.getBinary().binary().isLoaded());
}

TEST(ImageEffectPlugin, InvertRendersByteAndFloatImagesInEitherRowOrder)
{
    struct Case {
        const char* depth;
        int bytesPerPixel;
        bool bottomUp;
    };
    const Case cases[] = {
        {kOfxBitDepthByte, 4, false},
        {kOfxBitDepthByte, 4, true},
        {kOfxBitDepthFloat, 16, false},
        {kOfxBitDepthFloat, 16, true},
    };
    Loaded l({"Invert"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.depth) + (c.bottomUp ? " bottom-up" : " top-down"));
        std::unique_ptr<TestInstance> i = l.instance("com.test.invert", kOfxImageEffectContextFilter);
        ASSERT_NE(i, nullptr);
        const int w = 7, h = 5, pad = 12;
        const int stride = w * c.bytesPerPixel + pad;
        std::vector<unsigned char> src(static_cast<size_t>(stride) * h), dst(src.size(), 0xAB);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const int v = (x * 31 + y * 17 + ch * 53) % 256;
                    unsigned char* at = &src[static_cast<size_t>(y) * stride + x * c.bytesPerPixel];
                    if (c.bytesPerPixel == 4) {
                        at[ch] = static_cast<unsigned char>(v);
                    } else {
                        const float f = static_cast<float>(v) / 255.0f;
                        std::memcpy(at + 4 * ch, &f, 4);
                    }
                }
            }
        }
        // Bottom-up frames start at their last row and step backwards.
        auto origin = [&](std::vector<unsigned char>& b) {
            return c.bottomUp ? b.data() + static_cast<size_t>(h - 1) * stride : b.data();
        };
        const int rowBytes = c.bottomUp ? -stride : stride;
        i->clip("Source")->setFrame(origin(src), w, h, rowBytes);
        i->clip("Output")->setFrame(origin(dst), w, h, rowBytes);
        ASSERT_EQ(i->getClipPreferencesAction(), kOfxStatReplyDefault);
        EXPECT_EQ(i->getClip("Output")->getPixelDepth(), kOfxBitDepthByte);
        EXPECT_EQ(i->getClip("Output")->getComponents(), kOfxImageComponentRGBA);
        i->getClip("Source")->setPixelDepth(c.depth);
        i->getClip("Output")->setPixelDepth(c.depth);
        l.log.clear();
        EXPECT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, w, h}, kScale), kOfxStatOK);
        EXPECT_EQ(l.log.lines(), std::vector<std::string>{"invert rows 5"});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned char* in = &src[static_cast<size_t>(y) * stride + x * c.bytesPerPixel];
                const unsigned char* out = &dst[static_cast<size_t>(y) * stride + x * c.bytesPerPixel];
                for (int ch = 0; ch < 4; ++ch) {
                    if (c.bytesPerPixel == 4) {
                        ASSERT_EQ(out[ch], ch == 3 ? in[ch] : 255 - in[ch]) << x << "," << y << " " << ch;
                    } else {
                        float fi = 0, fo = 0;
                        std::memcpy(&fi, in + 4 * ch, 4);
                        std::memcpy(&fo, out + 4 * ch, 4);
                        ASSERT_FLOAT_EQ(fo, ch == 3 ? fi : 1.0f - fi) << x << "," << y << " " << ch;
                    }
                }
            }
            for (int b = w * c.bytesPerPixel; b < stride; ++b) {
                ASSERT_EQ(dst[static_cast<size_t>(y) * stride + b], 0xAB) << "row padding written";
            }
        }
        EXPECT_EQ(i->clip("Source")->imagesHandedOut, 1);
    }
}

TEST(ImageEffectPlugin, RenderWithoutImagesFailsCleanly)
{
    Loaded l({"Invert"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.invert", kOfxImageEffectContextGeneral);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, 4, 4}, kScale), kOfxStatFailed);
}

TEST(ImageEffectPlugin, InstanceAndClipPropertiesAskTheHooks)
{
    Loaded l({"Invert"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.invert", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    OfxPropertySetHandle props = i->getProps().handle();
    double size[2] = {};
    ASSERT_EQ(Props().propGetDoubleN(props, kOfxImageEffectPropProjectSize, 2, size), kOfxStatOK);
    EXPECT_EQ(size[0], 720);
    EXPECT_EQ(size[1], 576);
    char* context = nullptr;
    ASSERT_EQ(Props().propGetString(props, kOfxImageEffectPropContext, 0, &context), kOfxStatOK);
    EXPECT_STREQ(context, kOfxImageEffectContextFilter);
    EXPECT_EQ(Props().propSetString(props, kOfxImageEffectPropContext, 0, "x"), kOfxStatErrValue);

    OfxPropertySetHandle clip = i->getClip("Source")->getProps().handle();
    char* depth = nullptr;
    ASSERT_EQ(Props().propGetString(clip, kOfxImageEffectPropPixelDepth, 0, &depth), kOfxStatOK);
    EXPECT_STREQ(depth, kOfxBitDepthNone);
    i->getClip("Source")->setPixelDepth(kOfxBitDepthFloat);
    ASSERT_EQ(Props().propGetString(clip, kOfxImageEffectPropPixelDepth, 0, &depth), kOfxStatOK);
    EXPECT_STREQ(depth, kOfxBitDepthFloat);
    ASSERT_EQ(Props().propGetString(clip, kOfxImageClipPropUnmappedPixelDepth, 0, &depth), kOfxStatOK);
    EXPECT_STREQ(depth, kOfxBitDepthByte);
}

TEST(ImageEffectPlugin, ParametersOfEveryTypeHoldTheirValues)
{
    Loaded l({"AllParams"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.allparams", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    namespace P = Host::Param;
    EXPECT_EQ(Names(i->getParamList()),
              (std::vector<std::string>{"main", "grp", "count", "amount", "enabled", "mode", "tint", "colour", "centre",
                                        "offset", "reset", "title", "blob"}));
    EXPECT_NE(dynamic_cast<P::PageInstance*>(i->getParam("main")), nullptr);
    EXPECT_NE(dynamic_cast<P::PushbuttonInstance*>(i->getParam("reset")), nullptr);
    EXPECT_NE(dynamic_cast<P::CustomInstance*>(i->getParam("blob")), nullptr);
    auto* group = dynamic_cast<P::GroupInstance*>(i->getParam("grp"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Names(group->getChildren()), (std::vector<std::string>{"count", "amount"}));
    EXPECT_EQ(Names(static_cast<P::PageInstance*>(i->getParam("main"))->getChildren()),
              (std::vector<std::string>{"count", "amount", "tint"}));
    EXPECT_EQ(i->getParam("mode")->getProperties().getStrings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(i->getParam("count")->getProperties().getInt(kOfxParamPropDisplayMin), -100);

    // The plug-in reads the defaults through the parameter suite...
    ASSERT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, 1, 1}, kScale), kOfxStatOK);
    EXPECT_EQ(l.log.lines().back(), "values count=50 amount=0.25 enabled=1 mode=1 tint=1,0.5,0,1 "
                                    "colour=0.1,0.2,0.3 centre=0.5,0.75 offset=3,4 title=hello blob=x=1");

    // ...and whatever the host stores, at any time.
    static_cast<P::IntegerInstance*>(i->getParam("count"))->set(10.0, -7);
    static_cast<P::DoubleInstance*>(i->getParam("amount"))->set(1.5);
    static_cast<P::BooleanInstance*>(i->getParam("enabled"))->set(false);
    static_cast<P::ChoiceInstance*>(i->getParam("mode"))->set(2);
    static_cast<P::RGBAInstance*>(i->getParam("tint"))->set(0.0, 0.25, 0.5, 0.75);
    static_cast<P::RGBInstance*>(i->getParam("colour"))->set(1.0, 1.0, 0.0);
    static_cast<P::Double2DInstance*>(i->getParam("centre"))->set(-1.0, 2.0);
    static_cast<P::Integer2DInstance*>(i->getParam("offset"))->set(-3, 9);
    static_cast<P::StringInstance*>(i->getParam("title"))->set("");
    static_cast<P::CustomInstance*>(i->getParam("blob"))->set("y=2");
    ASSERT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, 1, 1}, kScale), kOfxStatOK);
    EXPECT_EQ(l.log.lines().back(), "values count=-7 amount=1.5 enabled=0 mode=2 tint=0,0.25,0.5,0.75 "
                                    "colour=1,1,0 centre=-1,2 offset=-3,9 title= blob=y=2");
}

TEST(ImageEffectPlugin, ParameterSuiteAnswersWithTheStandardStatuses)
{
    Loaded l({"AllParams"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.allparams", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    const OfxParameterSuiteV1& ps = *Host::Param::GetSuite();
    OfxParamSetHandle set = static_cast<Host::Param::SetBase*>(i.get())->getParamSetHandle();
    auto handle = [&](const char* name) {
        OfxParamHandle h = nullptr;
        EXPECT_EQ(ps.paramGetHandle(set, name, &h, nullptr), kOfxStatOK) << name;
        return h;
    };

    unsigned int keys = 99;
    EXPECT_EQ(ps.paramGetNumKeys(handle("amount"), &keys), kOfxStatErrMissingHostFeature);
    EXPECT_EQ(ps.paramDeleteAllKeys(handle("count")), kOfxStatErrMissingHostFeature);
    EXPECT_EQ(ps.paramCopy(handle("count"), handle("amount"), 0.0, nullptr), kOfxStatErrMissingHostFeature);
    EXPECT_EQ(ps.paramGetHandle(set, "nope", nullptr, nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(ps.paramGetValue(nullptr, nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(ps.paramDefine(set, kOfxParamTypeInteger, "late", nullptr), kOfxStatErrBadHandle);
    int dummy = 0;
    EXPECT_EQ(ps.paramGetValue(handle("reset"), &dummy), kOfxStatErrUnsupported);

    // Any non-zero integer sets a boolean.
    EXPECT_EQ(ps.paramSetValue(handle("enabled"), 0), kOfxStatOK);
    EXPECT_EQ(ps.paramSetValueAtTime(handle("enabled"), 4.0, 5), kOfxStatOK);
    int flag = 0;
    EXPECT_EQ(ps.paramGetValueAtTime(handle("enabled"), 100.0, &flag), kOfxStatOK);
    EXPECT_EQ(flag, 1);
    // An empty text reads back as empty text.
    EXPECT_EQ(ps.paramSetValue(handle("title"), ""), kOfxStatOK);
    const char* text = nullptr;
    EXPECT_EQ(ps.paramGetValue(handle("title"), &text), kOfxStatOK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // A value that does not animate: derivative 0, integral value × span.
    EXPECT_EQ(ps.paramSetValue(handle("amount"), 0.5), kOfxStatOK);
    double d = -1;
    EXPECT_EQ(ps.paramGetDerivative(handle("amount"), 1.0, &d), kOfxStatOK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ps.paramGetIntegral(handle("amount"), 1.0, 5.0, &d), kOfxStatOK);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(ps.paramGetDerivative(handle("count"), 1.0, &d), kOfxStatErrUnsupported);

    Host::Param::SetDescriptor descriptors;
    OfxParamSetHandle dset = descriptors.getParamSetHandle();
    EXPECT_EQ(ps.paramDefine(dset, kOfxParamTypeInteger, "a", nullptr), kOfxStatOK);
    EXPECT_EQ(ps.paramDefine(dset, kOfxParamTypeDouble, "a", nullptr), kOfxStatErrExists);
    EXPECT_EQ(ps.paramDefine(dset, "OfxParamTypeBogus", "b", nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(ps.paramDefine(dset, kOfxParamTypeParametric, "c", nullptr), kOfxStatErrUnsupported);
}

TEST(ImageEffectPlugin, ChangesAPluginMakesItselfAreAnnouncedButCannotRecurseForEver)
{
    Loaded l({"AllParams"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.allparams", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    l.log.clear();
    // The plug-in answers every change of "count" by raising "count" again.
    EXPECT_EQ(i->beginInstanceChangedAction(kOfxChangeUserEdited), kOfxStatOK);
    EXPECT_EQ(i->paramInstanceChangedAction("count", kOfxChangeUserEdited, 0.0, kScale), kOfxStatOK);
    EXPECT_EQ(i->endInstanceChangedAction(kOfxChangeUserEdited), kOfxStatOK);
    const int byUser = l.log.count("changed count OfxChangeUserEdited");
    const int byPlugin = l.log.count("changed count OfxChangePluginEdited");
    EXPECT_EQ(byUser, 1);
    EXPECT_GE(byPlugin, 1);
    EXPECT_LE(byPlugin, 16);
    int count = 0;
    static_cast<Host::Param::IntegerInstance*>(i->getParam("count"))->get(count);
    EXPECT_EQ(count, 50 + byUser + byPlugin);
}

TEST(ImageEffectPlugin, ParameterOfAnUnsupportedTypeFailsInstanceCreation)
{
    Loaded l({"AllParams"});
    IE::ImageEffectPlugin& p = l.plugin("com.test.allparams.with3d");
    ASSERT_NE(p.getContext(kOfxImageEffectContextFilter), nullptr);
    EXPECT_EQ(p.createInstance(kOfxImageEffectContextFilter, nullptr), nullptr);
    EXPECT_EQ(l.log.count("with3d created"), 0);
}

TEST(ImageEffectPlugin, ExceptionsThrownByAPluginStayInThePlugin)
{
    Loaded l({"Throwing"});
    IE::ImageEffectPlugin& p = l.plugin("com.test.throwing");
    EXPECT_EQ(p.getContext(kOfxImageEffectContextGeneral), nullptr);
    std::unique_ptr<TestInstance> i = l.instance("com.test.throwing", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, 2, 2}, kScale), kOfxStatFailed);
}

// What the guard stopped is told on the diagnostic channel, and only there.
// The layer's diagnostics go to standard error unless the diagnostic channel
// is set: "1" keeps them there, "0" silences them.
TEST(ImageEffectPlugin, AnExceptionStoppedAtTheBoundaryIsReportedUnlessDiagnosticsAreOff)
{
    for (const char* setting : {"1", "0", "unset"}) {
        SCOPED_TRACE(setting);
        const bool unset = std::string(setting) == "unset";
        std::string errors;
        {
            ScopedEnv channel("CORVANE_DIAGNOSTICS", unset ? std::nullopt : std::optional<std::string>(setting));
            ::testing::internal::CaptureStderr();
            {
                Loaded l({"Throwing"});
                std::unique_ptr<TestInstance> i = l.instance("com.test.throwing", kOfxImageEffectContextFilter);
                ASSERT_NE(i, nullptr);
                EXPECT_EQ(i->renderAction(0.0, kOfxImageFieldNone, {0, 0, 2, 2}, kScale), kOfxStatFailed);
            }
            errors = ::testing::internal::GetCapturedStderr();
        }
        if (setting[0] == '0')
            EXPECT_EQ(errors.find("ofx host"), std::string::npos) << errors;
        else
            EXPECT_NE(
                errors.find(
                    "] ofx host: plugin com.test.Throwing threw during OfxImageEffectActionRender: render refused\n"),
                std::string::npos)
                << errors;
    }
}

TEST(ImageEffectPlugin, MessagesReachTheInstanceOrTheHost)
{
    Loaded l({"Invert"});
    std::unique_ptr<TestInstance> i = l.instance("com.test.invert", kOfxImageEffectContextFilter);
    ASSERT_NE(i, nullptr);
    auto* v1 = static_cast<const OfxMessageSuiteV1*>(l.scanner.host.fetchSuite(kOfxMessageSuite, 1));
    auto* v2 = static_cast<const OfxMessageSuiteV2*>(l.scanner.host.fetchSuite(kOfxMessageSuite, 2));
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v1->message(i->getHandle(), kOfxMessageWarning, "w1", "%d-%s", 42, "x"), kOfxStatOK);
    EXPECT_EQ(v2->message(nullptr, kOfxMessageError, "e1", "plain"), kOfxStatOK);
    EXPECT_EQ(v2->setPersistentMessage(i->getHandle(), kOfxMessageError, "p1", "%s", "kept"), kOfxStatOK);
    EXPECT_EQ(v2->clearPersistentMessage(i->getHandle()), kOfxStatOK);
    EXPECT_EQ(i->messages, std::vector<std::string>{"OfxMessageWarning|w1|42-x"});
    EXPECT_EQ(l.scanner.host.messages, std::vector<std::string>{"OfxMessageError|e1|plain"});
}
