/*
 * Shows a web page whose availability is probed before it is loaded. The constructor sends a HEAD
 * request through the program's shared network manager, and the real load waits for the first
 * showEvent(). Both a successful probe and a successful load emit ContentAvailable, so receivers
 * must accept it more than once; failures are only logged. Scripts reach the main window through
 * an object on the web channel, and new windows get a hidden view that hands clicked links to the
 * desktop.
 */
#include "stowmaster/ui/CWebViewPage.h"

#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/services/Log.h"
#include "stowmaster/ui/CMainWindow.h"
#include "stowmaster/ui/QtStrings.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QResizeEvent>
#include <QWebChannel>

using corvane::stowmaster::CStowmaster;

CWebViewPage::CWebViewPage(const QString& address, QWidget* parent)
    : QWebEngineView(parent), pageUrl(address, QUrl::TolerantMode)
{
    // The probe comes last in this constructor, after the script object, the button and the
    // connections are in place.
    InitScriptObjects();
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setAutoDefault(false);
    closeButton->move(0, 0);
    closeButton->hide();
    connect(closeButton, &QPushButton::clicked, this, &CWebViewPage::PageHidden);
    connect(this, &QWebEngineView::loadFinished, this, &CWebViewPage::onLoadFinished);
    if (!pageUrl.isEmpty())
        TestUrl(pageUrl);
}

void CWebViewPage::InitScriptObjects()
{
    QWebEnginePage* current = page();
    // A channel already set on the page is kept, along with the objects registered there. The
    // extension's parent must be this view, because ScriptWindow() looks for the window through
    // it.
    if (!current->webChannel())
        current->setWebChannel(new QWebChannel(current));
    current->webChannel()->registerObject(QString::fromLatin1(kScriptObjectName),
                                          new CWebViewPageScriptExtension(this));
}

void CWebViewPage::TestUrl(const QUrl& address, int redirects)
{
    if (address.isEmpty())
        return;
    CStowmaster* app = CStowmaster::Instance();
    QNetworkAccessManager* network = app ? app->GetNetworkAccessManager() : nullptr;
    if (!network)
        return;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network->head(request);
    // With this as context, the handler is dropped when the page is destroyed before the reply
    // arrives.
    connect(reply, &QNetworkReply::finished, this, [this, reply, redirects]() { OnUrlTestFinished(reply, redirects); });
    // Deleted after its handling, also when this page went away meanwhile.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void CWebViewPage::OnUrlTestFinished(QNetworkReply* reply, int redirects)
{
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, so a network error is
    // logged as status 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
        emit ContentAvailable();
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A bounded number of further tests, so that a redirection cycle ends.
    if (target.isValid() && !target.isEmpty() && redirects < kMaxRedirects) {
        // A relative target such as "/news" is resolved against the address that answered.
        // Starting from 0, the counter allows ten further requests: a reply with redirects at 9
        // starts the last one, and a reply at 10 goes to the log.
        TestUrl(reply->url().resolved(target), redirects + 1);
        return;
    }
    corvane::stowmaster::LogTagged("CWebViewPage::OnUrlTestFinished", "Can't load '%s', status %d",
                                   pageUrl.toString().toUtf8().constData(), status);
}

void CWebViewPage::showEvent(QShowEvent* event)
{
    QWebEngineView::showEvent(event);
    // url() is empty until a load has been started, so showing the page again does not load it
    // anew.
    if (url().isEmpty() && !pageUrl.isEmpty())
        load(pageUrl);
    PlaceCloseButton();
}

void CWebViewPage::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    PlaceCloseButton();
}

void CWebViewPage::PlaceCloseButton()
{
    // The button is made before the window's style sheet reaches it; its
    // size comes from the polished size hint (margins and padding included),
    // not from the size it was born with.
    closeButton->resize(closeButton->sizeHint());
    // A view 800 pixels wide with a button of 60 puts it at x = 715. No layout manages the button,
    // so each show and resize must place it again; raise() keeps it above the web content.
    closeButton->move(width() - closeButton->width() - 25, 0);
    closeButton->raise();
}

void CWebViewPage::onLoadFinished(bool isOk)
{
    if (isOk) {
        emit ContentAvailable();
        return;
    }
    corvane::stowmaster::LogTagged("CWebViewPage::onLoadFinished", "Can't load '%s'",
                                   pageUrl.toString().toUtf8().constData());
}

QWebEngineView* CWebViewPage::createWindow(QWebEnginePage::WebWindowType)
{
    // Never shown: its first navigation goes to the system's browser. It is a
    // hidden child so that it goes with this page at the latest.
    auto* view = new QWebEngineView(this);
    view->hide();
    // The page must be in place before the view is returned, so that the new window's navigation
    // passes through acceptNavigationRequest().
    view->setPage(new CExternalWebPage(view));
    return view;
}

bool CExternalWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool)
{
    if (type != QWebEnginePage::NavigationTypeLinkClicked)
        return true;
    QDesktopServices::openUrl(url);
    // The view owns this page, whose method is still running, so deletion has to wait for the
    // event loop. Returning false cancels the navigation inside the hidden view.
    if (QWidget* owner = view())
        owner->deleteLater();
    return false;
}

namespace {

// Prefers the registered main window and falls back to the window around the view that owns the
// extension. May return null, which the callers check.
CMainWindow* ScriptWindow(QObject* extension)
{
    if (CMainWindow* window = corvane::stowmaster::ui::MainWindow())
        return window;
    auto* view = qobject_cast<QWidget*>(extension->parent());
    return view ? qobject_cast<CMainWindow*>(view->window()) : nullptr;
}

} // namespace

// Scripts call these slots by name over the web channel, so renaming one breaks the pages that use
// it.
void CWebViewPageScriptExtension::ShowLoginPage()
{
    if (CMainWindow* window = ScriptWindow(this))
        window->ShowLoginPage();
}

void CWebViewPageScriptExtension::ShowCreateAccountPage()
{
    if (CMainWindow* window = ScriptWindow(this))
        window->ShowCreateAccountPage();
}

void CWebViewPageScriptExtension::ShowProductsPage()
{
    CMainWindow* window = ScriptWindow(this);
    CStowmaster* app = CStowmaster::Instance();
    if (!window || !app)
        return;
    // Without both an email and a password in the account, the script's call has no effect.
    const corvane::stowmaster::CVUserAccount account = app->GetUserAccount();
    if (!account.email.IsEmpty() && !account.password.IsEmpty())
        window->ShowProductsPage();
}
