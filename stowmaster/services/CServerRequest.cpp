#include "stowmaster/services/CServerRequest.h"

#include "common/ByteBuffer.h"
#include "common/UrlEncode.h"
#include "common/XmlFile.h"
#include "stowmaster/services/HttpClient.h"
#include "stowmaster/services/ServerAddresses.h"

#include <QString>
#include <QUrl>
#include <tinyxml.h>

#include <charconv>
#include <string>
#include <string_view>

namespace corvane::stowmaster {
namespace {

bool IsTask(const CVString& task, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (task == CVString(name))
            return true;
    return false;
}

CVString Decimal(int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return CVString(digits, static_cast<uint64_t>(result.ptr - digits));
}

bool EqualsNoCase(const CVString& a, const CVString& b) { return a.ToLower() == b.ToLower(); }

bool IsZero(const CVVersion& version)
{
    return version.major == 0 && version.minor == 0 && version.patch == 0 && version.build == 0;
}

// The reply steps every account-server task shares. The document stays with
// the caller so that the task can read its own elements below the root.
class Reply {
public:
    // Reads a body the server sent into response's result and message; Root()
    // is then the task's root element, or null.
    //
    // Only a reply that is the task's own, whole and well-formed, with a
    // status, says anything about the account: a captive portal's page, a
    // body cut off or nested past the parser's depth is no answer, just as a
    // failed connection is, so that no caller takes it for a refusal.
    Reply(const CVString& task, std::string_view text, CServerRequest::Response& response)
    {
        response.result = kResultRefused;
        response.message.Clear();
        // A reply larger, deeper or wider than any real one is not parsed
        // at all.
        const Common::XmlStatus read = Common::ParseXmlText(document, text, Common::kServerReplyXml);
        if (read != Common::XmlStatus::kParsed) {
            if (Common::IsOverLimit(read))
                Unreadable(response, Common::XmlRefusalReason(read));
            else
                Unreadable(response, document.Error() && document.ErrorDesc() ? document.ErrorDesc() : "not XML");
            return;
        }
        const TiXmlElement* found = document.FirstChildElement(task.CStr());
        const TiXmlElement* statusElement = found ? found->FirstChildElement("status") : nullptr;
        if (!statusElement) {
            Unreadable(response, found ? "no status" : "not a reply of this task");
            return;
        }
        root = found;
        // Two tasks have always taken the status in any letter case.
        const CVString status = GetElementText(statusElement);
        const bool success =
            IsTask(task, {"validate", "inventory"}) ? EqualsNoCase(status, "SUCCESS") : status == CVString("SUCCESS");
        response.result = success ? kResultSuccess : kResultRefused;
        response.message = GetErrorMessage(root);
    }

    const TiXmlElement* Root() const { return root; }

private:
    static void Unreadable(CServerRequest::Response& response, const char* why)
    {
        response.result = kResultNoAnswer;
        response.message = CVString("The server's reply could not be read (") + CVString(why) + CVString(")\n");
    }

    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
};

CServerRequest::InventoryItem ReadItem(const TiXmlElement* product)
{
    CServerRequest::InventoryItem item;
    item.sku = GetElementText(product->FirstChildElement("sku"));
    item.name = GetElementText(product->FirstChildElement("name"));
    item.icon = GetElementText(product->FirstChildElement("icon"));
    return item;
}

std::vector<CServerRequest::InventoryItem> ReadItems(const TiXmlElement* list)
{
    std::vector<CServerRequest::InventoryItem> items;
    if (!list)
        return items;
    for (const TiXmlElement* product = list->FirstChildElement("product"); product;
         product = product->NextSiblingElement("product")) {
        CServerRequest::InventoryItem item = ReadItem(product);
        if (!item.sku.IsEmpty() && !item.name.IsEmpty())
            items.push_back(std::move(item));
    }
    return items;
}

} // namespace

CVString GetElementText(const TiXmlElement* element)
{
    if (!element)
        return CVString();
    return CVString(element->GetText());
}

bool GetElementBool(const TiXmlElement* element)
{
    const CVString text = GetElementText(element).ToLower();
    return text == CVString("true") || text == CVString("yes");
}

int32_t GetElementInt(const TiXmlElement* element) { return Common::ScanInt32(GetElementText(element).CStr()); }

CVString GetErrorMessage(const TiXmlElement* root)
{
    if (!root)
        return CVString();
    if (const TiXmlElement* extended = root->FirstChildElement("errorMessageEx"))
        return GetElementText(extended);
    return GetElementText(root->FirstChildElement("errorMessage"));
}

bool IsWebAddress(const CVString& address)
{
    const QUrl url(QString::fromUtf8(address.CStr(), static_cast<int>(address.Length())), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void CServerRequest::AppendQueryParam(CVString& query, const CVString& key, const CVString& value)
{
    if (key.IsEmpty() || value.IsEmpty())
        return;
    if (!query.IsEmpty())
        query.Append("&");
    query.Append(key);
    query.Append("=");
    query.Append(UrlEncode(value));
}

CVString CServerRequest::BuildRequestUrl(const CVString& task, const CVString& sku, const CVString& host,
                                         bool receiveUpdates, bool receiveNewsletter, bool refresh, int32_t count,
                                         bool active) const
{
    const bool sendsNames = IsTask(task, {"validate", "reset", "createAccount", "getstatus", "install"});
    const bool createsAccount = task == CVString("createAccount");
    const bool sendsPassword = IsTask(task, {"validate", "createAccount", "inventory"});

    CVString query;
    AppendQueryParam(query, "task", task);
    AppendQueryParam(query, "email", account.email);
    if (sendsNames) {
        AppendQueryParam(query, "firstname", account.firstName);
        AppendQueryParam(query, "lastname", account.lastName);
    }
    if (createsAccount) {
        AppendQueryParam(query, "company", account.company);
        AppendQueryParam(query, "receiveupdates", receiveUpdates ? "1" : "0");
        AppendQueryParam(query, "receivenewsletter", receiveNewsletter ? "1" : "0");
    }
    if (sendsPassword)
        AppendQueryParam(query, "password", account.password);
    if (refresh)
        AppendQueryParam(query, "refresh", "1");
    AppendQueryParam(query, "host", host);
    AppendQueryParam(query, "sku", sku);
    if (task == CVString("getstatus"))
        AppendQueryParam(query, "count", Decimal(count));
    if (task == CVString("reportstatus"))
        AppendQueryParam(query, "active", active ? "true" : "false");
    if (!IsZero(programVersion))
        AppendQueryParam(query, "stowdeckversion", programVersion.ToString());
    AppendQueryParam(query, "os", kServerOsName);
    return GetAccountServerEndpoint() + query;
}

std::vector<CServerRequest::Message> CServerRequest::ReadMessages(const TiXmlElement* parent)
{
    std::vector<Message> messages;
    if (!parent)
        return messages;
    for (const TiXmlElement* element = parent->FirstChildElement("message"); element;
         element = element->NextSiblingElement("message")) {
        Message message;
        message.forceOpen = Common::ScanInt32(element->Attribute("force_open")) > 0;
        message.text = GetElementText(element);
        if (!message.text.IsEmpty())
            messages.push_back(std::move(message));
    }
    return messages;
}

namespace {

// Reads one task's reply: the reply steps, then the task's own elements.
// Nothing escapes: an allocation failure reads as no usable answer.
template <typename Response, typename ReadOwn>
Response ReadTaskReply(const char* taskName, std::string_view body, ReadOwn readOwn) noexcept
{
    Response response;
    try {
        const Reply reply(CVString(taskName), body, response);
        if (reply.Root())
            readOwn(reply.Root(), response);
    } catch (...) {
        response = Response();
        response.result = kResultNoAnswer;
        response.message = "out of memory\n";
    }
    return response;
}

// Runs one task: the URL, the request, then the reply.
template <typename Response, typename ReadOwn>
Response RunTask(const CServerRequest& request, const char* taskName, const CVString& sku, const CVString& host,
                 bool receiveUpdates, bool receiveNewsletter, bool refresh, int32_t count, bool active,
                 ReadOwn readOwn) noexcept
{
    try {
        HttpRequest http;
        http.url = request.BuildRequestUrl(CVString(taskName), sku, host, receiveUpdates, receiveNewsletter, refresh,
                                           count, active);
        ByteBuffer body;
        if (!HttpGet(http, &body) || body.IsEmpty()) {
            Response response;
            response.result = kResultNoAnswer;
            response.message = http.error;
            return response;
        }
        return ReadTaskReply<Response>(
            taskName, std::string_view(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.length)),
            readOwn);
    } catch (...) {
        Response response;
        response.result = kResultNoAnswer;
        response.message = "out of memory\n";
        return response;
    }
}

void ReadInventory(const TiXmlElement* root, CServerRequest::InventoryResponce& response)
{
    if (response.result != kResultSuccess)
        return;
    response.products = ReadItems(root->FirstChildElement("products"));
    response.recommended = ReadItems(root->FirstChildElement("recommended"));
}

void ReadDownloadUrl(const TiXmlElement* root, CServerRequest::DownloadUrlResponce& response)
{
    if (response.result != kResultSuccess)
        return;
    const CVString link = GetElementText(root->FirstChildElement("link"));
    if (IsWebAddress(link))
        response.link = link;
}

// A refused poll still carries its counters and messages.
void ReadStatus(const TiXmlElement* root, CServerRequest::GetStatusResponce& response)
{
    response.news = GetElementInt(root->FirstChildElement("news"));
    response.learn = GetElementInt(root->FirstChildElement("learn"));
    response.products = GetElementInt(root->FirstChildElement("products"));
    response.messages = CServerRequest::ReadMessages(root);
    response.next = GetElementText(root->FirstChildElement("next"));
    response.inventory = GetElementBool(root->FirstChildElement("inventory"));
}

void ReadReportStatus(const TiXmlElement* root, CServerRequest::ReportStatusResponce& response)
{
    response.messages = CServerRequest::ReadMessages(root);
    response.mark = GetElementBool(root->FirstChildElement("mark"));
}

void ReadNothing(const TiXmlElement*, CServerRequest::Response&) {}

} // namespace

CServerRequest::ValidateResponce CServerRequest::Validate(const CVString& host) const
{
    return RunTask<ValidateResponce>(*this, "validate", CVString(), host, false, false, false, 0, false, ReadNothing);
}

CServerRequest::PasswordResetResponce CServerRequest::ResetPassword() const
{
    return RunTask<PasswordResetResponce>(*this, "reset", CVString(), CVString(), false, false, false, 0, false,
                                          ReadNothing);
}

CServerRequest::CreateAccountResponce CServerRequest::CreateAccount(bool receiveUpdates, bool receiveNewsletter) const
{
    return RunTask<CreateAccountResponce>(*this, "createAccount", CVString(), CVString(), receiveUpdates,
                                          receiveNewsletter, false, 0, false, ReadNothing);
}

CServerRequest::InventoryResponce CServerRequest::GetInventory() const
{
    return RunTask<InventoryResponce>(*this, "inventory", CVString(), CVString(), false, false, true, 0, false,
                                      ReadInventory);
}

CServerRequest::DownloadUrlResponce CServerRequest::GetDownloadUrl(const CVString& sku) const
{
    return RunTask<DownloadUrlResponce>(*this, "getlink", sku, CVString(), false, false, false, 0, false,
                                        ReadDownloadUrl);
}

CServerRequest::GetStatusResponce CServerRequest::GetStatus(const CVString& sku, const CVString& host,
                                                            int32_t count) const
{
    return RunTask<GetStatusResponce>(*this, "getstatus", sku, host, false, false, false, count, false, ReadStatus);
}

CServerRequest::InstallResponce CServerRequest::RegisterInstall(const CVString& sku) const
{
    // No host: registrations never say where the product was installed.
    return RunTask<InstallResponce>(*this, "install", sku, CVString(), false, false, false, 0, false, ReadNothing);
}

CServerRequest::ReportStatusResponce CServerRequest::ReportStatus(const CVString& sku, const CVString& host,
                                                                  bool active) const
{
    return RunTask<ReportStatusResponce>(*this, "reportstatus", sku, host, false, false, false, 0, active,
                                         ReadReportStatus);
}

CServerRequest::ReadReplies CServerRequest::ReadReplyBody(std::string_view body)
{
    ReadReplies replies;
    replies.validate = ReadTaskReply<ValidateResponce>("validate", body, ReadNothing);
    replies.reset = ReadTaskReply<PasswordResetResponce>("reset", body, ReadNothing);
    replies.createAccount = ReadTaskReply<CreateAccountResponce>("createAccount", body, ReadNothing);
    replies.inventory = ReadTaskReply<InventoryResponce>("inventory", body, ReadInventory);
    replies.link = ReadTaskReply<DownloadUrlResponce>("getlink", body, ReadDownloadUrl);
    replies.status = ReadTaskReply<GetStatusResponce>("getstatus", body, ReadStatus);
    replies.install = ReadTaskReply<InstallResponce>("install", body, ReadNothing);
    replies.reportStatus = ReadTaskReply<ReportStatusResponce>("reportstatus", body, ReadReportStatus);
    return replies;
}

} // namespace corvane::stowmaster
