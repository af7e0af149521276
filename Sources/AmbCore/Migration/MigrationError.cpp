/*
 * Builds a `MigrationError`'s localized message once, at construction, from its kind and payload.
 */
#include "AmbCore/Migration/MigrationError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

std::string textFor(MigrationError::Kind kind, const std::string& payload)
{
    switch (kind) {
    case MigrationError::Kind::notIntelOnly:
        return L("{} isn’t an Intel-only app, so it doesn’t need Ambrel.", payload);
    case MigrationError::Kind::noBundleID:
        return L("{} has no bundle identifier, so Ambrel can’t keep it.", payload);
    case MigrationError::Kind::unsafe:
        // The unsafe kind falls to the generic refusal text after the switch, with its reason as
        // the payload.
        break;
    }
    return L("Ambrel refused to copy this app ({}).", payload);
}

} // namespace

// text_ is declared after kind_ and payload_, so both are set before textFor reads them.
MigrationError::MigrationError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), text_(textFor(kind_, payload_))
{
}

} // namespace amb
