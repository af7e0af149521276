#pragma once

#include "Ambrel/CLI/CLIOptions.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace amb {

class AppModel;
class ScreenCapture;
class WindowManager;

// `app-test <App.app>`: keeps the app, opens it as a launcher would, waits for its first mirrored window, takes
// screenshots, checks that it still runs after a while, quits it and prints one row for a test log. Main thread.
namespace CLIAppTest {

inline constexpr int maxScreenshots = 4;

QCoro::Task<int> run(std::shared_ptr<AppModel> model, CLI::Options options);
// Writes what the screen shows of up to four stream windows into `out` (made when missing) as PNG files; the
// paths of the files written, in order.
std::vector<std::string> screenshot(const std::string& bundleID, const std::filesystem::path& out,
                                    const WindowManager* windows, const ScreenCapture* screen);

} // namespace CLIAppTest
} // namespace amb
