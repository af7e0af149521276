#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace amb {

struct ShimOptions {
    // The kept app; empty when the launcher's Info.plist names none.
    std::string targetBundleID;
    // Where the running application listens for launch URLs.
    std::filesystem::path appSocket;
    std::chrono::milliseconds initialDelay{300};
    // How long a started application has to answer.
    std::chrono::milliseconds startWait{10000};
    std::chrono::milliseconds retryInterval{100};
    // How long a delivered URL waits for the application to have looked at this process.
    std::chrono::milliseconds answerWait{5000};
};

// Turns what the desktop does to a launcher (open, documents, reopen) into launch URLs for the main
// application. Lives on the main thread for the whole process; every member runs there.
class ShimDelegate : public QObject {
    Q_OBJECT
public:
    // Starts the installed application without a URL; false when none is installed or it cannot start.
    using Starter = std::function<bool()>;
    // Shows the "not installed" alert and returns once the user dismissed it.
    using Alert = std::function<void()>;

    ShimDelegate(ShimOptions options, Starter starter, Alert alert, QObject* parent = nullptr);

    // Schedules the one initial "launch" after the initial delay.
    void applicationDidFinishLaunching();
    // Absolute document paths: queued until the initial launch, forwarded at once after it.
    void openFiles(const QStringList& paths);
    // A second start without documents: "activate", which also takes the place of the initial launch.
    void handleReopen();

    bool sentInitialLaunch() const { return sentInitialLaunch_; }

signals:
    // The process should end now.
    void terminateRequested();

private:
    void forward(QStringList files, std::string_view action);
    void deliver(std::string url);
    void retryWaiting();
    void giveUp();

    const ShimOptions options_;
    Starter starter_;
    Alert alert_;
    bool sentInitialLaunch_ = false;
    QStringList pendingFiles_;
    // URLs held back while a started application comes up, in the order they were made.
    std::deque<std::string> waiting_;
    std::chrono::steady_clock::time_point waitDeadline_;
    QTimer retryTimer_;
    bool gaveUp_ = false;
};

} // namespace amb
