// Boundaries with foreign code: nothing thrown by a plug-in crosses back into
// the host, and nothing thrown inside the host crosses into a plug-in that
// called one of our suites. What was stopped goes to the system's diagnostic
// channel (Diagnostics.h); while that is not set, to standard error, where
// this layer's diagnostics have always gone.
#pragma once

#include "platform/ofx/OfxAbi.h"

#include "platform/diag/Diagnostics.h"

#include <exception>
#include <new>

namespace OFX::Host::Detail {

// Runs a suite body for a plug-in; an exception becomes a status.
template <class F> OfxStatus SuiteGuard(const char* where, F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        corvane::diag::ReportfOrStandardError("ofx host", "out of memory in %s", where);
        return kOfxStatErrMemory;
    } catch (const std::exception& e) {
        corvane::diag::ReportfOrStandardError("ofx host", "%s failed: %s", where, e.what());
        return kOfxStatFailed;
    } catch (...) {
        corvane::diag::ReportfOrStandardError("ofx host", "%s failed", where);
        return kOfxStatFailed;
    }
}

// Runs a call into plug-in code; an exception it throws becomes 'onThrow'.
template <class R, class F> R PluginGuard(const char* what, const char* who, R onThrow, F&& call) noexcept
{
    try {
        return call();
    } catch (const std::exception& e) {
        corvane::diag::ReportfOrStandardError("ofx host", "plugin %s threw during %s: %s", who ? who : "?", what,
                                              e.what());
    } catch (...) {
        corvane::diag::ReportfOrStandardError("ofx host", "plugin %s threw during %s", who ? who : "?", what);
    }
    return onThrow;
}

} // namespace OFX::Host::Detail
