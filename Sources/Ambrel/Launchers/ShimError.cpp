/*
 * Builds a launcher error's localized text once, from its kind and payload, so description() and
 * what() both return the stored string.
 */
#include "Ambrel/Launchers/ShimError.h"

#include "AmbCore/Compat/MakerSite.h"
#include "AmbCore/Scanner/Utf8.h"
#include "AmbCore/Support/Localization.h"

namespace amb {

// Only signing output goes through Utf8::repaired; a missing path is kept exactly as given.
ShimError::ShimError(Kind kind, std::string payload)
    : kind_(kind), payload_(kind == Kind::signFailed ? Utf8::repaired(payload) : std::move(payload))
{
    if (kind_ == Kind::missingShimExecutable)
        text_ = L("Ambrel’s launcher program is missing ({}). Download Ambrel again from {}.", payload_,
                  MakerSite::webAddress);
    else
        text_ = L("The launcher couldn’t be signed ({}).", payload_);
}

} // namespace amb
