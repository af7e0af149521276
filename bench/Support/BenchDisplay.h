#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb::bench {

// A helper program, stopped when the bench ends; a program that cannot start reads as no output.
struct Child {
    std::optional<amb::ChildProcess> process;
    Child(std::vector<std::string> argv, bool captureStdout);
    std::string readLine(int timeoutMs);
};

// The display to use: $DISPLAY, or a fresh Xvfb kept in `server` (then $DISPLAY names it).
std::string display(std::unique_ptr<Child>& server);

} // namespace amb::bench
