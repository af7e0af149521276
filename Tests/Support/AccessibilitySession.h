#pragma once

#include "AmbCore/Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace amb::test {

// A D-Bus session of this test program's own, pointed to by the environment, so the fixture apps and the
// agent started later find it; its first accessibility client starts the accessibility bus on it. Started
// on first use and kept until the program ends; nothing when there is no test display.
class AccessibilitySession {
public:
    static AccessibilitySession* shared();

    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    AccessibilitySession() = default;
    bool start(const char* display);

    TempFolder folder_;
    std::unique_ptr<ChildProcess> daemon_;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20));

// Starts a fixture app and waits until `shown` holds for its process id; a busy display now and then refuses a
// new client, so an app that ended at once is started again. Nothing when it never showed.
std::unique_ptr<ChildProcess> startShown(const SpawnOptions& options, const std::function<bool(pid_t pid)>& shown);

} // namespace amb::test
