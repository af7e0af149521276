/*
 * Turns launcher events into launch URLs sent to the application's socket. Until the first URL
 * goes out, documents collect in pendingFiles_; the delayed timer or a reopen sends them. When a
 * send fails, the starter launches the application and URLs queue in waiting_, retried every
 * retryInterval until all go through or startWait passes; giving up shows the alert and asks for
 * termination.
 */
#include "AmbrelShim/ShimDelegate.h"

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/LaunchURL.h"
#include "AmbCore/Support/SafePaths.h"

#include <utility>

namespace amb {

ShimDelegate::ShimDelegate(ShimOptions options, Starter starter, Alert alert, QObject* parent)
    : QObject(parent), options_(std::move(options)), starter_(std::move(starter)), alert_(std::move(alert))
{
    retryTimer_.setInterval(options_.retryInterval);
    connect(&retryTimer_, &QTimer::timeout, this, &ShimDelegate::retryWaiting);
}

void ShimDelegate::applicationDidFinishLaunching()
{
    // If a reopen already sent a URL within the delay, this does nothing.
    QTimer::singleShot(options_.initialDelay, this, [this] {
        if (!sentInitialLaunch_)
            forward(std::exchange(pendingFiles_, {}), LaunchURL::launch);
    });
}

void ShimDelegate::openFiles(const QStringList& paths)
{
    if (!sentInitialLaunch_)
        pendingFiles_ += paths;
    else
        forward(paths, LaunchURL::launch);
}

void ShimDelegate::handleReopen()
{
    forward({}, LaunchURL::activate);
}

void ShimDelegate::forward(QStringList files, std::string_view action)
{
    sentInitialLaunch_ = true;
    pendingFiles_.clear();
    if (gaveUp_)
        return;
    if (options_.targetBundleID.empty()) {
        // With no target to name, the process ends quietly, without the alert.
        gaveUp_ = true;
        emit terminateRequested();
        return;
    }
    LaunchURL url{std::string(action), options_.targetBundleID, {}};
    for (const QString& file : files)
        url.files.push_back(SafePaths::standardized(file.toStdString()));
    deliver(url.text());
}

void ShimDelegate::deliver(std::string url)
{
    // While a started application comes up, later URLs wait behind the first, so they arrive in order.
    if (!waiting_.empty() || retryTimer_.isActive()) {
        waiting_.push_back(std::move(url));
        return;
    }
    if (LaunchSocket::send(options_.appSocket, url, std::chrono::seconds(2), options_.answerWait))
        return;
    if (!starter_ || !starter_()) {
        giveUp();
        return;
    }
    waiting_.push_back(std::move(url));
    waitDeadline_ = std::chrono::steady_clock::now() + options_.startWait;
    retryTimer_.start();
}

void ShimDelegate::retryWaiting()
{
    while (!waiting_.empty() && LaunchSocket::send(options_.appSocket, waiting_.front(), std::chrono::seconds(2), options_.answerWait))
        waiting_.pop_front();
    if (waiting_.empty()) {
        retryTimer_.stop();
        return;
    }
    // Checked only after a send has failed, so URLs that got through right at the deadline still
    // count.
    if (std::chrono::steady_clock::now() >= waitDeadline_)
        giveUp();
}

void ShimDelegate::giveUp()
{
    retryTimer_.stop();
    waiting_.clear();
    gaveUp_ = true;
    if (alert_)
        alert_();
    emit terminateRequested();
}

} // namespace amb
