/*
 * Turns the application's lifecycle events into quit requests on one shared QuitController. A
 * command-line run executes the CLI as a detached coroutine and then quits with its code. A signal
 * quits with 130 in command-line mode and otherwise goes through the ordinary quit, which uses
 * code 0.
 */
#include "Ambrel/App/AppDelegate.h"

#include "AmbQtCore/Detached.h"
#include "AmbQtCore/MainThread.h"
#include "Ambrel/App/IdleInhibitor.h"
#include "Ambrel/App/LaunchOptions.h"
#include "Ambrel/CLI/CLI.h"

#include <QCoreApplication>

namespace amb {

AppDelegate::AppDelegate(std::shared_ptr<AppModel> model, QuitController::Mode mode,
                         std::function<void(int code)> terminate)
    : model_(std::move(model)), quit_(std::make_shared<QuitController>(model_, mode, std::move(terminate))), mode_(mode)
{
}

AppDelegate::~AppDelegate() = default;

std::optional<std::string> AppDelegate::argument(std::string_view after)
{
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    return LaunchOptions::argument(arguments, after);
}

void AppDelegate::startCommandLine(std::vector<std::string> arguments)
{
    // Held in activity_ until the delegate is destroyed or another command line starts.
    activity_ = IdleInhibitor::take("Ambrel --cli test kit");
    // From the event loop: a command that ends at once must find the loop running to end it.
    MainThread::post([this, arguments = std::move(arguments)] {
        startDetached(runCommandLine(arguments, this, quit_), "the test command");
    });
}

// Static, and given its own shared_ptr to the QuitController so that the controller stays alive
// across both awaits.
QCoro::Task<void> AppDelegate::runCommandLine(std::vector<std::string> arguments, AppDelegate* delegate,
                                              std::shared_ptr<QuitController> quit)
{
    const int code = co_await CLI::main(std::move(arguments), delegate->model_, *delegate);
    co_await quit->requestQuit(code);
}

void AppDelegate::signalled(int)
{
    if (mode_ == QuitController::Mode::commandLine) {
        // 130 is the shell's code for a SIGINT death (128 + 2); it is used whichever signal
        // arrived.
        CLI::say("RESULT: FAIL(130) — interrupted; suspending the guest");
        startDetached(quit_->requestQuit(130), "the interrupted test command's exit");
        return;
    }
    requestQuit();
}

void AppDelegate::requestQuit() { startDetached(quit_->requestQuit(0), "quit"); }

} // namespace amb
