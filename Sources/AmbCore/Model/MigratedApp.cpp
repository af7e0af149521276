/*
 * Converts a kept app to and from JSON. Any missing or mistyped key fails the read, which
 * PersistedState's reader turns into dropping just this entry through Lossy.
 */
#include "AmbCore/Model/MigratedApp.h"

namespace amb {

nlohmann::json writeJson(const MigratedApp& app)
{
    return JsonObjectOut()
        .set("bundleID", app.bundleID)
        .set("name", app.name)
        .set("originalPath", app.originalPath)
        .set("guestPath", app.guestPath)
        .set("shimPath", app.shimPath)
        .set("migratedAt", app.migratedAt)
        .take();
}

void readJson(const JsonIn& in, MigratedApp& app)
{
    // Fields are set in order, so a failure part way through leaves the earlier ones already
    // replaced.
    app.bundleID = in.required<std::string>("bundleID");
    app.name = in.required<std::string>("name");
    app.originalPath = in.required<std::string>("originalPath");
    app.guestPath = in.required<std::string>("guestPath");
    app.shimPath = in.required<std::string>("shimPath");
    app.migratedAt = in.required<Timestamp>("migratedAt");
}

} // namespace amb
