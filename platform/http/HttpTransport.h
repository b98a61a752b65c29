// HTTP GET transport on libcurl, for one process: the session (the library
// itself, shared DNS and TLS session caches), connections kept per host and
// port, our own redirect loop, the TLS settings, the time and size limits,
// and cancelling. What a request means to the program (its log lines, its
// error reporting, where the trusted certificates come from) belongs to the
// caller; this layer tells it what happens through an Observer.
//
// - Certificates are always verified (peer and host name), TLS 1.2 at least;
//   the trusted certificates are the system's, or those of caBundle.
// - The proxy comes from the environment as curl reads it (http_proxy,
//   https_proxy, all_proxy, no_proxy).
// - Redirects are followed by our own loop: at most kMaxRedirects, only to
//   http and https addresses, never from https to http.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::http {

inline constexpr int kMaxRedirects = 10;
// A body larger than this is cut off and the read reported as failed.
inline constexpr uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

// Time limits of every request, in milliseconds: connect covers name
// resolution, the TCP connection and the TLS handshake; receive is the
// longest silence while waiting for the answer and between pieces of the
// body; total bounds the whole call, redirects included; once the answer has
// begun, fewer than lowSpeedBytes in any lowSpeedMs (headers and body
// together) end the transfer.
struct Limits {
    int32_t connectMs = 5000;
    int32_t receiveMs = 30000;
    int32_t totalMs = 60000;
    int32_t lowSpeedBytes = 1024;
    int32_t lowSpeedMs = 30000;
};
void SetLimits(const Limits& limits) noexcept;
Limits GetLimits() noexcept;

// While stopped, every request in progress ends at its next step (within
// about a second) and every new one ends at once, cancelled.
void StopAll(bool stop) noexcept;

// The steps of a request as they happen, on the calling thread. Nothing is
// prepared for them while Watching() is false.
class Observer {
public:
    enum class Stage { SendRequest, ReceiveResponse, ReadData };

    virtual ~Observer() = default;
    virtual bool Watching() const noexcept = 0;
    // The proxy (credentials shown as "***") and bypass list found in the
    // environment when the session opened; only when a proxy is set.
    virtual void ProxyFound(const std::string& proxy, const std::string& bypass) = 0;
    virtual void ConnectionLookup(const std::string& host, uint16_t port) = 0;
    virtual void ConnectionReady(const void* connection) = 0; // null: none
    virtual void OpenStart(const std::string& url) = 0;
    virtual void OpenEnd(const void* transfer) = 0; // null: none
    virtual void OpenFailed() = 0;
    virtual void SendStart() = 0;
    virtual void HeadersDone(long status) = 0;
    virtual void BodyPiece(size_t bytes) = 0;
    virtual void TransferFailed(Stage stage, int code) = 0;
    virtual void ResponseSize(size_t bytes) = 0;
    virtual void Closed() = 0;
    virtual void Redirect(long status, const std::string& url) = 0;
};

struct GetRequest {
    std::string url; // complete, scheme included, query already encoded
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value"
    std::string caBundle;             // PEM file of trusted authorities; empty: the system's
    bool wantBody = true;
    const std::atomic<bool>* cancel = nullptr; // set by another thread to stop
    Observer* observer = nullptr;
};

struct GetResult {
    bool ok = false;        // status 200 and the whole wanted body
    bool cancelled = false; // stopped by cancel or StopAll
    std::string body;       // what arrived of the final answer's body
    std::string error;      // one line (ending with "\n") per failure
};

// Sends the GET and follows redirects. Fills result as it goes, so that what
// it holds stays valid should the call throw (only std::bad_alloc).
void Get(const GetRequest& request, GetResult& result);

// The parts of a URL: scheme in lower case, host, port (the scheme's default
// when none is given), path, and the query with its "?" (empty when there is
// none). False for a URL that cannot be read; the parts are then empty and
// the port 80.
struct UrlParts {
    std::string scheme;
    std::string host;
    uint16_t port = 80;
    std::string path;
    std::string extra;
};
bool CrackUrl(const std::string& url, UrlParts& parts) noexcept;

} // namespace corvane::http
