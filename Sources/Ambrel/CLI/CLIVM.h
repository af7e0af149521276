#pragma once

#include "Ambrel/CLI/CLIOptions.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace amb {

class AgentLink;
class AppDelegate;
class AppModel;
class GuestSession;

// The commands that prepare, start, probe and stop the guest. Main thread; each returns its exit code.
namespace CLIVM {

// Takes or downloads a restore image, writes the bundle's configuration and installs macOS.
QCoro::Task<int> createVM(std::shared_ptr<AppModel> model, CLI::Options options);
// Lists the local restore images (`--find`, or no option) and checks one (`--check <file>`).
QCoro::Task<int> restoreImage(std::shared_ptr<AppModel> model, CLI::Options options);
// Stages the bundled guest tools package in the guest's share.
QCoro::Task<int> installGuestTools(std::shared_ptr<AppModel> model);

QCoro::Task<int> start(std::shared_ptr<AppModel> model, CLI::Options options, AppDelegate* delegate);
QCoro::Task<int> stop(std::shared_ptr<AppModel> model, CLI::Options options);
QCoro::Task<int> restart(std::shared_ptr<AppModel> model);
QCoro::Task<int> waitSetup(std::shared_ptr<AppModel> model, CLI::Options options);
QCoro::Task<int> vsockPing(std::shared_ptr<AppModel> model, CLI::Options options);

// Starts the guest; the link, or the error's text.
struct Started {
    std::shared_ptr<AgentLink> link;
    std::string error;
};
QCoro::Task<Started> ensureStarted(std::shared_ptr<GuestSession> session);

// "tcp", "vsock", or the whole label of the link's control connection.
std::string shortTransport(const AgentLink& link);

} // namespace CLIVM
} // namespace amb
