/*
 * Turns a compatibility verdict into the chip shown for a scanned app. The help text comes from
 * the note and the vendor link, and the text, kind and symbol come from the status, unless the app
 * is already kept, which overrides the status.
 */
#include "Ambrel/UI/Presentation/CompatChip.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

std::optional<std::string> tooltipOf(const CompatVerdict& verdict)
{
    // The note comes first, then the link on its own line; with neither, there is no tooltip at
    // all rather than an empty one.
    std::string text = verdict.note.value_or("");
    if (verdict.vendorURL) {
        if (verdict.note)
            text += '\n';
        text += L("Get it: {}", *verdict.vendorURL);
    }
    if (!verdict.note && !verdict.vendorURL)
        return std::nullopt;
    return text;
}

} // namespace

CompatChip CompatChip::make(const CompatVerdict& verdict, bool kept)
{
    using Status = CompatDatabase::Status;
    // The reason is appended as stored, after the localized text; an empty one still gives the separator.
    const std::string reason = verdict.reason ? " · " + *verdict.reason : std::string();
    CompatChip chip;
    // The tooltip is set before the kept check, so kept apps still show the verdict's note and
    // link.
    chip.tooltip = tooltipOf(verdict);
    if (kept) {
        chip.text = L("Kept · in My Apps");
        chip.kind = StatusChipKind::works;
        chip.systemImage = "checkmark";
        return chip;
    }
    switch (verdict.status) {
    case Status::works:
        chip.text = L("Tested · works");
        chip.kind = StatusChipKind::works;
        chip.systemImage = "checkmark";
        break;
    case Status::limited:
        chip.text = L("Limited") + reason;
        chip.kind = StatusChipKind::limited;
        // Only works, kept and native-version chips carry a symbol.
        break;
    case Status::wontRun:
        chip.text = (verdict.likely ? L("Likely won’t run") : L("Won’t run")) + reason;
        chip.kind = StatusChipKind::wontRun;
        break;
    case Status::untested:
        chip.text = L("Not tested yet");
        chip.kind = StatusChipKind::untested;
        break;
    case Status::nativeAvailable:
        chip.text = L("Native version available");
        chip.kind = StatusChipKind::works;
        chip.systemImage = "arrow.down.circle";
        break;
    }
    return chip;
}

} // namespace amb
