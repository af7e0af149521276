/*
 * Converts an install request to and from a JSON object, one key per field, with the same key
 * names.
 */
#include "AmbCore/Wire/InstallRequest.h"

namespace amb {

nlohmann::json writeJson(const InstallRequest& request)
{
    return JsonObjectOut()
        .set("sharedAppPath", request.sharedAppPath)
        .set("bundleID", request.bundleID)
        .set("sharedPrefsPath", request.sharedPrefsPath)
        .set("sharedSupportPath", request.sharedSupportPath)
        .take();
}

void readJson(const JsonIn& in, InstallRequest& request)
{
    // sharedAppPath and bundleID must be present; the prefs and support paths may be absent and
    // then stay empty optionals.
    request.sharedAppPath = in.required<std::string>("sharedAppPath");
    request.bundleID = in.required<std::string>("bundleID");
    request.sharedPrefsPath = in.optional<std::string>("sharedPrefsPath");
    request.sharedSupportPath = in.optional<std::string>("sharedSupportPath");
}

} // namespace amb
