#pragma once

#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/QuitController.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

class IdleInhibitor;

// The running application around its model: how a run of the test command line starts and ends, how a
// graphical run answers a second start and a quit. The program gives it the main window's hooks; it knows no
// widget. Main thread only.
class AppDelegate {
public:
    AppDelegate(std::shared_ptr<AppModel> model, QuitController::Mode mode, std::function<void(int code)> terminate);
    ~AppDelegate();

    // The value after the option `after` on this program's command line; nothing when absent or last.
    static std::optional<std::string> argument(std::string_view after);

    const std::shared_ptr<AppModel>& model() const { return model_; }
    const std::shared_ptr<QuitController>& quitController() const { return quit_; }

    // Creates the main window on first use and brings it forward; set by the program in graphical runs.
    std::function<void(bool activate)> showMainWindow;
    // The virtual Mac's own window is open: never on this platform, which runs no virtual Mac.
    bool vmWindowOpen() const { return false; }

    // Runs one test command (or session) and ends the process with its code once the guest is put away.
    // Holds the computer awake meanwhile.
    void startCommandLine(std::vector<std::string> arguments);
    // SIGINT, SIGTERM or SIGHUP: in a test command line run, the result line and exit 130; otherwise a quit.
    void signalled(int signal);
    // Any source of a quit in a graphical run (the menu, logout).
    void requestQuit();

private:
    static QCoro::Task<void> runCommandLine(std::vector<std::string> arguments, AppDelegate* delegate,
                                           std::shared_ptr<QuitController> quit);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<QuitController> quit_;
    const QuitController::Mode mode_;
    std::unique_ptr<IdleInhibitor> activity_;
};

} // namespace amb
