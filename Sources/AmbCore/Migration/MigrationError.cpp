#include "AmbCore/Migration/MigrationError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {

MigrationError::MigrationError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload))
{
    switch (kind_) {
    case Kind::notIntelOnly:
        text_ = L("{} isn’t an Intel-only app, so it doesn’t need Ambrel.", payload_);
        break;
    case Kind::noBundleID:
        text_ = L("{} has no bundle identifier, so Ambrel can’t keep it.", payload_);
        break;
    case Kind::unsafe:
        text_ = L("Ambrel refused to copy this app ({}).", payload_);
        break;
    }
}

} // namespace amb
