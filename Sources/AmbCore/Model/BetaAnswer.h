#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <array>
#include <optional>
#include <string_view>

namespace amb {

// A tester's answer to one beta checklist step.
struct BetaAnswer {
    enum class Value { works, problem, skipped, notNeeded };
    static constexpr std::array<Value, 4> allValues = {Value::works, Value::problem, Value::skipped, Value::notNeeded};
    static std::string_view rawValue(Value value);
    // Exact, case-sensitive.
    static std::optional<Value> valueFromRaw(std::string_view raw);

    Value value = Value::works;
    Timestamp at;

    bool operator==(const BetaAnswer&) const = default;
};

// Both keys always. Reading is strict: both keys, one of the four raw values, a readable time.
nlohmann::json writeJson(const BetaAnswer& answer);
void readJson(const JsonIn& in, BetaAnswer& answer);

} // namespace amb
