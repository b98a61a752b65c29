#include "platform/http/HttpTransport.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::http {
namespace {

using Clock = std::chrono::steady_clock;
using Stage = Observer::Stage;

// Idle transfers kept per host and port (as many as the program's pool has
// threads); more run at once only while needed.
constexpr size_t kIdleTransfersPerHost = 8;

std::atomic<int32_t> connectTimeoutMs{Limits{}.connectMs};
std::atomic<int32_t> receiveTimeoutMs{Limits{}.receiveMs};
std::atomic<int32_t> totalTimeoutMs{Limits{}.totalMs};
std::atomic<int32_t> lowSpeedBytes{Limits{}.lowSpeedBytes};
std::atomic<int32_t> lowSpeedMs{Limits{}.lowSpeedMs};
std::atomic<bool> requestsStopped{false};

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

// "<message> (<code>)", the message being curl's detail when it gave one.
std::string ErrorText(CURLcode code, const char* detail)
{
    const char* message = detail && *detail ? detail : curl_easy_strerror(code);
    return Text("%s (%d)", message, static_cast<int>(code));
}

std::string MaskCredentials(const std::string& proxy)
{
    // A proxy written as scheme://user:password@host keeps its secret out of
    // what we report.
    const size_t at = proxy.find('@');
    if (at == std::string::npos)
        return proxy;
    const size_t scheme = proxy.find("://");
    const size_t start = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
    return proxy.substr(0, start) + "***" + proxy.substr(at);
}

std::string EnvironmentText(const char* const* names)
{
    for (; *names; ++names)
        if (const char* value = std::getenv(*names); value && *value)
            return value;
    return {};
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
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

std::string UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

// One host and port: the transfers that wait with their open connections.
struct Connection {
    std::string host;
    uint16_t port = 0;
    std::vector<EasyHandle> idle;
};

class Session {
public:
    ~Session()
    {
        connections.clear();
        if (share)
            curl_share_cleanup(share);
        if (globalReady)
            curl_global_cleanup();
    }

    std::recursive_mutex lock;
    std::map<std::string, std::unique_ptr<Connection>> connections;
    bool globalReady = false;
    CURLSH* share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];
};

Session& TheSession()
{
    static Session session;
    return session;
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<Session*>(user)->shareLocks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) { static_cast<Session*>(user)->shareLocks[data].unlock(); }

bool Watching(Observer* observer) { return observer != nullptr && observer->Watching(); }

// Opens the process's session on first need: curl itself and the shared DNS
// and TLS session caches. Under the lock.
bool OpenSession(Session& session, Observer* observer, std::string& failure)
{
    if (session.share)
        return true;
    if (!session.globalReady) {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            failure = "Open failed: " + ErrorText(code, nullptr) + "\n";
            return false;
        }
        session.globalReady = true;
    }
    static const char* const kProxyNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                              "all_proxy",   "ALL_PROXY",   nullptr};
    static const char* const kBypassNames[] = {"no_proxy", "NO_PROXY", nullptr};
    const std::string proxy = MaskCredentials(EnvironmentText(kProxyNames));
    const std::string bypass = EnvironmentText(kBypassNames);
    if (!proxy.empty() && Watching(observer))
        observer->ProxyFound(proxy, bypass);

    CURLSH* share = curl_share_init();
    if (!share || curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, &session) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        if (share)
            curl_share_cleanup(share);
        failure = "Open failed: " + ErrorText(CURLE_FAILED_INIT, nullptr) + "\n";
        return false;
    }
    session.share = share;
    return true;
}

// The record of a host and port, made on first use. Null with a failure text
// when no session could be opened or the host is empty.
Connection* GetConnection(Session& session, const std::string& host, uint16_t port, Observer* observer,
                          std::string& failure)
{
    std::lock_guard<std::recursive_mutex> guard(session.lock);
    if (Watching(observer))
        observer->ConnectionLookup(host, port);
    const std::string key = host + ":" + std::to_string(port);
    if (auto found = session.connections.find(key); found != session.connections.end())
        return found->second.get();

    auto none = [observer] {
        if (Watching(observer))
            observer->ConnectionReady(nullptr);
        return nullptr;
    };
    if (!OpenSession(session, observer, failure))
        return none();
    if (host.empty()) {
        failure = Text("Connect failed for %s:%d: ", host.c_str(), static_cast<int>(port)) +
                  ErrorText(CURLE_URL_MALFORMAT, nullptr) + "\n";
        return none();
    }
    auto connection = std::make_unique<Connection>();
    connection->host = host;
    connection->port = port;
    Connection* record = connection.get();
    session.connections.emplace(key, std::move(connection));
    if (Watching(observer))
        observer->ConnectionReady(record);
    return record;
}

// One transfer taken from its host's pool, given back when it ends.
class OpenedRequest {
public:
    OpenedRequest() = default;
    OpenedRequest(Session* session, Connection* connection, EasyHandle handle)
        : session(session), connection(connection), handle(std::move(handle))
    {
    }
    ~OpenedRequest()
    {
        if (!handle)
            return;
        std::lock_guard<std::recursive_mutex> guard(session->lock);
        if (connection->idle.size() < kIdleTransfersPerHost)
            connection->idle.push_back(std::move(handle));
    }
    OpenedRequest(OpenedRequest&&) = default;
    OpenedRequest& operator=(OpenedRequest&&) = delete;

    CURL* Get() const { return handle.get(); }

private:
    Session* session = nullptr;
    Connection* connection = nullptr;
    EasyHandle handle;
};

OpenedRequest OpenRequest(Session& session, const std::string& url, Observer* observer, std::string& failure)
{
    std::lock_guard<std::recursive_mutex> guard(session.lock);
    if (Watching(observer))
        observer->OpenStart(url);
    auto none = [observer] {
        if (Watching(observer))
            observer->OpenEnd(nullptr);
        return OpenedRequest();
    };
    UrlParts parts;
    // A URL that cannot be read goes on with an empty host and fails there.
    CrackUrl(url, parts);
    Connection* connection = GetConnection(session, parts.host, parts.port, observer, failure);
    if (!connection)
        return none();
    if (parts.scheme != "http" && parts.scheme != "https") {
        failure = "OpenRequest failed: " + ErrorText(CURLE_UNSUPPORTED_PROTOCOL, nullptr) + "\n";
        return none();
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
        failure = "OpenRequest failed: " + ErrorText(CURLE_OUT_OF_MEMORY, nullptr) + "\n";
        return none();
    }
    curl_easy_setopt(handle.get(), CURLOPT_SHARE, session.share);
    if (Watching(observer))
        observer->OpenEnd(handle.get());
    return OpenedRequest(&session, connection, std::move(handle));
}

bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer saw; filled by curl's callbacks on the calling thread.
struct Transfer {
    const std::atomic<bool>* cancel = nullptr;
    Observer* observer = nullptr;
    bool wantBody = false;
    std::string body;
    long status = 0;
    std::string reason;
    std::string location;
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

    bool Stopped() const { return (cancel && cancel->load()) || requestsStopped.load(); }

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
    transfer.reason = line.substr(at);
    transfer.location.clear();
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
                transfer.location = line.substr(start);
            }
            return bytes;
        }
        // The blank line ends a header block; an interim answer (1xx) is
        // followed by the real one.
        if (transfer.status >= 100 && transfer.status < 200)
            return bytes;
        transfer.headersDone = true;
        if (Watching(transfer.observer))
            transfer.observer->HeadersDone(transfer.status);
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
    if (transfer.body.size() + bytes > kMaxBodyBytes) {
        transfer.bodyTooLarge = true;
        return 0;
    }
    try {
        transfer.Received(bytes);
        transfer.body.append(data, bytes);
        if (Watching(transfer.observer))
            transfer.observer->BodyPiece(bytes);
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

bool SetOptions(CURL* handle, const std::string& url, const GetRequest& request, Transfer& transfer,
                curl_slist* headers, char* errorBuffer, int32_t remainingMs)
{
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // The query goes out exactly as the caller encoded it.
    set(curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str()));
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
    if (!request.caBundle.empty())
        set(curl_easy_setopt(handle, CURLOPT_CAINFO, request.caBundle.c_str()));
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
std::string RedirectTarget(const std::string& from, const std::string& location)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return {};
    const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    if (scheme != "https" && scheme != "http")
        return {};
    UrlParts original;
    CrackUrl(from, original);
    if (original.scheme == "https" && scheme == "http")
        return {};
    return UrlPart(url.get(), CURLUPART_URL);
}

struct HopResult {
    bool decided = false; // an answer with a status arrived
    long status = 0;
    bool bodyComplete = false; // a wanted body arrived whole (or none was wanted)
    bool cancelled = false;
    std::string next; // set when a redirect is to be followed
};

// One request of the redirect loop.
HopResult RunHop(Session& session, const GetRequest& request, const std::string& url, GetResult& result,
                 int32_t remainingMs)
{
    Observer* observer = request.observer;
    HopResult hop;
    std::string openFailure;
    OpenedRequest opened = OpenRequest(session, url, observer, openFailure);
    if (!opened.Get()) {
        if (Watching(observer))
            observer->OpenFailed();
        result.error.append(openFailure);
        return hop;
    }

    Transfer transfer;
    transfer.cancel = request.cancel;
    transfer.observer = observer;
    transfer.wantBody = request.wantBody;
    transfer.receiveMs = receiveTimeoutMs.load();
    transfer.lowSpeedBytes = lowSpeedBytes.load();
    transfer.lowSpeedMs = lowSpeedMs.load();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    bool headersOk = true;
    for (const std::string& header : request.headers) {
        curl_slist* list = curl_slist_append(headers.get(), header.c_str());
        if (!list) {
            headersOk = false;
            break;
        }
        if (!headers)
            headers.reset(list);
    }
    if (!headersOk || !SetOptions(opened.Get(), url, request, transfer, headers.get(), errorBuffer, remainingMs)) {
        result.error.append("OpenRequest failed: " + ErrorText(CURLE_FAILED_INIT, errorBuffer) + "\n");
        return hop;
    }

    if (Watching(observer))
        observer->SendStart();
    transfer.lastActivity = Clock::now();
    const CURLcode code = curl_easy_perform(opened.Get());

    const bool stoppedByUs = code == CURLE_WRITE_ERROR && transfer.stoppedAfterHeaders;
    hop.cancelled = transfer.cancelled;
    if (code != CURLE_OK && !stoppedByUs && !transfer.cancelled) {
        const CURLcode shown = transfer.timedOut || transfer.tooSlow ? CURLE_OPERATION_TIMEDOUT : code;
        const std::string reason =
            transfer.bodyTooLarge
                ? Text("response larger than %llu bytes (%d)", static_cast<unsigned long long>(kMaxBodyBytes),
                       static_cast<int>(CURLE_FILESIZE_EXCEEDED))
            : transfer.tooSlow  ? Text("fewer than %d bytes in %d ms (%d)", static_cast<int>(transfer.lowSpeedBytes),
                                       static_cast<int>(transfer.lowSpeedMs), static_cast<int>(shown))
            : transfer.timedOut ? ErrorText(shown, nullptr)
                                : ErrorText(shown, errorBuffer);
        Stage stage = Stage::ReadData;
        if (!transfer.headersDone) {
            long sent = 0;
            curl_easy_getinfo(opened.Get(), CURLINFO_REQUEST_SIZE, &sent);
            stage = sent > 0 ? Stage::ReceiveResponse : Stage::SendRequest;
        }
        if (Watching(observer))
            observer->TransferFailed(stage, static_cast<int>(shown));
        const char* name = stage == Stage::ReadData          ? "ReadData"
                           : stage == Stage::ReceiveResponse ? "ReceiveResponse"
                                                             : "SendRequest";
        result.error.append(std::string(name) + " failed: " + reason + "\n");
    }

    if (transfer.headersDone) {
        hop.decided = true;
        hop.status = transfer.status;
        if (transfer.status == 200) {
            // Only a transfer that ran to its end, or that we ended after the
            // headers because no body was wanted, delivered the whole body.
            hop.bodyComplete = code == CURLE_OK || stoppedByUs;
            result.body.append(transfer.body);
            if (request.wantBody && Watching(observer))
                observer->ResponseSize(result.body.size());
        } else if (IsRedirect(transfer.status) && !transfer.location.empty() && !transfer.cancelled) {
            hop.next = RedirectTarget(url, transfer.location);
        }
        // The reason as far as its first NUL, as a C string would show it.
        if (transfer.status != 200 && hop.next.empty())
            result.error.append(
                Text("HTTP_STATUS %d, err=%s\n", static_cast<int>(transfer.status), transfer.reason.c_str()));
    }
    if (Watching(observer))
        observer->Closed();
    return hop;
}

} // namespace

bool CrackUrl(const std::string& url, UrlParts& parts) noexcept
{
    parts = UrlParts();
    try {
        UrlHandle handle(curl_url());
        if (!handle || url.empty() || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
            return false;
        parts.scheme = Lower(UrlPart(handle.get(), CURLUPART_SCHEME));
        parts.host = UrlPart(handle.get(), CURLUPART_HOST);
        const std::string port = UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        long number = 0;
        for (size_t i = 0; i < port.size() && number <= 65535; ++i)
            number = number * 10 + (port[i] - '0');
        parts.port = static_cast<uint16_t>(number > 0 && number <= 65535 ? number : 80);
        parts.path = UrlPart(handle.get(), CURLUPART_PATH);
        const std::string query = UrlPart(handle.get(), CURLUPART_QUERY);
        if (!query.empty())
            parts.extra = "?" + query;
        return true;
    } catch (...) {
        parts = UrlParts();
        return false;
    }
}

void SetLimits(const Limits& limits) noexcept
{
    connectTimeoutMs.store(limits.connectMs);
    receiveTimeoutMs.store(limits.receiveMs);
    totalTimeoutMs.store(limits.totalMs);
    lowSpeedBytes.store(limits.lowSpeedBytes);
    lowSpeedMs.store(limits.lowSpeedMs);
}

Limits GetLimits() noexcept
{
    return Limits{connectTimeoutMs.load(), receiveTimeoutMs.load(), totalTimeoutMs.load(), lowSpeedBytes.load(),
                  lowSpeedMs.load()};
}

void StopAll(bool stop) noexcept { requestsStopped.store(stop); }

void Get(const GetRequest& request, GetResult& result)
{
    Session& session = TheSession();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalTimeoutMs.load());
    std::string url = request.url;
    for (int hops = 0;; ++hops) {
        if (requestsStopped.load()) {
            result.cancelled = true;
            break;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            result.error.append("ReceiveResponse failed: " +
                                ErrorText(CURLE_OPERATION_TIMEDOUT, "time limit of the request reached") + "\n");
            break;
        }
        const HopResult hop = RunHop(session, request, url, result, static_cast<int32_t>(remaining.count()));
        result.cancelled = result.cancelled || hop.cancelled;
        if (hop.next.empty()) {
            result.ok = hop.decided && hop.status == 200 && hop.bodyComplete && !hop.cancelled;
            break;
        }
        if (hops == kMaxRedirects) {
            result.error.append("ReceiveResponse failed: " + ErrorText(CURLE_TOO_MANY_REDIRECTS, nullptr) + "\n");
            break;
        }
        if (Watching(request.observer))
            request.observer->Redirect(hop.status, hop.next);
        url = hop.next;
    }
}

} // namespace corvane::http
