// One diagnostic channel for the whole system: the reasons behind failures
// that the interfaces can only report as false or null (a library that did
// not load, an exception stopped at a boundary with a host or a plug-in).
//
// Off by default. The environment variable CORVANE_DIAGNOSTICS switches it on:
//   unset, empty or "0"  nothing is written
//   "1"                  one line per report on standard error
//   anything else        the name of a file each line is appended to
// The OpenFX host layer has always written its diagnostics to standard error:
// its reports (ReportfOrStandardError) still go there while the variable is
// unset; "0" or empty silences them too.
// The variable is read at every report, so a process may switch it on and
// off while it runs. Each line is "corvane[<pid>] <area>: <text>" and goes out
// with one write, so lines of several threads or processes do not mix.
#pragma once

#include <string_view>

namespace corvane::diag {

inline constexpr const char kDiagnosticsVariable[] = "CORVANE_DIAGNOSTICS";

// Whether a report would be written now.
bool Enabled() noexcept;

// Writes one line; a line break inside text is kept as a space.
void Report(std::string_view area, std::string_view text) noexcept;

// As Report, the text formatted as printf does. Nothing is formatted while
// the channel is off.
void Reportf(const char* area, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// As Reportf, but written to standard error while the variable is unset.
void ReportfOrStandardError(const char* area, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Reports the exception being handled (call it only inside a catch block):
// "<where> failed: <what>" or "<where> failed" for one that is no
// std::exception.
void ReportCurrentException(const char* where) noexcept;

} // namespace corvane::diag
