#include "AmbAgent/Apps/InstallError.h"

namespace amb {

InstallError::InstallError(Kind kind, std::string payload, std::optional<std::string> found)
    : kind_(kind), payload_(std::move(payload)), found_(std::move(found))
{
    std::string text;
    switch (kind_) {
    case Kind::outsideShare:
        text = "path is outside the shared folder: " + payload_;
        break;
    case Kind::notAnApp:
        text = "not an application bundle: " + payload_;
        break;
    case Kind::badBundleID:
        text = "invalid bundle identifier: " + payload_;
        break;
    case Kind::bundleIDMismatch:
        text = "bundle id mismatch: expected " + payload_ + ", found " + found_.value_or("none");
        break;
    case Kind::badPreferences:
        text = "preferences not imported: " + payload_;
        break;
    }
    setText(std::move(text));
}

} // namespace amb
