#include "AmbAgent/Apps/WorkspaceError.h"

namespace amb {

WorkspaceError::WorkspaceError(std::string appPath, std::string reason)
    : appPath_(std::move(appPath)), reason_(std::move(reason))
{
    setText("cannot open " + appPath_ + ": " + reason_);
}

} // namespace amb
