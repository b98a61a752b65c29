// Boundaries with foreign code: nothing thrown by a plug-in crosses back into
// the host, and nothing thrown inside the host crosses into a plug-in that
// called one of our suites.
#pragma once

#include "ofx/OfxAbi.h"

#include <cstdio>
#include <exception>
#include <new>

namespace OFX::Host::Detail {

// Runs a suite body for a plug-in; an exception becomes a status.
template <class F>
OfxStatus SuiteGuard(const char* where, F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ofx host: out of memory in %s\n", where);
        return kOfxStatErrMemory;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ofx host: %s failed: %s\n", where, e.what());
        return kOfxStatFailed;
    } catch (...) {
        std::fprintf(stderr, "ofx host: %s failed\n", where);
        return kOfxStatFailed;
    }
}

// Runs a call into plug-in code; an exception it throws becomes 'onThrow'.
template <class R, class F>
R PluginGuard(const char* what, const char* who, R onThrow, F&& call) noexcept
{
    try {
        return call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ofx host: plugin %s threw during %s: %s\n", who ? who : "?", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "ofx host: plugin %s threw during %s\n", who ? who : "?", what);
    }
    return onThrow;
}

} // namespace OFX::Host::Detail
