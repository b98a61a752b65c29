// What the page tests share: one application object for the whole process,
// in a temporary home, talking to a stand-in account server over HTTPS and a
// stand-in web site over HTTP, both on 127.0.0.1.
#pragma once

#include "stowmaster/services/tests/ServicesTestSupport.h"
#include "stowmaster/services/tests/fixtures/TestServer.h"

#include "stowmaster/services/CStowmaster.h"
#include "stowmaster/ui/CMainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStackedLayout>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::testing::window {

// Scripted bodies of the account server by task name; a task without one
// gets a refusal.
class Replies {
public:
    void Set(const std::string& task, const std::string& body)
    {
        std::lock_guard lock(mutex);
        bodies[task] = body;
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        bodies.clear();
        tasks.clear();
    }
    std::string Get(const std::string& task)
    {
        std::lock_guard lock(mutex);
        tasks.push_back(task);
        auto found = bodies.find(task);
        if (found != bodies.end())
            return found->second;
        return "<" + task + "><status>FAILED</status><errorMessage>not scripted</errorMessage></" + task + ">";
    }
    std::vector<std::string> Tasks()
    {
        std::lock_guard lock(mutex);
        return tasks;
    }
    bool Asked(const std::string& task)
    {
        std::lock_guard lock(mutex);
        return std::find(tasks.begin(), tasks.end(), task) != tasks.end();
    }
    void NoteTarget(const std::string& task, const std::string& target)
    {
        std::lock_guard lock(mutex);
        targets[task] = target;
    }
    std::string Target(const std::string& task)
    {
        std::lock_guard lock(mutex);
        return targets[task];
    }

private:
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    std::vector<std::string> tasks;
    std::map<std::string, std::string> targets;
};

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static std::filesystem::path root;
    static Replies replies;
    static std::unique_ptr<corvane::testing::services::TestCertificates> certificates;
    static std::unique_ptr<corvane::testing::services::TestServer> accountServer;
    static std::unique_ptr<corvane::testing::services::TestServer> webSite;
    static corvane::stowmaster::CStowmaster* app;
    static std::string iconPng; // what the web site serves as "/icon.png"
};

inline corvane::stowmaster::CStowmaster* App() { return UiEnvironment::app; }

inline CMainWindow* Window() { return qobject_cast<CMainWindow*>(App()->EnsureMainWindow()); }

// Delivers events until the pool is idle and nothing is posted any more.
inline void Settle()
{
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Delivers events until done() holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Stores the account in the application object (no settings written).
inline void SetAccount(const char* email, const char* password)
{
    corvane::stowmaster::CVUserAccount account;
    account.firstName = "Ada";
    account.lastName = "Lovelace";
    account.email = email;
    account.password = password;
    App()->SetUserAccount(account);
    Settle();
}

// Back to the tab page with an empty history.
// The default log's text so far.
inline std::string DefaultLog()
{
    return corvane::testing::services::ReadFile(corvane::testing::services::DefaultLogPath(UiEnvironment::root));
}

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline void ResetNavigation()
{
    CMainWindow* window = Window();
    window->history.clear();
    window->pages->setCurrentWidget(window->MainPageEntry());
}

} // namespace corvane::testing::window
