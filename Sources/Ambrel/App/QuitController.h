#pragma once

#include "Ambrel/Session/SessionClock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace amb {

class AppModel;

// Ends the program the one way every source asks for (the menu, the tray, a signal, logout, the end of a
// test command): the guest is put away first, then `terminate` runs once with the exit code. The graphical
// application stops a Simulation guest with a short grace for its apps and suspends a virtual Mac; the test
// command line suspends the guest for exit. Whatever the guest does, `terminate` runs at the latest
// `failsafe` after the first request, on the model's clock. Main thread only.
class QuitController : public std::enable_shared_from_this<QuitController> {
public:
    enum class Mode { graphical, commandLine };
    static constexpr std::chrono::seconds failsafe {60};
    static constexpr std::chrono::seconds simulationGrace {3};

    QuitController(std::shared_ptr<AppModel> model, Mode mode, std::function<void(int code)> terminate);

    // The first request does the work; a later one only replaces the exit code and ends with the first.
    QCoro::Task<void> requestQuit(int code = 0);
    bool quitting() const { return started_; }

private:
    static QCoro::Task<void> failsafeAfter(std::weak_ptr<QuitController> weak, std::shared_ptr<SessionClock> clock);
    void finish();

    const std::weak_ptr<AppModel> model_;
    const Mode mode_;
    const std::function<void(int)> terminate_;
    int code_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace amb
