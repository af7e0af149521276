#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <string>

namespace amb {

// The payload of an error reply: a short lowerCamelCase code and an English message.
struct ErrorInfo {
    std::string code;
    std::string message;

    bool operator==(const ErrorInfo&) const = default;
};

nlohmann::json writeJson(const ErrorInfo& info);
void readJson(const JsonIn& in, ErrorInfo& info);

} // namespace amb
