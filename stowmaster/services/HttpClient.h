// The desktop program's HTTP client: one blocking GET on the calling thread
// through the platform's HTTP transport (platform/http), for every request to
// the vendor's account server and every update-feed download. This layer adds
// the program's side: the trusted certificates from the settings, the request
// headers, the log lines and the error text of the request.
//
// - One process-wide client context: the DNS and TLS session caches are
//   shared, and the connections are kept per host and port (idle transfers
//   wait in a small pool per host and port and keep their connections open)
//   for the life of the process.
// - Certificates are always verified (peer and host name), TLS 1.2 at least.
//   The trusted certificates are the system's, or those of the PEM file named
//   by the setting "CA Bundle" under "Stowmaster" when it is not empty.
// - The proxy comes from the environment as curl reads it (http_proxy,
//   https_proxy, all_proxy, no_proxy).
// - Redirects are followed by our own loop: at most kMaxHttpRedirects, only
//   to http and https addresses, never from https to http.
// - Every step writes a line to the default log (see Log.h), with the value
//   of the query key "password" shown as "***".
#pragma once

#include "common/ByteBuffer.h"
#include "common/CVString.h"

#include "platform/http/HttpTransport.h"

#include <atomic>
#include <cstdint>

namespace corvane::stowmaster {

// The setting (under "Stowmaster") that names a PEM file of the certificate
// authorities to trust in place of the system's.
inline constexpr const char kCaBundleSubPath[] = "Stowmaster";
inline constexpr const char kCaBundleValue[] = "CA Bundle";

inline constexpr int kMaxHttpRedirects = corvane::http::kMaxRedirects;
// A body larger than this is cut off and the read reported as failed: no
// reply of the servers comes near it.
inline constexpr uint64_t kMaxHttpBodyBytes = corvane::http::kMaxBodyBytes;

// One request, owned by the caller.
struct HttpRequest {
    CVString url;   // complete, scheme included, query already encoded
    CVString error; // out: one line (ending with "\n") per failure
    // Cleared when the call starts; another thread may set it to stop the
    // transfer.
    std::atomic<bool> cancel{false};
};

// Sends a GET for request.url and fills body (emptied first; null: the body
// is not read). True only when the final answer had status 200 and, with a
// body buffer, the whole body arrived: a body cut off, cancelled, past a time
// limit or larger than kMaxHttpBodyBytes makes the call false, with error
// saying why and body holding what did arrive.
bool HttpGet(HttpRequest& request, ByteBuffer* body) noexcept;

// Time limits of every request: the transport's (connect, receive, total and
// the low-speed limit; see HttpTransport.h), so that a server that drips its
// reply cannot hold a request open.
using HttpTimeouts = corvane::http::Limits;
void SetHttpTimeouts(const HttpTimeouts& timeouts) noexcept;
HttpTimeouts GetHttpTimeouts() noexcept;

// While stopped, every request in progress ends at its next step (within
// about a second) and every new one fails at once, each with "Cancelled".
// For the program's end, when background tasks must not keep it waiting.
void StopHttpRequests(bool stop) noexcept;

// The parts of a URL as the client reads them: scheme in lower case, host,
// port (the scheme's default when none is given), path, and the query with
// its "?" (empty when there is none). False for a URL that cannot be read;
// the parts are then empty and the port 80.
struct UrlParts {
    CVString scheme;
    CVString host;
    uint16_t port = 80;
    CVString path;
    CVString extra;
};
bool CrackUrl(const CVString& url, UrlParts& parts) noexcept;

} // namespace corvane::stowmaster
