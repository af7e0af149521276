#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

namespace amb {

class AppModel;

// `Ambrel --migrate <path>`: keeps one app with no window and prints what happened; the guest is stopped in
// every case before the end.
namespace HeadlessMigrate {

// Keeps the app at `path` (relative to the current folder when not absolute) and returns the exit code:
// 0 when it was kept, 1 otherwise.
QCoro::Task<int> run(std::string path, std::shared_ptr<AppModel> model);

// Runs `run` on the main thread's event loop and hands its code to `exit`; returns at once.
void start(std::string path, std::shared_ptr<AppModel> model, std::function<void(int)> exit);

} // namespace HeadlessMigrate
} // namespace amb
