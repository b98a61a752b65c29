// The vendor's news, tutorial and introduction pages inside the main window.
// A page tests its address with a HEAD request, says when content is
// available, loads the first time it is shown, sends pages opened as new
// windows to the system's browser, and offers the page's scripts the object
// "Stowmaster".
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QNetworkReply;
class QPushButton;

class CWebViewPage : public QWebEngineView {
    Q_OBJECT

public:
    static constexpr int kMaxRedirects = 10;

    CWebViewPage(const QString& address, QWidget* parent = nullptr);

    QPushButton* closeButton = nullptr;

    // Sends the HEAD request for address (nothing for an empty one).
    void TestUrl(const QUrl& address, int redirects = 0);
    void OnUrlTestFinished(QNetworkReply* reply, int redirects = 0);

signals:
    void ContentAvailable();
    void PageHidden();

public slots:
    void onLoadFinished(bool isOk);
    void InitScriptObjects();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    // Sizes the "Close" button to what its style asks for and puts it at the
    // top edge, 25 pixels from the right.
    void PlaceCloseButton();

    QUrl pageUrl;
};

// The page of a window that a page asked for: a clicked link goes to the
// system's browser instead.
class CExternalWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

// The object "Stowmaster" that the embedded pages' scripts call.
class CWebViewPageScriptExtension : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void ShowLoginPage();
    void ShowCreateAccountPage();
    void ShowProductsPage();
};

inline constexpr const char kScriptObjectName[] = "Stowmaster";
