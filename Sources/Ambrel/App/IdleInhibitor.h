#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <memory>
#include <string>

namespace amb {

// Keeps the computer from idling into sleep while it is held: logind's "idle:sleep" inhibitor, taken over the
// system bus. Where there is no logind, `take` says so in one log line and holds nothing.
class IdleInhibitor {
public:
    static std::unique_ptr<IdleInhibitor> take(const std::string& why);
    bool held() const { return bool(fd_); }

    explicit IdleInhibitor(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

} // namespace amb
