/*
 * Turns a capture error's kind into its English message. The message names the window's number,
 * the start failure's reason, or where in System Settings Screen Recording permission is granted.
 */
#include "AmbStream/Capture/CaptureError.h"

namespace amb {

std::string CaptureError::describe() const
{
    switch (kind_) {
    case Kind::windowNotFound: return "window " + std::to_string(windowID_) + " not found in shareable content";
    case Kind::startFailed: return "capture start failed: " + reason_;
    case Kind::permissionDenied:
        return "Screen Recording permission missing (System Settings → Privacy & Security → Screen Recording)";
    }
    return {};
}

} // namespace amb
