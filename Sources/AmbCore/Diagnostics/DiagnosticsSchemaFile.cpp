/*
 * Builds the table of named schema definitions that every diagnostics document is checked against.
 * "diagnosticsBatch" and "report" are the top-level documents, and both reach the three event
 * kinds through the shared "events" array. Entries point at each other by name with N::ref, so
 * shared parts such as "at", "code" and "durationS" are written once. The table is built on the
 * first call to defs and kept for the life of the program. The validator checks documents against
 * it, and the ranges the sanitizer clamps to are read from it.
 */
#include "AmbCore/Diagnostics/DiagnosticsSchemaFile.h"

#include "AmbCore/Diagnostics/DiagnosticsSchema.h"

namespace amb::DiagnosticsSchemaFile {
namespace {

using N = SchemaNode;

// Each N::ref only names an entry; the name is looked up in the Defs handed to validate, so
// entries may be added in any order.
SchemaNode::Defs build()
{
    SchemaNode::Defs d;
    // Compared by the validator against a `now` in whole seconds since 1970; its rule narrows this
    // further to a window around the current time.
    d.emplace("at", N::integer(0, 4'102'444'800));
    // A lower-case letter followed by up to 39 lower-case letters, digits, underscores and dots,
    // so 1 to 40 characters; shared by session error lists and setup failures.
    d.emplace("code", N::string("^[a-z][a-z0-9_.]{0,39}$"));
    d.emplace("durationS", N::integer(0, 2'592'000));
    // Between 1 and maxEvents (200) events, each of one of the three kinds; their constant "type"
    // fields keep the alternatives apart.
    d.emplace("events",
              N::array(N::oneOf({N::ref("appEvent"), N::ref("sessionEvent"), N::ref("setupEvent")}), 1,
                       DiagnosticsSchema::maxEvents));
    // Starts with a letter or digit and is 1 to 40 characters in all.
    d.emplace("versionString", N::string("^[A-Za-z0-9][A-Za-z0-9 .()+_-]{0,39}$"));

    // Both parts are required; the build is three dot-separated numbers of 4, 1–2 and 1–4 digits,
    // such as 1234.5.6.
    d.emplace("app", N::object({{"build", N::string("^[0-9]{4}\\.[0-9]{1,2}\\.[0-9]{1,4}$")},
                                {"version", N::ref("versionString")}},
                               {"build", "version"}));

    // Kept as a local because only appEvent uses it: type and hash are required, and the hash is
    // exactly 64 lower-case hex digits.
    const SchemaNode crash = N::object({{"hash", N::string("^[0-9a-f]{64}$")},
                                        {"signal", N::string("^SIG[A-Z]{2,8}$")},
                                        {"type", N::string("^[A-Z][A-Z0-9_]{1,39}$")}},
                                       {"hash", "type"});
    // The bundle ID has 2 to 7 dot-separated labels of up to 63 characters each and at most 155
    // characters in all; only at, bundleId, outcome and type are required.
    d.emplace("appEvent",
              N::object({{"arch", N::oneOfStrings({"x86_64", "x86_64h", "universal", "arm64"})},
                         {"at", N::ref("at")},
                         {"bundleId",
                          N::string("^[A-Za-z0-9][A-Za-z0-9-]{0,62}(\\.[A-Za-z0-9][A-Za-z0-9-]{0,62}){1,6}$", std::nullopt, 155)},
                         {"crash", crash},
                         {"outcome", N::oneOfStrings({"launches", "windows_draw", "input_works", "input_fails", "crash",
                                                      "opengl_fail", "needs_activation", "no_launch", "works_overall",
                                                      "broken_overall"})},
                         {"ttfwMs", N::integer(0, 600'000)},
                         {"type", N::constant(std::string("app"))},
                         {"version", N::ref("versionString")}},
                        {"at", "bundleId", "outcome", "type"}));

    // The batch ID is 22 characters of letters, digits, '_' and '-'. Consent must carry
    // diagnostics set to true and a date-shaped notice version. Schema is the literal 1, the value
    // of DiagnosticsSchema::version.
    d.emplace("diagnosticsBatch",
              N::object({{"app", N::ref("app")},
                         {"batch", N::string("^[A-Za-z0-9_-]{22}$")},
                         {"consent", N::object({{"diagnostics", N::constant(true)},
                                                {"version", N::string("^[0-9]{4}-[0-9]{2}-[0-9]{2}$")}},
                                               {"diagnostics", "version"})},
                         {"events", N::ref("events")},
                         {"schema", N::constant(std::int64_t{1})}},
                        {"app", "batch", "consent", "events", "schema"}));

    // The OS version is two digits not starting with 0, a dot, and one or two more numbers, such
    // as 14.5 or 14.5.1; the build is optional.
    d.emplace("os", N::object({{"build", N::string("^[0-9]{2}[A-Z][0-9]{1,6}[a-z]?$")},
                               {"os", N::string("^[1-9][0-9]\\.[0-9]{1,2}(\\.[0-9]{1,2})?$")}},
                              {"os"}));

    // The ID has the shape of a version-4 UUID. The schema lets the text run to 20000 characters;
    // the validator then limits the cleaned text to 1–5000 scalars.
    d.emplace("report",
              N::object({{"app", N::ref("app")},
                         {"category", N::oneOfStrings({"crash", "app", "setup", "performance", "other"})},
                         {"diagnostics", N::ref("reportDiagnostics")},
                         {"id", N::string("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$")},
                         {"text", N::string(std::nullopt, 1, 20'000)}},
                        {"app", "category", "text"}));

    d.emplace("reportDiagnostics",
              N::object({{"events", N::ref("events")}, {"schema", N::constant(std::int64_t{1})}}, {"events", "schema"}));

    // All three fields are required, unlike most event fields; the chip reads like "Apple M2 Pro
    // (Virtual)" and the model like "MacBookPro18,3".
    const SchemaNode mac =
        N::object({{"chip", N::string("^Apple [AM][0-9]{1,2}( Pro| Max| Ultra)?( \\(Virtual\\))?$")},
                   {"model", N::string("^(Mac|MacBook|MacBookAir|MacBookPro|iMac|Macmini|MacStudio|MacPro|VirtualMac)[0-9]{1,3},[0-9]{1,3}$")},
                   {"ramGB", N::integer(4, 2048)}},
                  {"chip", "model", "ramGB"});
    // The stream object requires none of its fields, so an empty one would pass; the rule that ok
    // does not exceed attempts is checked by the validator's rule, not here.
    d.emplace("sessionEvent",
              N::object({{"agentProto", N::integer(0, 1000)},
                         {"at", N::ref("at")},
                         {"durationS", N::ref("durationS")},
                         {"errors", N::array(N::ref("code"), std::nullopt, 20)},
                         {"guest", N::ref("os")},
                         {"guestMemoryMB", N::integer(0, 1'048'576)},
                         {"host", N::ref("os")},
                         {"mac", mac},
                         {"sleepWake", N::object({{"attempts", N::integer(0, 10'000)}, {"ok", N::integer(0, 10'000)}},
                                                 {"attempts", "ok"})},
                         {"stream", N::object({{"fpsMedian", N::number(0.0, 240.0)},
                                               {"fpsMin", N::number(0.0, 240.0)},
                                               {"latencyP50Ms", N::integer(0, 60'000)},
                                               {"latencyP95Ms", N::integer(0, 60'000)}},
                                              {})},
                         {"type", N::constant(std::string("session"))}},
                        {"at", "host", "mac", "type"}));

    // A failure reuses the shared code pattern.
    d.emplace("setupEvent",
              N::object({{"at", N::ref("at")},
                         {"durationS", N::ref("durationS")},
                         {"failure", N::ref("code")},
                         {"status", N::oneOfStrings({"ok", "fail", "skipped"})},
                         {"step", N::oneOfStrings({"download", "install", "first_boot", "guest_tools", "rosetta", "agent",
                                                   "permissions", "ready"})},
                         {"type", N::constant(std::string("setup"))}},
                        {"at", "status", "step", "type"}));
    return d;
}

} // namespace

const SchemaNode::Defs& defs()
{
    // A function-local static is built once on first use, with thread-safe initialisation, and
    // lives until the program ends, so the returned reference stays valid.
    static const SchemaNode::Defs definitions = build();
    return definitions;
}

} // namespace amb::DiagnosticsSchemaFile
