#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <map>
#include <optional>
#include <string>

namespace amb::test {

// A private Xvfb server while the object lives, on the first free display number in [first, last], with the
// extensions the capture and input paths use. Throws std::runtime_error when none could start.
class XvfbServer {
public:
    XvfbServer(int first, int last);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    const std::string& name() const { return name_; }

private:
    std::optional<ChildProcess> process_;
    std::string name_;
};

// This process's environment with DISPLAY set to `display`, for a child that must draw elsewhere.
std::map<std::string, std::string> environmentWithDisplay(const std::string& display);

} // namespace amb::test
