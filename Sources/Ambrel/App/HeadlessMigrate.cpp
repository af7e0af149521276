/*
 * Runs the headless migration of one app. start launches runThenExit detached; runThenExit awaits
 * run and then hands its code to exit. run reads the bundle, prints a header line and asks the
 * model to migrate just that app. It then prints the model's log lines indented, stops the
 * session, and returns 0 or 1.
 */
#include "Ambrel/App/HeadlessMigrate.h"

#include "AmbQtCore/Detached.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/App/AppModel.h"

#include <cstdio>
#include <filesystem>

namespace amb::HeadlessMigrate {
namespace fs = std::filesystem;
namespace {

void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

QCoro::Task<void> runThenExit(std::string path, std::shared_ptr<AppModel> model, std::function<void(int)> exit)
{
    const int code = co_await run(std::move(path), std::move(model));
    // exit is called only once run has finished, including its session stop.
    exit(code);
}

} // namespace

QCoro::Task<int> run(std::string path, std::shared_ptr<AppModel> model)
{
    std::error_code error;
    // If absolute fails, the path is read as given.
    const fs::path bundle = fs::absolute(path, error);
    const AppBundleInfo app = AppBundleInfo::read(error ? fs::path(path) : bundle);
    printLine("Ambrel headless migrate: " + app.name + " [" + std::string(ArchClasses::rawValue(app.archClass)) +
              "] backend=" + model->backend()->displayName());
    // Flushed so that the header appears before the long migration, even when stdout is a pipe and
    // buffered.
    std::fflush(stdout);
    std::vector<AppBundleInfo> apps {app};
    const auto result = co_await model->migrate(std::move(apps));
    for (const auto& line : model->log.get())
        printLine("  " + line);
    std::fflush(stdout);
    const auto kept = result.find(app.path);
    // An app missing from the result counts as a failure, the same as an entry holding false.
    const int code = kept != result.end() && kept->second ? 0 : 1;
    // The stop comes after the code is decided, whatever that code is, and is given three seconds.
    co_await model->session()->stop(std::chrono::seconds(3));
    co_return code;
}

void start(std::string path, std::shared_ptr<AppModel> model, std::function<void(int)> exit)
{
    startDetached(runThenExit(std::move(path), std::move(model), std::move(exit)), "keep an app headless");
}

} // namespace amb::HeadlessMigrate
