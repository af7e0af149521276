#pragma once

#include "AmbCore/Json/IsoDate.h"

#include <memory>
#include <string_view>

namespace amb {

class DefaultsStore;

// The pace of diagnostics batches, kept in the user defaults so that it holds across restarts: at least 60
// seconds after the last counted attempt and fewer than 48 attempts on the current day (UTC). A missing or
// unreadable key reads as 0.
class DiagnosticsPace {
public:
    static constexpr std::string_view lastBatchKey = "amb-diag-last-batch";
    static constexpr std::string_view dayKey = "amb-diag-day";
    static constexpr std::string_view dayCountKey = "amb-diag-day-count";

    explicit DiagnosticsPace(std::shared_ptr<DefaultsStore> defaults) : defaults_(std::move(defaults)) {}

    bool allows(Timestamp now) const;
    // Counts one attempt, before its request is made, so that failed attempts use up pace as well.
    void count(Timestamp now) const;

private:
    double number(std::string_view key) const;

    std::shared_ptr<DefaultsStore> defaults_;
};

} // namespace amb
