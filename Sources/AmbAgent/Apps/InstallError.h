#pragma once

#include "AmbCore/Support/Error.h"

#include <optional>
#include <string>

namespace amb {

// Why the agent refused to install a staged app. English texts, sent to the host as they are.
class InstallError : public Error {
public:
    enum class Kind { outsideShare, notAnApp, badBundleID, bundleIDMismatch, badPreferences };

    static InstallError outsideShare(std::string path) { return {Kind::outsideShare, std::move(path), {}}; }
    static InstallError notAnApp(std::string path) { return {Kind::notAnApp, std::move(path), {}}; }
    static InstallError badBundleID(std::string bundleID) { return {Kind::badBundleID, std::move(bundleID), {}}; }
    static InstallError bundleIDMismatch(std::string expected, std::optional<std::string> found)
    {
        return {Kind::bundleIDMismatch, std::move(expected), std::move(found)};
    }
    static InstallError badPreferences(std::string detail) { return {Kind::badPreferences, std::move(detail), {}}; }

    Kind kind() const { return kind_; }
    // The path, identifier or detail; for bundleIDMismatch the expected identifier.
    const std::string& payload() const { return payload_; }
    // bundleIDMismatch: the identifier found, if any.
    const std::optional<std::string>& found() const { return found_; }
    bool operator==(const InstallError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && found_ == other.found_;
    }

private:
    InstallError(Kind kind, std::string payload, std::optional<std::string> found);
    Kind kind_;
    std::string payload_;
    std::optional<std::string> found_;
};

} // namespace amb
