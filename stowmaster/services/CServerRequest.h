// The desktop program's client of the vendor's account server and update
// feed. One object carries what every request needs (a copy of the account
// and the program's version); each server task is one blocking operation that
// builds the request URL, sends it with HttpGet, reads the XML reply and
// returns a response by value. Nothing here touches the user interface or
// holds a lock of its own.
#pragma once

#include "common/CVString.h"
#include "common/CVVersion.h"
#include "stowmaster/services/CVUserAccount.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TiXmlElement;

namespace corvane::stowmaster {

// Result codes of every account-server response.
inline constexpr int32_t kResultSuccess = 0;
// No usable answer: no connection, a failed or cut-off transfer, or a body
// that is not the task's well-formed reply with a status (a captive portal's
// page, say). The message is the HTTP client's error text or says why the
// reply could not be read.
inline constexpr int32_t kResultNoAnswer = 1;
// Refused: the task's own reply with a status other than success; the
// message is the server's error text. Also "never filled".
inline constexpr int32_t kResultRefused = 2;

// The platform name the servers know the program by.
inline constexpr const char kServerOsName[] = "Windows";

class CServerRequest {
public:
    struct InventoryItem {
        CVString sku;
        CVString name;
        CVString icon;
    };

    struct Message {
        CVString text;
        bool forceOpen = false;
    };

    // The two fields every account-server response begins with.
    struct Response {
        int32_t result = kResultRefused;
        CVString message;
    };

    struct ValidateResponce : Response {};
    struct PasswordResetResponce : Response {};
    struct CreateAccountResponce : Response {};
    struct InstallResponce : Response {};
    struct InventoryResponce : Response {
        std::vector<InventoryItem> products;
        std::vector<InventoryItem> recommended;
    };
    struct DownloadUrlResponce : Response {
        CVString link; // empty unless a web address (IsWebAddress)
    };
    struct GetStatusResponce : Response {
        std::vector<Message> messages;
        CVString next;
        int32_t news = 0;
        int32_t learn = 0;
        int32_t products = 0;
        bool inventory = false;

        // Whether a counter is above the one the user last saw, as kept in
        // the program's QSettings ("LastProductUpdateTime",
        // "LastNewsUpdateTime", "LastLearnUpdateTime"; 0 when absent).
        bool HasNewProducts() const;
        bool HasNewNews() const;
        bool HasNewLearn() const;
    };
    struct ReportStatusResponce : Response {
        std::vector<Message> messages;
        bool mark = false;
    };

    // The update feed's answer: version all zero when the feed names no newer
    // release (also after any failure).
    struct CheckUpdateRespoce {
        CVVersion version;
        CVString downloadUrl; // empty unless a web address (IsWebAddress)
        CVString releaseNotes;
    };

    CVUserAccount account;
    CVVersion programVersion; // all zero: none to send

    CServerRequest() = default;
    CServerRequest(const CVUserAccount& account, const CVVersion& programVersion)
        : account(account), programVersion(programVersion)
    {
    }

    // The complete URL of a task; arguments the task does not use never reach
    // the query, and a pair with an empty value is left out.
    CVString BuildRequestUrl(const CVString& task, const CVString& sku, const CVString& host, bool receiveUpdates,
                             bool receiveNewsletter, bool refresh, int32_t count, bool active) const;

    // Appends "key=<encoded value>" (after "&" when the query is not empty);
    // nothing for an empty key or value. Never cut, however long.
    static void AppendQueryParam(CVString& query, const CVString& key, const CVString& value);

    ValidateResponce Validate(const CVString& host) const;
    PasswordResetResponce ResetPassword() const;
    CreateAccountResponce CreateAccount(bool receiveUpdates, bool receiveNewsletter) const;
    InventoryResponce GetInventory() const;
    DownloadUrlResponce GetDownloadUrl(const CVString& sku) const;
    GetStatusResponce GetStatus(const CVString& sku, const CVString& host, int32_t count) const;
    InstallResponce RegisterInstall(const CVString& sku) const;
    ReportStatusResponce ReportStatus(const CVString& sku, const CVString& host, bool active) const;

    // The "message" children of parent with a non-empty text, in order.
    static std::vector<Message> ReadMessages(const TiXmlElement* parent);

    // A reply body read as each task would read it, with nothing sent: the
    // reply layer on its own, for checking it with any bytes.
    struct ReadReplies {
        ValidateResponce validate;
        PasswordResetResponce reset;
        CreateAccountResponce createAccount;
        InventoryResponce inventory;
        DownloadUrlResponce link;
        GetStatusResponce status;
        InstallResponce install;
        ReportStatusResponce reportStatus;
    };
    static ReadReplies ReadReplyBody(std::string_view body);

    // Asks the product's update feed for a release newer than installed that
    // applies to the host family (empty: every family).
    static CheckUpdateRespoce CheckUpdate(const CVString& productName, const CVString& hostFamily,
                                          const CVVersion& installed);
    // The feed's body read as CheckUpdate reads it, with nothing sent.
    static CheckUpdateRespoce ReadUpdateFeed(std::string_view feed, const CVString& hostFamily,
                                             const CVVersion& installed);
};

// Element readers of the replies; a null element reads as empty, false or 0.
CVString GetElementText(const TiXmlElement* element);
// "true" or "yes", without regard to case.
bool GetElementBool(const TiXmlElement* element);
// A decimal number as "%ld" reads it; 0 when there is none.
int32_t GetElementInt(const TiXmlElement* element);
// The text of the root's "errorMessageEx" when that element exists, else of
// its "errorMessage".
CVString GetErrorMessage(const TiXmlElement* root);

// Whether a server's address is one to hand to the system's browser: an
// absolute "http" or "https" address with a host. Download links and update
// feeds name nothing else; any other scheme could start a local handler.
bool IsWebAddress(const CVString& address);

// The feed key of a product: its name without "Corvane" and blanks, in lower
// case, URL-encoded.
CVString MakeProductKey(const CVString& productName);

// Whether a feed entry's "NLE" filter applies to the host family: every entry
// for an empty family; otherwise "All" (any case), "*", or the family itself
// (any case).
bool MatchesHostFamily(const CVString& family, const CVString& filter);

} // namespace corvane::stowmaster
