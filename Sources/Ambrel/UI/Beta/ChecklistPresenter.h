#pragma once

#include "AmbCore/Model/MigratedApp.h"
#include "Ambrel/App/ReportPreset.h"
#include "Ambrel/Beta/BetaChecklist.h"
#include "Ambrel/UI/Theme/StatusChipKind.h"

#include <QColor>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the beta checklist screen shows, as pure functions of the checklist, the facts and the record.
namespace amb::ChecklistPresenter {

struct StepText {
    std::string title;
    std::string how;
    bool operator==(const StepText&) const = default;
};
// Localized; an unknown id is its own title with no how text.
StepText text(std::string_view id);

struct StatusIcon {
    std::string symbol;
    QColor colour;
    // Spoken, never drawn.
    std::string label;
    bool operator==(const StatusIcon&) const = default;
};
StatusIcon statusIcon(const BetaChecklist::Status& status);

struct Chip {
    std::string text;
    StatusChipKind kind = StatusChipKind::untested;
    bool dot = false;
    bool operator==(const Chip&) const = default;
};
Chip verdictChip(BetaChecklist::Verdict verdict);
Chip diagnosticsChip(bool on);

// The controls at a row's end: the answer buttons, "Change", or nothing.
struct RowControls {
    enum class Kind { answers, change, none };
    Kind kind = Kind::none;
    // "Not needed" among the answer buttons.
    bool notNeeded = false;
    bool operator==(const RowControls&) const = default;
};

struct Row {
    std::string id;
    StepText text;
    StatusIcon icon;
    // "Ambrel recorded this — does it look right to you?" under the how text.
    bool askConfirmation = false;
    RowControls controls;
    bool operator==(const Row&) const = default;
};
Row row(const BetaChecklist::Step& step, const std::optional<std::string>& app, const BetaChecklist::Facts& facts,
        const BetaChecklistRecord& record);

// The picked app while it is still kept, else the first kept app, else none.
std::optional<std::string> currentApp(const std::vector<MigratedApp>& kept, const std::optional<std::string>& selected);

// The sheet's request after a step was answered as a problem: "<app> — <title>: " or "<title>: ".
ReportPreset problemPreset(const BetaChecklist::Step& step, const std::optional<std::string>& app,
                           const std::vector<MigratedApp>& kept);

struct ProgressLine {
    // The bar: `value` of `maximum`; a total of 0 draws an empty bar.
    double value = 0;
    double maximum = 1;
    std::string text;
    bool operator==(const ProgressLine&) const = default;
};
ProgressLine progress(BetaChecklist::Progress progress);

} // namespace amb::ChecklistPresenter
