/*
 * Converts the guest tools' provision report to and from JSON. Schema and the four flags are
 * required; the install time, the tools version and both user names are optional.
 */
#include "AmbCore/Model/ProvisionReport.h"

namespace amb {

nlohmann::json writeJson(const ProvisionReport& report)
{
    return JsonObjectOut()
        .set("schema", report.schema)
        .set("installedAt", report.installedAt)
        .set("toolsVersion", report.toolsVersion)
        .set("rosetta", report.rosetta)
        .set("autoUpdatesOff", report.autoUpdatesOff)
        .set("sleepOff", report.sleepOff)
        .set("fileVault", report.fileVault)
        .set("autoLoginUser", report.autoLoginUser)
        .set("consoleUser", report.consoleUser)
        .take();
}

void readJson(const JsonIn& in, ProvisionReport& report)
{
    // Read strictly: a missing required key or a wrong type fails the whole report.
    report.schema = in.required<std::int64_t>("schema");
    // The install time is kept as plain text and not parsed as a Timestamp.
    report.installedAt = in.optional<std::string>("installedAt");
    report.toolsVersion = in.optional<std::string>("toolsVersion");
    report.rosetta = in.required<bool>("rosetta");
    report.autoUpdatesOff = in.required<bool>("autoUpdatesOff");
    report.sleepOff = in.required<bool>("sleepOff");
    report.fileVault = in.required<bool>("fileVault");
    report.autoLoginUser = in.optional<std::string>("autoLoginUser");
    report.consoleUser = in.optional<std::string>("consoleUser");
}

} // namespace amb
