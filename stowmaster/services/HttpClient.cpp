#include "stowmaster/services/HttpClient.h"

#include "common/CCritSect.h"
#include "common/RegistrySettings.h"
#include "stowmaster/services/Log.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stowmaster {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kUserAgent[] = "CVCommerce/1.0";
// Idle transfers kept per host and port (as many as the program's pool has
// threads); more run at once only while needed.
constexpr size_t kIdleTransfersPerHost = 8;

std::atomic<int32_t> connectTimeoutMs{HttpTimeouts{}.connectMs};
std::atomic<int32_t> receiveTimeoutMs{HttpTimeouts{}.receiveMs};
std::atomic<int32_t> totalTimeoutMs{HttpTimeouts{}.totalMs};
std::atomic<int32_t> lowSpeedBytes{HttpTimeouts{}.lowSpeedBytes};
std::atomic<int32_t> lowSpeedMs{HttpTimeouts{}.lowSpeedMs};
std::atomic<bool> requestsStopped{false};

uint32_t ThreadId()
{
    return static_cast<uint32_t>(gettid());
}

template <typename... Args>
void HttpLog(const char* format, const Args&... args) noexcept
{
    // Checked first: while logging is off the summary line (with the whole
    // body) is never even formatted.
    if (!IsDynamicLogOn())
        return;
    LogFile log;
    if (!OpenLog(log, nullptr))
        return;
    WriteTimePrefix(log);
    LogText(log, "Thread:%4u  ", ThreadId());
    LogLine(log, format, args...);
}

template <typename... Args>
CVString Text(const char* format, const Args&... args) noexcept
{
    const std::array<cvformat::Arg, sizeof...(Args)> list{logdetail::MakeLogArg(args)...};
    return logdetail::FormatUnbounded(format, list.data(), list.size());
}

// "<message> (<code>)", the message being curl's detail when it gave one.
CVString HttpErrorText(CURLcode code, const char* detail)
{
    const char* message = detail && *detail ? detail : curl_easy_strerror(code);
    return Text("%s (%d)", message, static_cast<int>(code));
}

CVString MaskCredentials(const CVString& proxy)
{
    // A proxy written as scheme://user:password@host keeps its secret out of
    // the log.
    const uint64_t at = proxy.Find("@");
    if (at == CVString::npos)
        return proxy;
    const uint64_t scheme = proxy.Find("://");
    const uint64_t start = scheme == CVString::npos || scheme > at ? 0 : scheme + 3;
    return proxy.Substr(0, start) + "***" + proxy.Substr(at);
}

CVString EnvironmentText(const char* const* names)
{
    for (; *names; ++names)
        if (const char* value = std::getenv(*names); value && *value)
            return CVString(value);
    return CVString();
}

const char* OrNotAvailable(const CVString& text)
{
    return text.IsEmpty() ? "n/a" : text.CStr();
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

CVString UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return CVString();
    CVString value(text);
    curl_free(text);
    return value;
}

// One host and port: the transfers that wait with their open connections.
struct HttpConnection {
    CVString host;
    uint16_t port = 0;
    std::vector<EasyHandle> idle;
};

class HttpClientContext {
public:
    ~HttpClientContext()
    {
        connections.clear();
        if (share)
            curl_share_cleanup(share);
        if (globalReady)
            curl_global_cleanup();
    }

    CCritSect lock;
    std::map<CVString, std::unique_ptr<HttpConnection>> connections;
    bool globalReady = false;
    CURLSH* share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];
    CVString proxy;
    CVString proxyBypass;
};

HttpClientContext& Context()
{
    static HttpClientContext context;
    return context;
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<HttpClientContext*>(user)->shareLocks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user)
{
    static_cast<HttpClientContext*>(user)->shareLocks[data].unlock();
}

// Opens the process's session on first need: curl itself, the shared DNS and
// TLS session caches, and the proxy settings for the log. Under the lock.
bool OpenSession(HttpClientContext& context, CVString& failure)
{
    if (context.share)
        return true;
    if (!context.globalReady) {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            failure = Text("Open failed: %s\n", HttpErrorText(code, nullptr));
            return false;
        }
        context.globalReady = true;
    }
    static const char* const kProxyNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY",
                                              nullptr};
    static const char* const kBypassNames[] = {"no_proxy", "NO_PROXY", nullptr};
    context.proxy = MaskCredentials(EnvironmentText(kProxyNames));
    context.proxyBypass = EnvironmentText(kBypassNames);
    if (!context.proxy.IsEmpty())
        HttpLog("HttpGet: found proxy config: %s, bypass: %s, auto: %s, url: %s", OrNotAvailable(context.proxy),
                OrNotAvailable(context.proxyBypass), "no", "n/a");

    CURLSH* share = curl_share_init();
    if (!share || curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, &context) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        if (share)
            curl_share_cleanup(share);
        failure = Text("Open failed: %s\n", HttpErrorText(CURLE_FAILED_INIT, nullptr));
        return false;
    }
    context.share = share;
    return true;
}

// The record of a host and port, made on first use. Null with a failure text
// when no session could be opened or the host is empty.
HttpConnection* GetConnection(HttpClientContext& context, const CVString& host, uint16_t port, CVString& failure)
{
    CCritSectLock guard(&context.lock);
    HttpLog("Start GetConnection host(%s) port(%d)", host, static_cast<int>(port));
    const CVString key = Text("%s:%d", host, static_cast<int>(port));
    if (auto found = context.connections.find(key); found != context.connections.end())
        return found->second.get();

    if (!OpenSession(context, failure)) {
        HttpLog("End GetConnection, handle(%p)", nullptr);
        return nullptr;
    }
    if (host.IsEmpty()) {
        failure = Text("Connect failed for %s:%d: %s\n", host, static_cast<int>(port),
                       HttpErrorText(CURLE_URL_MALFORMAT, nullptr));
        HttpLog("End GetConnection, handle(%p)", nullptr);
        return nullptr;
    }
    auto connection = std::make_unique<HttpConnection>();
    connection->host = host;
    connection->port = port;
    HttpConnection* record = connection.get();
    context.connections.emplace(key, std::move(connection));
    HttpLog("End GetConnection, handle(%p)", record);
    return record;
}

// One transfer taken from its host's pool, given back when it ends.
class OpenedRequest {
public:
    OpenedRequest() = default;
    OpenedRequest(HttpClientContext* context, HttpConnection* connection, EasyHandle handle)
        : context(context), connection(connection), handle(std::move(handle))
    {
    }
    ~OpenedRequest()
    {
        if (!handle)
            return;
        CCritSectLock guard(&context->lock);
        if (connection->idle.size() < kIdleTransfersPerHost)
            connection->idle.push_back(std::move(handle));
    }
    OpenedRequest(OpenedRequest&&) = default;
    OpenedRequest& operator=(OpenedRequest&&) = delete;

    CURL* Get() const { return handle.get(); }

private:
    HttpClientContext* context = nullptr;
    HttpConnection* connection = nullptr;
    EasyHandle handle;
};

OpenedRequest OpenRequest(HttpClientContext& context, const CVString& url, CVString& failure)
{
    CCritSectLock guard(&context.lock);
    HttpLog("Start OpenRequest url(%s)", MaskPasswordInUrl(url));
    UrlParts parts;
    // A URL that cannot be read goes on with an empty host and fails there.
    CrackUrl(url, parts);
    HttpConnection* connection = GetConnection(context, parts.host, parts.port, failure);
    if (!connection) {
        HttpLog("End OpenRequest, handle(%p)", nullptr);
        return OpenedRequest();
    }
    if (parts.scheme != CVString("http") && parts.scheme != CVString("https")) {
        failure = Text("OpenRequest failed: %s\n", HttpErrorText(CURLE_UNSUPPORTED_PROTOCOL, nullptr));
        HttpLog("End OpenRequest, handle(%p)", nullptr);
        return OpenedRequest();
    }
    EasyHandle handle;
    if (!connection->idle.empty()) {
        handle = std::move(connection->idle.back());
        connection->idle.pop_back();
        curl_easy_reset(handle.get());
    } else {
        handle.reset(curl_easy_init());
    }
    if (!handle) {
        failure = Text("OpenRequest failed: %s\n", HttpErrorText(CURLE_OUT_OF_MEMORY, nullptr));
        HttpLog("End OpenRequest, handle(%p)", nullptr);
        return OpenedRequest();
    }
    curl_easy_setopt(handle.get(), CURLOPT_SHARE, context.share);
    HttpLog("End OpenRequest, handle(%p)", handle.get());
    return OpenedRequest(&context, connection, std::move(handle));
}

bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer saw; filled by curl's callbacks on the calling thread.
struct Transfer {
    HttpRequest* request = nullptr;
    bool wantBody = false;
    std::string body;
    long status = 0;
    CVString reason;
    CVString location;
    bool headersDone = false;
    bool stoppedAfterHeaders = false; // our choice: the body is not wanted
    bool bodyTooLarge = false;
    bool cancelled = false;
    bool timedOut = false;
    bool tooSlow = false;
    Clock::time_point lastActivity = Clock::now();
    int32_t receiveMs = 0;
    // The low-speed limit counts from the answer's first byte, in windows of
    // lowSpeedMs: the wait before it is the receive limit's.
    int32_t lowSpeedBytes = 0;
    int32_t lowSpeedMs = 0;
    bool answerStarted = false;
    Clock::time_point windowStart;
    int64_t windowBytes = 0;

    bool Stopped() const { return request->cancel.load() || requestsStopped.load(); }

    void Received(size_t bytes)
    {
        const Clock::time_point now = Clock::now();
        lastActivity = now;
        if (!answerStarted) {
            answerStarted = true;
            windowStart = now;
        }
        windowBytes += static_cast<int64_t>(bytes);
    }
};

void ReadStatusLine(Transfer& transfer, const std::string& line)
{
    // "HTTP/1.1 200 OK"
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return;
    long status = 0;
    size_t at = blank + 1;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && status < 1000)
        status = status * 10 + (line[at++] - '0');
    transfer.status = status;
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::string reason = line.substr(at);
    transfer.reason = CVString(reason.data(), reason.size());
    transfer.location.Clear();
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer.Stopped()) {
        transfer.cancelled = true;
        return 0;
    }
    try {
        transfer.Received(bytes);
        std::string line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            ReadStatusLine(transfer, line);
            return bytes;
        }
        if (!line.empty()) {
            if (line.size() > 9 && strncasecmp(line.c_str(), "location:", 9) == 0) {
                size_t start = 9;
                while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                    ++start;
                transfer.location = CVString(line.c_str() + start, line.size() - start);
            }
            return bytes;
        }
        // The blank line ends a header block; an interim answer (1xx) is
        // followed by the real one.
        if (transfer.status >= 100 && transfer.status < 200)
            return bytes;
        transfer.headersDone = true;
        HttpLog("HttpGet, QueryHeaders, status code(%d)", static_cast<int>(transfer.status));
        if (transfer.status != 200 || !transfer.wantBody) {
            transfer.stoppedAfterHeaders = true;
            return 0; // the body is not read
        }
        return bytes;
    } catch (...) {
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer.Stopped()) {
        transfer.cancelled = true;
        return 0;
    }
    if (transfer.body.size() + bytes > kMaxHttpBodyBytes) {
        transfer.bodyTooLarge = true;
        return 0;
    }
    try {
        transfer.Received(bytes);
        transfer.body.append(data, bytes);
        HttpLog("HttpGet, ReadData, success, bytes(%d)", static_cast<int>(bytes));
        return bytes;
    } catch (...) {
        return 0;
    }
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.Stopped()) {
        transfer.cancelled = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.lastActivity);
    if (silent.count() > transfer.receiveMs) {
        transfer.timedOut = true;
        return 1;
    }
    if (transfer.answerStarted && transfer.lowSpeedMs > 0 &&
        now - transfer.windowStart >= std::chrono::milliseconds(transfer.lowSpeedMs)) {
        if (transfer.windowBytes < transfer.lowSpeedBytes) {
            transfer.tooSlow = true;
            return 1;
        }
        transfer.windowStart = now;
        transfer.windowBytes = 0;
    }
    return 0;
}

int OnConnected(void* user, char*, char*, int, int)
{
    // The wait for the answer starts once the connection stands.
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

bool SetOptions(CURL* handle, const CVString& url, Transfer& transfer, curl_slist* headers, char* errorBuffer,
                const CVString& caBundle, int32_t remainingMs)
{
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, url.CStr()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // The query goes out exactly as the caller encoded it.
    set(curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    // A proxy tunnel's own answer must not pass for the server's.
    set(curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs.load())));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remainingMs)));
    set(curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!caBundle.IsEmpty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.CStr()));
    set(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnConnected));
    set(curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer));
    return ok;
}

// Where the answer sends us, or empty when the redirect is not followed: only
// http and https addresses, never from https down to http.
CVString RedirectTarget(const CVString& from, const CVString& location)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, from.CStr(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.CStr(), 0) != CURLUE_OK)
        return CVString();
    const CVString scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    if (scheme != CVString("https") && scheme != CVString("http"))
        return CVString();
    UrlParts original;
    CrackUrl(from, original);
    if (original.scheme == CVString("https") && scheme == CVString("http"))
        return CVString();
    return UrlPart(url.get(), CURLUPART_URL);
}

struct HopResult {
    bool decided = false;      // an answer with a status arrived
    long status = 0;
    bool bodyComplete = false; // a wanted body arrived whole (or none was wanted)
    bool cancelled = false;
    CVString next;             // set when a redirect is to be followed
};

// One request of the redirect loop.
HopResult RunHop(HttpClientContext& context, HttpRequest& request, const CVString& url, std::string& body,
                 bool wantBody, const CVString& caBundle, int32_t remainingMs)
{
    HopResult hop;
    CVString openFailure;
    OpenedRequest opened = OpenRequest(context, url, openFailure);
    if (!opened.Get()) {
        HttpLog("HttpGet, request.hRequest is NULL");
        request.error.Append(openFailure);
        return hop;
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.wantBody = wantBody;
    transfer.receiveMs = receiveTimeoutMs.load();
    transfer.lowSpeedBytes = lowSpeedBytes.load();
    transfer.lowSpeedMs = lowSpeedMs.load();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers)
        curl_slist_append(headers.get(), "Pragma: no-cache");
    if (!headers || !SetOptions(opened.Get(), url, transfer, headers.get(), errorBuffer, caBundle, remainingMs)) {
        request.error.Append(Text("OpenRequest failed: %s\n", HttpErrorText(CURLE_FAILED_INIT, errorBuffer)));
        return hop;
    }

    HttpLog("HttpGet, Start SendRequest");
    transfer.lastActivity = Clock::now();
    const CURLcode code = curl_easy_perform(opened.Get());

    const bool stoppedByUs = code == CURLE_WRITE_ERROR && transfer.stoppedAfterHeaders;
    hop.cancelled = transfer.cancelled;
    if (code != CURLE_OK && !stoppedByUs && !transfer.cancelled) {
        const CURLcode shown = transfer.timedOut || transfer.tooSlow ? CURLE_OPERATION_TIMEDOUT : code;
        const CVString reason = transfer.bodyTooLarge ? Text("response larger than %llu bytes (%d)",
                                                             static_cast<unsigned long long>(kMaxHttpBodyBytes),
                                                             static_cast<int>(CURLE_FILESIZE_EXCEEDED))
                                : transfer.tooSlow ? Text("fewer than %d bytes in %d ms (%d)", transfer.lowSpeedBytes,
                                                          transfer.lowSpeedMs, static_cast<int>(shown))
                                : transfer.timedOut ? HttpErrorText(shown, nullptr)
                                                    : HttpErrorText(shown, errorBuffer);
        if (transfer.headersDone) {
            HttpLog("HttpGet, ReadData failed, err(%d)", static_cast<int>(shown));
            request.error.Append(Text("ReadData failed: %s\n", reason));
        } else {
            long sent = 0;
            curl_easy_getinfo(opened.Get(), CURLINFO_REQUEST_SIZE, &sent);
            if (sent > 0) {
                HttpLog("HttpGet, ReceiveResponse failed, err(%d)", static_cast<int>(shown));
                request.error.Append(Text("ReceiveResponse failed: %s\n", reason));
            } else {
                HttpLog("HttpGet, SendRequest failed, err(%d)", static_cast<int>(shown));
                request.error.Append(Text("SendRequest failed: %s\n", reason));
            }
        }
    }

    if (transfer.headersDone) {
        hop.decided = true;
        hop.status = transfer.status;
        if (transfer.status == 200) {
            // Only a transfer that ran to its end, or that we ended after the
            // headers because no body was wanted, delivered the whole body.
            hop.bodyComplete = code == CURLE_OK || stoppedByUs;
            body.append(transfer.body);
            if (wantBody)
                HttpLog("HttpGet, response size(%d)", static_cast<int>(body.size()));
        } else if (IsRedirect(transfer.status) && !transfer.location.IsEmpty() && !transfer.cancelled) {
            hop.next = RedirectTarget(url, transfer.location);
        }
        if (transfer.status != 200 && hop.next.IsEmpty())
            request.error.Append(Text("HTTP_STATUS %d, err=%s\n", static_cast<int>(transfer.status),
                                      transfer.reason));
    }
    HttpLog("HttpGet, request closed");
    return hop;
}

} // namespace

bool CrackUrl(const CVString& url, UrlParts& parts) noexcept
{
    parts = UrlParts();
    try {
        UrlHandle handle(curl_url());
        if (!handle || url.IsEmpty() || curl_url_set(handle.get(), CURLUPART_URL, url.CStr(), 0) != CURLUE_OK)
            return false;
        parts.scheme = UrlPart(handle.get(), CURLUPART_SCHEME).ToLower();
        parts.host = UrlPart(handle.get(), CURLUPART_HOST);
        const CVString port = UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        long number = 0;
        for (int64_t i = 0; i < port.Length() && number <= 65535; ++i)
            number = number * 10 + (port.CharAt(static_cast<uint64_t>(i)) - '0');
        parts.port = static_cast<uint16_t>(number > 0 && number <= 65535 ? number : 80);
        parts.path = UrlPart(handle.get(), CURLUPART_PATH);
        const CVString query = UrlPart(handle.get(), CURLUPART_QUERY);
        if (!query.IsEmpty())
            parts.extra = CVString("?") + query;
        return true;
    } catch (...) {
        parts = UrlParts();
        return false;
    }
}

void SetHttpTimeouts(const HttpTimeouts& timeouts) noexcept
{
    connectTimeoutMs.store(timeouts.connectMs);
    receiveTimeoutMs.store(timeouts.receiveMs);
    totalTimeoutMs.store(timeouts.totalMs);
    lowSpeedBytes.store(timeouts.lowSpeedBytes);
    lowSpeedMs.store(timeouts.lowSpeedMs);
}

HttpTimeouts GetHttpTimeouts() noexcept
{
    return HttpTimeouts{connectTimeoutMs.load(), receiveTimeoutMs.load(), totalTimeoutMs.load(), lowSpeedBytes.load(),
                        lowSpeedMs.load()};
}

void StopHttpRequests(bool stop) noexcept
{
    requestsStopped.store(stop);
}

bool HttpGet(HttpRequest& request, ByteBuffer* body) noexcept
{
    try {
        HttpLog("Start HttpGet, url(%s)", MaskPasswordInUrl(request.url));
        request.cancel.store(false);
        request.error.Clear();
        if (body)
            body->Clear();
        if (request.url.IsEmpty()) {
            request.error = "URL is empty\n";
            return false;
        }

        HttpClientContext& context = Context();
        const CVString caBundle = ReadSettingString(kCaBundleSubPath, kCaBundleValue);
        const Clock::time_point started = Clock::now();
        const Clock::time_point deadline = started + std::chrono::milliseconds(totalTimeoutMs.load());
        std::string received;
        bool result = false;
        bool cancelled = false;
        CVString url = request.url;
        for (int hops = 0;; ++hops) {
            if (requestsStopped.load()) {
                cancelled = true;
                break;
            }
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (remaining.count() <= 0) {
                request.error.Append(Text("ReceiveResponse failed: %s\n",
                                          HttpErrorText(CURLE_OPERATION_TIMEDOUT, "time limit of the request reached")));
                break;
            }
            const HopResult hop = RunHop(context, request, url, received, body != nullptr, caBundle,
                                         static_cast<int32_t>(remaining.count()));
            cancelled = cancelled || hop.cancelled;
            if (hop.next.IsEmpty()) {
                result = hop.decided && hop.status == 200 && hop.bodyComplete && !hop.cancelled;
                break;
            }
            if (hops == kMaxHttpRedirects) {
                request.error.Append(
                    Text("ReceiveResponse failed: %s\n", HttpErrorText(CURLE_TOO_MANY_REDIRECTS, nullptr)));
                break;
            }
            HttpLog("HttpGet, redirect(%d) to url(%s)", static_cast<int>(hop.status), MaskPasswordInUrl(hop.next));
            url = hop.next;
        }

        if (cancelled || request.cancel.load()) {
            HttpLog("HttpGet, Cancelled");
            request.error.Append("Cancelled\n");
            result = false;
        }
        if (body && !received.empty() && !body->Assign(received.data(), received.size())) {
            request.error.Append("ReadData failed: out of memory\n");
            result = false;
        }

        CVString shownError = request.error;
        if (shownError.Length() > 0 && shownError.CharAt(static_cast<uint64_t>(shownError.Length() - 1)) == '\n')
            shownError = shownError.Substr(0, static_cast<uint64_t>(shownError.Length() - 1));
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        HttpLog("HttpGet: %s\nTime: %d ms\nResult: %s %s\nResponse:\n[[\n%s]]", MaskPasswordInUrl(request.url),
                static_cast<int>(elapsed.count()), result ? "true" : "false", shownError,
                LoggedBodyHead(received.data(), received.size()));
        return result;
    } catch (...) {
        request.error.Append("HttpGet failed: out of memory\n");
        return false;
    }
}

} // namespace stowmaster
