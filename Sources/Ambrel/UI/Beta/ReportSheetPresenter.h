#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "Ambrel/Beta/BetaModel.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the report-problem sheet shows, as pure functions of its state.
namespace amb::ReportSheetPresenter {

// The longest text the sheet holds, in Unicode scalars.
inline constexpr std::size_t maxText = ProblemReport::maxText;

struct State {
    std::optional<BetaModel::ReportResult> result;
    bool sending = false;
    std::string text;
    std::int64_t pendingReports = 0;
};

struct Look {
    std::optional<std::string> message;
    QColor messageColour;
    std::string closeLabel;
    bool emailShown = false;
    bool sendShown = true;
    bool sendEnabled = false;
    std::optional<std::string> waitingLine;
    bool operator==(const Look&) const = default;
};
Look present(const State& state);

// The thank-you, offline or failure text; nothing for `needsEmail`.
std::optional<std::string> message(const BetaModel::ReportResult& result);
// At least three user-perceived characters once white space is trimmed from both ends.
bool sendable(std::string_view text);
// The text cut to `maxText` scalars when it is longer; nothing when it fits.
std::optional<std::string> clipped(std::string_view text);
// "<scalars>/5000".
std::string counter(std::string_view text);
std::string includeLabel(std::size_t events);
// The events as indented JSON with sorted keys; empty when they cannot be encoded.
std::string pretty(const std::vector<DiagnosticEvent>& events);

} // namespace amb::ReportSheetPresenter
