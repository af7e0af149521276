#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// An app the workspace could not open. English text, sent to the host as it is.
class WorkspaceError : public Error {
public:
    WorkspaceError(std::string appPath, std::string reason);

    const std::string& appPath() const { return appPath_; }
    const std::string& reason() const { return reason_; }

private:
    std::string appPath_;
    std::string reason_;
};

} // namespace amb
