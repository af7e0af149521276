#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// Why an app cannot be kept. The text is localized when the error is made and kept from then on.
class MigrationError : public Error {
public:
    enum class Kind { notIntelOnly, noBundleID, unsafe };

    static MigrationError notIntelOnly(std::string appName) { return {Kind::notIntelOnly, std::move(appName)}; }
    static MigrationError noBundleID(std::string appName) { return {Kind::noBundleID, std::move(appName)}; }
    // `reason` is "invalid bundle identifier <id>" or "staging folder <path>".
    static MigrationError unsafe(std::string reason) { return {Kind::unsafe, std::move(reason)}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string description() const override { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const MigrationError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    MigrationError(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
    std::string text_;
};

} // namespace amb
