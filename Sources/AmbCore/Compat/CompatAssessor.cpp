/*
 * Derives an app's compatibility verdict in a fixed order. A 32-bit-only app is judged unable to
 * run; otherwise a matching database entry decides; otherwise bundle traits give a heuristic
 * guess; with none of these, a default verdict is returned. `group` then sorts the app by its
 * architecture class, and only Intel-only apps look at the verdict's status.
 */
#include "AmbCore/Compat/CompatAssessor.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "AmbCore/Support/Localization.h"

namespace amb::CompatAssessor {
namespace {

using Status = CompatDatabase::Status;

// The longest note, counted in graphemes, that can double as the short reason.
constexpr std::size_t maxReasonLength = 26;

// Heuristic verdicts carry no vendor link or recipe.
CompatVerdict heuristic(Status status, std::string reason, std::string note, bool likely = false)
{
    return CompatVerdict{status, std::move(reason), std::move(note), likely, std::nullopt, std::nullopt,
                         CompatVerdict::Source::heuristic};
}

} // namespace

CompatVerdict verdict(const AppBundleInfo& app, const CompatDatabase& db)
{
    if (app.archClass == ArchClass::legacy32bit)
        return heuristic(Status::wontRun, L("32-bit only"),
                         L("32-bit apps haven’t run on macOS since 10.15 — also not in the virtual Mac."));

    if (const auto entry = db.entry(app.bundleID, app.version)) {
        std::optional<std::string> reason;
        // A note of at most 26 graphemes is also used as the short reason; a longer note stays
        // only as the full note and leaves the reason empty.
        if (entry->note && Graphemes::count(*entry->note) <= maxReasonLength)
            reason = entry->note;
        return CompatVerdict{entry->status, reason, entry->note, false, entry->vendorURL, entry->recipe,
                             CompatVerdict::Source::database};
    }

    const BundleTraits traits = app.traits.value_or(BundleTraits{});
    // Drivers outrank the graphics and App Store traits. Their names are joined with commas, so
    // two drivers A and B give "A, B".
    if (!traits.drivers.empty()) {
        std::string names;
        for (const auto& driver : traits.drivers)
            names += (names.empty() ? "" : ", ") + driver;
        return heuristic(Status::wontRun, L("drivers"),
                         L("Bundles {}. Drivers aren’t supported: the virtual Mac can’t drive this Mac’s hardware.", names));
    }
    if (traits.usesOpenGL || traits.usesOpenCL) {
        // OpenGL is named when both APIs are linked; of the heuristics, only this verdict is
        // marked likely.
        const char* api = traits.usesOpenGL ? "OpenGL" : "OpenCL";
        return heuristic(Status::limited, L("may not draw · {}", api),
                         L("Links {}, which the virtual Mac’s graphics don’t provide. It may start but some drawing may fail — try it.", api),
                         true);
    }
    if (traits.appStoreReceipt)
        return heuristic(Status::limited, L("App Store app"),
                         L("App Store app — you can’t sign in to the App Store inside the virtual Mac; apps that check their purchase may refuse to open."));
    // No signal from any source, so the verdict's defaults apply.
    return CompatVerdict{};
}

CompatGroup group(const AppBundleInfo& app, const CompatVerdict& verdict)
{
    switch (app.archClass) {
    case ArchClass::intelOnly:
        if (verdict.status == Status::wontRun)
            return CompatGroup::wontRun;
        if (verdict.status == Status::nativeAvailable)
            return CompatGroup::updateInstead;
        return CompatGroup::needsAmbrel;
    case ArchClass::universal:
    // Universal and Apple-silicon apps are fine whatever the verdict says.
    case ArchClass::appleSilicon: return CompatGroup::alreadyFine;
    case ArchClass::legacy32bit: return CompatGroup::wontRun;
    case ArchClass::unknown: return CompatGroup::other;
    }
    return CompatGroup::other;
}

bool preselect(CompatGroup group) { return group == CompatGroup::needsAmbrel; }

} // namespace amb::CompatAssessor
