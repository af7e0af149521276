#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// Why a guest backend could not start the guest. `description()` is the user-facing (localized) text.
class BackendError : public Error {
public:
    enum class Kind { unsupportedHost, agentMissing, failed, notInstalled };

    static BackendError unsupportedHost(std::string text) { return {Kind::unsupportedHost, std::move(text)}; }
    static BackendError agentMissing(std::string path) { return {Kind::agentMissing, std::move(path)}; }
    static BackendError failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static BackendError notInstalled() { return {Kind::notInstalled, {}}; }

    Kind kind() const { return kind_; }
    // The case's payload: the text, or the agent's path for agentMissing.
    const std::string& payload() const { return payload_; }

    // Where the agentMissing text sends the user for a fresh download.
    static constexpr const char* makerWebsite = "https://ambrel.invalid";

private:
    BackendError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) { setText(describe()); }
    // Localized in the language chosen when the error is made.
    std::string describe() const;
    Kind kind_;
    std::string payload_;
};

} // namespace amb
