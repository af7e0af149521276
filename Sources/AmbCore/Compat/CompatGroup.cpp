/*
 * Maps each CompatGroup to a stable raw name and back, and to the localized title and subtitle
 * that the Find Apps screen shows for it. fromRaw is the inverse of rawValue: it tries each group
 * in display order until one matches.
 */
#include "AmbCore/Compat/CompatVerdict.h"

#include "AmbCore/Support/Localization.h"

namespace amb::CompatGroups {

std::string_view rawValue(CompatGroup group)
{
    switch (group) {
    case CompatGroup::needsAmbrel: return "needsAmbrel";
    case CompatGroup::updateInstead: return "updateInstead";
    case CompatGroup::wontRun: return "wontRun";
    case CompatGroup::alreadyFine: return "alreadyFine";
    case CompatGroup::other: return "other";
    }
    // Reached only for a value outside the enum, which is then named as other.
    return "other";
}

std::optional<CompatGroup> fromRaw(std::string_view raw)
{
    // The match is exact and case-sensitive, so "NeedsAmbrel" or an empty string gives nullopt.
    for (const CompatGroup group : all)
        if (rawValue(group) == raw)
            return group;
    return std::nullopt;
}

std::string title(CompatGroup group)
{
    switch (group) {
    case CompatGroup::needsAmbrel: return L("Needs Ambrel");
    case CompatGroup::updateInstead: return L("Update instead");
    case CompatGroup::wontRun: return L("Won’t run");
    case CompatGroup::alreadyFine: return L("Already fine on Apple silicon");
    case CompatGroup::other: return L("Not an app Ambrel can read");
    }
    // A value outside the enum gets an empty title, and likewise an empty subtitle below.
    return {};
}

std::string subtitle(CompatGroup group)
{
    switch (group) {
    case CompatGroup::needsAmbrel: return L("Intel-only apps that stop working without Rosetta.");
    case CompatGroup::updateInstead: return L("A version for Apple silicon exists — updating is better than keeping this one.");
    case CompatGroup::wontRun: return L("Ambrel can’t run these (they won’t work in the virtual Mac either).");
    case CompatGroup::alreadyFine: return L("These run natively; Ambrel isn’t needed.");
    case CompatGroup::other: return L("No readable app executable.");
    }
    return {};
}

} // namespace amb::CompatGroups
