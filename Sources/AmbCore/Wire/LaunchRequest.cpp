/*
 * Converts launch requests and launch results to and from JSON objects, using the field names as
 * keys.
 */
#include "AmbCore/Wire/LaunchRequest.h"

namespace amb {

nlohmann::json writeJson(const LaunchRequest& request)
{
    return JsonObjectOut()
        .set("bundleID", request.bundleID)
        .set("path", request.path)
        .set("openFiles", request.openFiles)
        .take();
}

void readJson(const JsonIn& in, LaunchRequest& request)
{
    // Neither identifier is required here, so a request naming neither still decodes; openFiles
    // must be present.
    request.bundleID = in.optional<std::string>("bundleID");
    request.path = in.optional<std::string>("path");
    request.openFiles = in.required<std::vector<std::string>>("openFiles");
}

nlohmann::json writeJson(const LaunchResult& result)
{
    return JsonObjectOut().set("bundleID", result.bundleID).set("pid", result.pid).take();
}

void readJson(const JsonIn& in, LaunchResult& result)
{
    // A result needs both fields; pid is read as a 32-bit signed integer.
    result.bundleID = in.required<std::string>("bundleID");
    result.pid = in.required<std::int32_t>("pid");
}

} // namespace amb
