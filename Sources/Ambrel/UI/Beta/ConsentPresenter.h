#pragma once

#include "AmbCore/Json/IsoDate.h"
#include "Ambrel/Beta/BetaModel.h"

#include <cstdint>
#include <optional>
#include <string>

// What the diagnostics consent section and the preview sheet show, as pure functions of the beta model's state.
namespace amb::ConsentPresenter {

struct Inputs {
    bool on = false;
    // The tester is on the beta channel and has not left it.
    bool taking = false;
    // The server said diagnostics are not available for this installation.
    bool refused = false;
    std::int64_t events = 0;
    std::int64_t reports = 0;
    std::optional<Timestamp> lastSent;
};
Inputs inputs(const BetaModel& beta);

struct Look {
    std::string headline;
    bool perAppCaption = false;
    bool deleteShown = false;
    bool leaveShown = false;
    std::optional<std::string> statusLine;
    bool operator==(const Look&) const = default;
};
Look present(const Inputs& inputs);

// "<n> items waiting", then " · last sent <date>" once a batch went out in this run.
std::string statusLine(std::int64_t events, const std::optional<Timestamp>& lastSent);

struct PreviewLook {
    std::string text;
    std::optional<std::string> sizeLine;
    bool copyEnabled = false;
    bool operator==(const PreviewLook&) const = default;
};
PreviewLook preview(const std::optional<BetaModel::Preview>& preview);

} // namespace amb::ConsentPresenter
