// The application object's account flows: connection test, sign-in,
// inventory, status poll, password reset, account creation and sign-out.
// Each copies what it needs under stateLock, sends without it, stores under
// it and emits after releasing it.
#include "stowmaster/services/CStowmaster.h"

#include "common/DesktopHelpers.h"
#include "stowmaster/services/Log.h"

#include <QSettings>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent>

#include <algorithm>

namespace corvane::stowmaster {

namespace {

constexpr const char kNoHost[] = "No Host";

// The length passed is in UTF-8 bytes, not in UTF-16 units as QString counts them.
CVString ToCV(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return CVString(utf8.constData(), static_cast<uint64_t>(utf8.size()));
}

// Folds only A to Z, independent of the locale; other bytes, including those of multi-byte
// characters, must match exactly. Comparing lengths first lets one index serve both strings.
bool EqualIgnoringAsciiCase(const CVString& a, const CVString& b)
{
    if (a.Length() != b.Length())
        return false;
    const char* x = a.CStr();
    const char* y = b.CStr();
    for (int64_t i = 0; i < a.Length(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(x[i]) != fold(y[i]))
            return false;
    }
    return true;
}

bool HasCredentials(const CVUserAccount& account) { return !account.email.IsEmpty() && !account.password.IsEmpty(); }

} // namespace

void CStowmaster::RunConnectionTest()
{
    CBusyGuard busy(mainWindow.load());
    CServerRequest request = MakeRequest();
    const CVString product = ToCV(GetSku());
    const CVString host = GetHostDescription(kNoHost);
    // Taken from the request's own account rather than the member, so the flag agrees with the
    // account this request was made with.
    const bool active = HasCredentials(request.account);

    CServerRequest::ReportStatusResponce reply = request.ReportStatus(product, host, active);

    bool changed = false;
    {
        std::lock_guard lock(stateLock);
        // Any answer counts as online, even one reporting an error. The result has to be read
        // before reply is moved from in the next statement.
        const bool nowOnline = reply.result != kResultNoAnswer;
        reportStatus = std::move(reply);
        // Only a real change is signalled, while the end of the test is signalled each time.
        if (nowOnline != online) {
            online = nowOnline;
            changed = true;
        }
    }
    if (changed)
        emit OnlineStatusChanged();
    emit ConnectionTestFinished();
}

LoginResult CStowmaster::ProcessLogin()
{
    CBusyGuard busy(mainWindow.load());
    CServerRequest request = MakeRequest();
    const CServerRequest::ValidateResponce reply = request.Validate(GetHostDescription(kNoHost));

    LoginResult result;
    result.result = reply.result;
    result.message = reply.message;
    CVUserAccount toSave;
    // A result of kResultNoAnswer is not a refusal, so a sign-in that got no answer keeps the
    // password for another try.
    const bool refused = reply.result > kResultNoAnswer;
    {
        std::lock_guard lock(stateLock);
        loginResult = result;
        if (refused) {
            // Only the password goes; the email stays for the next attempt. The copy is taken
            // under the same lock, so what is saved matches this state.
            account.password.Clear();
            toSave = account;
        }
    }
    // Sent for success and failure alike, before the account signal that a refusal adds.
    emit LoginResultChanged(result);
    if (refused) {
        // The sign-in page shows the account's fields; without this it would
        // keep showing a password that is no longer there to send.
        emit UserAccountChanged();
        toSave.SaveAccount(Common::IsAdministrator());
        LogSignInFailure(toSave.email, reply.message);
    }
    return result;
}

CServerRequest::InventoryResponce CStowmaster::ProcessGetInventory()
{
    CBusyGuard busy(mainWindow.load());
    CServerRequest request = MakeRequest();
    CServerRequest::InventoryResponce reply = request.GetInventory();
    CServerRequest::InventoryResponce copy;
    {
        std::lock_guard lock(stateLock);
        inventory = std::move(reply);
        // The caller gets its own copy, made under the lock, because another thread may replace
        // the member as soon as the lock is released. The reply is stored whatever its result.
        copy = inventory;
    }
    emit UserInventoryChanged();
    return copy;
}

bool CStowmaster::CheckForUpdates()
{
    CBusyGuard busy(mainWindow.load());
    CServerRequest request = MakeRequest();
    // Without credentials nothing is sent, and the stored status and pending messages stay as they
    // are.
    if (!HasCredentials(request.account))
        return false;
    const int32_t count = QSettings().value(QStringLiteral("MessageShowCount"), 0).toInt();
    const CServerRequest::GetStatusResponce reply =
        request.GetStatus(ToCV(GetSku()), GetHostDescription(kNoHost), count);

    bool available = false;
    {
        std::lock_guard lock(stateLock);
        // A failed reply replaces the status too, but the return below leaves the pending messages
        // alone and sends no signal.
        status = reply;
        if (reply.result != kResultSuccess)
            return false;
        // New messages are compared only with those pending before this reply, so two equal texts
        // within one reply are both kept. The limit is an index because push_back may invalidate
        // iterators.
        const size_t noted = pendingMessages.size();
        for (const CServerRequest::Message& message : reply.messages) {
            auto match = std::find_if(pendingMessages.begin(), pendingMessages.begin() + static_cast<ptrdiff_t>(noted),
                                      [&](const CServerRequest::Message& pending) {
                                          return EqualIgnoringAsciiCase(pending.text, message.text);
                                      });
            // A repeated message is not added again; it can only raise forceOpen, never lower it,
            // so "SALE" with the flag set makes a pending "Sale" open too.
            if (match != pendingMessages.begin() + static_cast<ptrdiff_t>(noted))
                match->forceOpen = match->forceOpen || message.forceOpen;
            else
                pendingMessages.push_back(message);
        }
        // Messages with forceOpen come first and the order within each group is kept: A, B forced,
        // C, D forced becomes B, D, A, C.
        std::stable_sort(pendingMessages.begin(), pendingMessages.end(),
                         [](const CServerRequest::Message& a, const CServerRequest::Message& b) {
                             return a.forceOpen && !b.forceOpen;
                         });
        // Messages left from an earlier poll count as well, so this can be true when the reply
        // brought nothing new.
        available = !pendingMessages.empty() || status.HasNewProducts() || status.HasNewNews() || status.HasNewLearn();
    }
    if (available)
        emit UpdatesAvailable();
    return available;
}

QFuture<bool> CStowmaster::RunCheckForUpdates()
{
    // The task holds a bare this, so the object must outlive it. CheckForUpdates then runs on a
    // pool thread and emits its signal from there.
    return QtConcurrent::run(QThreadPool::globalInstance(), [this] { return CheckForUpdates(); });
}

CServerRequest::PasswordResetResponce CStowmaster::PasswordReset()
{
    CBusyGuard busy(mainWindow.load());
    return MakeRequest().ResetPassword();
}

CServerRequest::CreateAccountResponce CStowmaster::CreateAccount(const CVUserAccount& formAccount, bool receiveUpdates,
                                                                 bool receiveNewsletter)
{
    CBusyGuard busy(mainWindow.load());
    // Built from the form's account, not the stored one, which stays in place unless the server
    // accepts the new account.
    CServerRequest request(formAccount, GetProgramVersion());
    CServerRequest::CreateAccountResponce reply = request.CreateAccount(receiveUpdates, receiveNewsletter);
    if (reply.result == kResultSuccess) {
        SetUserAccount(formAccount);
        formAccount.SaveAccount(Common::IsAdministrator());
    }
    return reply;
}

void CStowmaster::RegisterInstall(const QString& productId)
{
    CBusyGuard busy(mainWindow.load());
    MakeRequest().RegisterInstall(ToCV(productId));
}

void CStowmaster::SignOut()
{
    CBusyGuard busy(mainWindow.load());
    CVUserAccount toSave;
    LoginResult cleared;
    {
        std::lock_guard lock(stateLock);
        // The email is kept, so only the password has to be entered again.
        account.password.Clear();
        toSave = account;
        loginResult = LoginResult{};
        cleared = loginResult;
    }
    toSave.SaveAccount(Common::IsAdministrator());
    emit UserAccountChanged();
    emit LoginResultChanged(cleared);
    {
        // Cleared after the account and login signals, so slots called directly by those still
        // find the old inventory; the signal at the end announces the change.
        std::lock_guard lock(stateLock);
        inventory = CServerRequest::InventoryResponce{};
    }
    QSettings settings;
    // Removes what was remembered for the previous account; the next CheckForUpdates then reads a
    // MessageShowCount of 0.
    for (const char* key : {"LastProductUpdateTime", "LastNewsUpdateTime", "LastLearnUpdateTime", "MessageShowCount"})
        settings.remove(QString::fromLatin1(key));
    emit UserInventoryChanged();
}

} // namespace corvane::stowmaster
