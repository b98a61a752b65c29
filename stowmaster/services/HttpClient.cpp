#include "stowmaster/services/HttpClient.h"

#include "common/RegistrySettings.h"
#include "stowmaster/services/Log.h"

#include "platform/http/HttpTransport.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <string>

namespace corvane::stowmaster {
namespace {

using Clock = std::chrono::steady_clock;
using Stage = corvane::http::Observer::Stage;

constexpr const char kUserAgent[] = "CVCommerce/1.0";

uint32_t ThreadId() { return static_cast<uint32_t>(gettid()); }

template <typename... Args> void HttpLog(const char* format, const Args&... args) noexcept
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

CVString FromStd(const std::string& text) { return CVString(text.data(), text.size()); }

const char* OrNotAvailable(const std::string& text) { return text.empty() ? "n/a" : text.c_str(); }

// Every step of the transport as a line of the default log.
class LoggingObserver final : public corvane::http::Observer {
public:
    bool Watching() const noexcept override { return IsDynamicLogOn(); }
    void ProxyFound(const std::string& proxy, const std::string& bypass) override
    {
        HttpLog("HttpGet: found proxy config: %s, bypass: %s, auto: %s, url: %s", OrNotAvailable(proxy),
                OrNotAvailable(bypass), "no", "n/a");
    }
    void ConnectionLookup(const std::string& host, uint16_t port) override
    {
        HttpLog("Start GetConnection host(%s) port(%d)", FromStd(host), static_cast<int>(port));
    }
    void ConnectionReady(const void* connection) override { HttpLog("End GetConnection, handle(%p)", connection); }
    void OpenStart(const std::string& url) override
    {
        HttpLog("Start OpenRequest url(%s)", MaskPasswordInUrl(FromStd(url)));
    }
    void OpenEnd(const void* transfer) override { HttpLog("End OpenRequest, handle(%p)", transfer); }
    void OpenFailed() override { HttpLog("HttpGet, request.hRequest is NULL"); }
    void SendStart() override { HttpLog("HttpGet, Start SendRequest"); }
    void HeadersDone(long status) override
    {
        HttpLog("HttpGet, QueryHeaders, status code(%d)", static_cast<int>(status));
    }
    void BodyPiece(size_t bytes) override { HttpLog("HttpGet, ReadData, success, bytes(%d)", static_cast<int>(bytes)); }
    void TransferFailed(Stage stage, int code) override
    {
        if (stage == Stage::ReadData)
            HttpLog("HttpGet, ReadData failed, err(%d)", code);
        else if (stage == Stage::ReceiveResponse)
            HttpLog("HttpGet, ReceiveResponse failed, err(%d)", code);
        else
            HttpLog("HttpGet, SendRequest failed, err(%d)", code);
    }
    void ResponseSize(size_t bytes) override { HttpLog("HttpGet, response size(%d)", static_cast<int>(bytes)); }
    void Closed() override { HttpLog("HttpGet, request closed"); }
    void Redirect(long status, const std::string& url) override
    {
        HttpLog("HttpGet, redirect(%d) to url(%s)", static_cast<int>(status), MaskPasswordInUrl(FromStd(url)));
    }
};

} // namespace

bool CrackUrl(const CVString& url, UrlParts& parts) noexcept
{
    parts = UrlParts();
    try {
        corvane::http::UrlParts read;
        if (!corvane::http::CrackUrl(std::string(url.CStr(), static_cast<size_t>(url.Length())), read))
            return false;
        parts.scheme = FromStd(read.scheme);
        parts.host = FromStd(read.host);
        parts.port = read.port;
        parts.path = FromStd(read.path);
        parts.extra = FromStd(read.extra);
        return true;
    } catch (...) {
        parts = UrlParts();
        return false;
    }
}

void SetHttpTimeouts(const HttpTimeouts& timeouts) noexcept { corvane::http::SetLimits(timeouts); }

HttpTimeouts GetHttpTimeouts() noexcept { return corvane::http::GetLimits(); }

void StopHttpRequests(bool stop) noexcept { corvane::http::StopAll(stop); }

bool HttpGet(HttpRequest& request, ByteBuffer* body) noexcept
{
    corvane::http::GetResult transfer;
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

        const CVString caBundle = ReadSettingString(kCaBundleSubPath, kCaBundleValue);
        const Clock::time_point started = Clock::now();
        LoggingObserver observer;
        corvane::http::GetRequest get;
        get.url.assign(request.url.CStr(), static_cast<size_t>(request.url.Length()));
        get.userAgent = kUserAgent;
        get.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
        get.caBundle = caBundle.CStr();
        get.wantBody = body != nullptr;
        get.cancel = &request.cancel;
        get.observer = &observer;
        corvane::http::Get(get, transfer);
        request.error.Append(FromStd(transfer.error));
        transfer.error.clear();
        bool result = transfer.ok;

        if (transfer.cancelled || request.cancel.load()) {
            HttpLog("HttpGet, Cancelled");
            request.error.Append("Cancelled\n");
            result = false;
        }
        const std::string& received = transfer.body;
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
        // What the transport had found before it ran out stays reported.
        try {
            request.error.Append(FromStd(transfer.error));
        } catch (...) {
        }
        request.error.Append("HttpGet failed: out of memory\n");
        return false;
    }
}

} // namespace corvane::stowmaster
