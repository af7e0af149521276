#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace amb {

// The program's own interrupt, termination and hang-up signals. `block` holds SIGINT, SIGTERM and SIGHUP
// back for the whole process; it must run before any thread starts, so that every later thread inherits the
// mask and none of them takes a signal meant for the event loop (children start with an empty mask). A reader
// then takes them one by one from a signalfd on the main thread's event loop.
namespace ProgramSignals {
void block();
}

class SignalReader : public QObject {
public:
    // Calls `handler` on the main thread with each signal's number.
    explicit SignalReader(std::function<void(int signal)> handler);
    ~SignalReader() override;

private:
    void readAll();

    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> handler_;
};

} // namespace amb
