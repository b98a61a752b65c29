// Helpers of the OpenFX host-layer tests: temporary folders with copies of
// the test bundles, the plug-ins' action log, and a small host built on the
// layer the way a real host subclasses it.
#pragma once

#include "platform/ofx/ImageEffect.h"
#include "platform/ofx/PluginCache.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing::ofx {

namespace fs = std::filesystem;
namespace Host = OFX::Host;
namespace IE = OFX::Host::ImageEffect;
using corvane::testing::ReadFile;
using corvane::testing::ScopedEnv;
using corvane::testing::TempFolder;
using corvane::testing::WriteFile;

inline std::string BundleSource(const std::string& name)
{
    return std::string(CORVANE_OFX_BUNDLE_DIR) + "/" + name + ".ofx.bundle";
}

// Copies the fixture bundle 'name' into 'folder', as <as>.ofx.bundle with the
// binary renamed to match when 'as' is given. Answers the binary's path.
inline std::string CopyBundle(const std::string& name, const std::string& folder, std::string as = {})
{
    if (as.empty()) {
        as = name;
    }
    const fs::path bundle = fs::path(folder) / (as + ".ofx.bundle");
    const fs::path arch = bundle / "Contents" / "Linux-x86-64";
    fs::create_directories(arch);
    const fs::path binary = arch / (as + ".ofx");
    fs::copy_file(fs::path(BundleSource(name)) / "Contents" / "Linux-x86-64" / (name + ".ofx"), binary,
                  fs::copy_options::overwrite_existing);
    return binary.string();
}

// The test plug-ins append their actions to the file named by
// CORVANE_OFX_TEST_LOG; one log per test.
class ActionLog {
public:
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(path_));
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    int count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines()) {
            n += l == line ? 1 : 0;
        }
        return n;
    }
    void clear() const { WriteFile(path_, ""); }
    const std::string& path() const { return path_; }

private:
    TempFolder dir_;
    std::string path_ = dir_.str() + "/actions.log";
    ScopedEnv logEnv_{"CORVANE_OFX_TEST_LOG", path_};
};

inline std::string Format(const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    return text;
}

// A clip that hands out one frame the test owns.
class TestClip : public IE::ClipInstance {
public:
    using ClipInstance::ClipInstance;

    void setFrame(void* data, int width, int height, int rowBytes)
    {
        data_ = data;
        width_ = width;
        height_ = height;
        rowBytes_ = rowBytes;
    }

    IE::Image* getImage(OfxTime, const OfxRectD*) override
    {
        if (data_ == nullptr) {
            return nullptr;
        }
        ++imagesHandedOut;
        return new IE::Image(*this, data_, {0, 0, width_, height_}, rowBytes_);
    }

    OfxRectD getRegionOfDefinition(OfxTime) const override
    {
        return {0.0, 0.0, static_cast<double>(width_), static_cast<double>(height_)};
    }

    int imagesHandedOut = 0;

private:
    void* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int rowBytes_ = 0;
};

class TestInstance : public IE::Instance {
public:
    using Instance::Instance;

    std::unique_ptr<IE::ClipInstance> newClipInstance(IE::ClipDescriptor& descriptor) override
    {
        return std::make_unique<TestClip>(*this, descriptor);
    }
    TestClip* clip(const std::string& name) const { return static_cast<TestClip*>(getClip(name)); }

    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override
    {
        messages.push_back(std::string(type) + "|" + (id ? id : "") + "|" + Format(format, args));
        return kOfxStatOK;
    }
    void getProjectSize(double& w, double& h) const override
    {
        w = 720;
        h = 576;
    }

    std::vector<std::string> messages;
};

class TestHost : public IE::Host {
public:
    bool pluginSupported(OFX::Host::Plugin* plugin, std::string& reason) const override
    {
        for (const std::string& prefix : refused) {
            if (plugin->getIdentifier().rfind(prefix, 0) == 0) {
                reason = "refused by test";
                return false;
            }
        }
        return true;
    }
    void loadingStatus(const std::string& text) override { loading.push_back(text); }
    std::unique_ptr<IE::Instance> newInstance(void*, IE::ImageEffectPlugin* plugin, IE::Descriptor& descriptor,
                                              const std::string& context) override
    {
        return std::make_unique<TestInstance>(plugin, descriptor, context, false);
    }
    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override
    {
        messages.push_back(std::string(type) + "|" + (id ? id : "") + "|" + Format(format, args));
        return kOfxStatOK;
    }

    std::vector<std::string> refused;
    std::vector<std::string> loading;
    std::vector<std::string> messages;
};

// A plug-in cache with its host and image-effect handler, torn down in the
// order a real host uses: handler, host, cache.
struct Scanner {
    explicit Scanner(const std::vector<std::string>& folders = {})
    {
        cache.setCacheVersion("TestCache");
        cache.registerAPICache(kOfxImageEffectPluginApi, 1, 1, &handler);
        for (const std::string& f : folders) {
            cache.addFileToPath(f);
        }
    }

    IE::ImageEffectPlugin* plugin(const std::string& id) const { return handler.getPluginById(id); }
    std::vector<std::string> offeredIds() const
    {
        std::vector<std::string> ids;
        for (IE::ImageEffectPlugin* p : handler.getPlugins()) {
            ids.push_back(p->getIdentifier());
        }
        return ids;
    }

    Host::PluginCache cache;
    TestHost host;
    IE::PluginCache handler{host};
};

} // namespace corvane::testing::ofx
