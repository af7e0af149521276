/*
 * Converts a GuestApp to and from a JSON object. Every key is required except version and pid,
 * which are read as optional.
 */
#include "AmbCore/Wire/GuestApp.h"

namespace amb {

nlohmann::json writeJson(const GuestApp& app)
{
    return JsonObjectOut()
        .set("bundleID", app.bundleID)
        .set("name", app.name)
        .set("path", app.path)
        .set("version", app.version)
        .set("running", app.running)
        .set("pid", app.pid)
        .take();
}

void readJson(const JsonIn& in, GuestApp& app)
{
    app.bundleID = in.required<std::string>("bundleID");
    app.name = in.required<std::string>("name");
    app.path = in.required<std::string>("path");
    // version and pid may be missing; pid is read independently of running, so no link between the
    // two is checked here.
    app.version = in.optional<std::string>("version");
    app.running = in.required<bool>("running");
    app.pid = in.optional<std::int32_t>("pid");
}

} // namespace amb
