/*
 * Renders each observation case as one log line: the case name, then its fields as key=value,
 * through a visitor over the variant.
 */
#include "Ambrel/Session/Observation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace amb {

namespace {

// Concatenated with `+` in `slept`, where a bool cannot join a string directly.
std::string flag(bool value) { return value ? "true" : "false"; }

struct TextOf {
    std::string operator()(const Observation::launched& o) const { return "launched " + o.bundleID; }
    std::string operator()(const Observation::launchFailed& o) const
    {
        return fmt::format("launchFailed {} code={}", o.bundleID, o.code);
    }
    std::string operator()(const Observation::firstWindow& o) const
    {
        return fmt::format("firstWindow {} ms={}", o.bundleID, o.ms);
    }
    std::string operator()(const Observation::appUsed& o) const
    {
        return fmt::format("appUsed {} seconds={}", o.bundleID, o.seconds);
    }
    std::string operator()(const Observation::slept& o) const { return "slept ok=" + flag(o.ok); }
    std::string operator()(const Observation::resumed& o) const
    {
        // The app list is comma-joined with no spaces, e.g. "apps=[a,b]"; an empty list gives
        // "apps=[]".
        return fmt::format("resumed ok={} apps=[{}]", flag(o.ok), fmt::join(o.apps, ","));
    }
    std::string operator()(const Observation::sessionEnded& o) const
    {
        // A session with no known sleep result prints "sleptOK=none".
        return fmt::format("sessionEnded seconds={} windows={} sleptOK={}", o.seconds, o.windows,
                           o.sleptOK ? flag(*o.sleptOK) : "none");
    }
};

} // namespace

std::string Observation::text() const
{
    // Every case of `Case` needs an overload in `TextOf`, or this visit does not compile.
    return std::visit(TextOf {}, value);
}

} // namespace amb
