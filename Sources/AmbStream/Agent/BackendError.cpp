/*
 * Builds a backend error's user-facing text from its kind. unsupportedHost and failed show their
 * payload as given. The other two kinds give localized sentences, one naming the agent's path and
 * the download site.
 */
#include "AmbStream/Agent/BackendError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {

std::string BackendError::describe() const
{
    switch (kind_) {
    case Kind::unsupportedHost:
    case Kind::failed:
        return payload_;
    case Kind::agentMissing:
        return L("Ambrel’s agent is missing ({}). Download Ambrel again from {}.", payload_, makerWebsite);
    case Kind::notInstalled:
        return L("The Ambrel virtual Mac isn’t set up yet. Open Virtual Mac in the sidebar.");
    }
    return payload_;
}

} // namespace amb
