#pragma once

#include <optional>
#include <string>

namespace amb {

// What the main window's root decides from the model's state, apart from any widget.
namespace RootRules {

struct BetaNoticeFacts {
    std::optional<std::string> previewSheet;
    bool isPreview = false;
    bool needsOnboarding = false;
    bool acceptedTerms = false;
    bool dockOfferEmpty = true;
};

// Whether the beta notice is due; the first rule that applies wins.
bool showBetaOnboarding(const BetaNoticeFacts& facts);

// The window's sheets, in the order they take turns: one at a time.
enum class Sheet { dockOffer, report, betaOnboarding };

std::optional<Sheet> sheetUp(bool dockOffer, bool reportPreset, bool betaOnboarding);

// Decides which new last errors are announced: each change to another error, never the value the window
// starts with, never a change to none.
class ErrorAnnouncer {
public:
    explicit ErrorAnnouncer(std::optional<std::string> initial) : last_(std::move(initial)) {}
    // The error to announce for this published value, if any.
    std::optional<std::string> next(const std::optional<std::string>& error);

private:
    std::optional<std::string> last_;
};

} // namespace RootRules
} // namespace amb
