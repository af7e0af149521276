#pragma once

#include "AmbCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace amb::DiagnosticsValidator {

// The one refusal of schema validation: where and why. Its text is "<field>: <reason>".
class Problem : public Error {
public:
    Problem(std::string field, std::string reason)
        : field_(std::move(field)), reason_(std::move(reason)), text_(field_ + ": " + reason_)
    {
    }

    const std::string& field() const { return field_; }
    const std::string& reason() const { return reason_; }
    std::string description() const override { return text_; }

    bool operator==(const Problem& other) const { return field_ == other.field_ && reason_ == other.reason_; }

private:
    std::string field_;
    std::string reason_;
    std::string text_;
};

// The readings of a JSON value that validation relies on. A null pointer is "no value" (the key is absent).

// The boolean, for JSON true and false only (never a number).
std::optional<bool> boolValue(const nlohmann::json* value);
bool isBool(const nlohmann::json* value);
// A finite number (not a boolean) that is whole and of magnitude below 9e15: 3.0 reads as 3, 1e16 as nothing.
std::optional<std::int64_t> intValue(const nlohmann::json* value);

} // namespace amb::DiagnosticsValidator
