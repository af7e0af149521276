/*
 * Builds one PersistedState with every field set away from its default, for round-trip and
 * encoding tests. The values include non-ASCII paths and names, an emoji, a name with quotes that
 * need escaping, and distinct whole-second instants, so two swapped dates or a lost field shows up
 * as an inequality.
 */
#include "StateSamples.h"

namespace amb::test {

PersistedState fullState()
{
    PersistedState state;
    state.onboardingDone = true;
    state.acceptedPersonalUseTerms = true;
    // Positional aggregate initialisation, so these values follow AmbrelSettings' member order;
    // reordering its members changes which field gets which value. The custom name is keyed by a
    // path that is also in the shared-folder list.
    state.settings = AmbrelSettings{8, 12, 30, true, true, VideoCodec::rawBGRA, false,
                                    std::vector<std::string>{"/home/a/Documents", "/srv/Общий"},
                                    std::map<std::string, std::string>{{"/srv/Общий", "Общий 😀"}}};
    // The second name holds quotes, so a save that failed to escape them would not load back
    // equal.
    state.migrated = {
        MigratedApp{"com.example.one", "One", "/Applications/One.app", "/Applications/One.app",
                    "/home/a/Applications/Ambrel/One.app", instant(1790000000)},
        MigratedApp{"com.example.two", "Zwei \"2\"", "/Applications/Zwei.app", "/Applications/Zwei.app",
                    "/home/a/Applications/Ambrel/Zwei.app", instant(1790000123)},
    };
    // Consecutive instants, one per field, so exchanging any two fields breaks equality.
    state.guestSetup.firstBootAt = instant(1790000200);
    state.guestSetup.guestToolsOfferedAt = instant(1790000201);
    state.guestSetup.agentFirstHelloAt = instant(1790000202);
    state.guestSetup.completedAt = instant(1790000203);
    BetaRecord& beta = state.beta;
    beta.noticeAcknowledgedAt = instant(1790000300);
    beta.noticeVersion = "2026-10-05";
    beta.leftBetaAt = instant(1790000301);
    beta.diagnosticsUnavailableFor = "not_available";
    beta.onboardingDoneAt = instant(1790000302);
    beta.serverDeletePending = false;
    // Three different answer values with distinct times, spread over the global and per-app
    // checklists.
    beta.checklist.global = {{"install", BetaAnswer{BetaAnswer::Value::works, instant(1790000400)}}};
    beta.checklist.apps = {{"com.example.one",
                            {{"open", BetaAnswer{BetaAnswer::Value::problem, instant(1790000401)}},
                             {"print", BetaAnswer{BetaAnswer::Value::notNeeded, instant(1790000402)}}}}};
    beta.checklist.opened = {"com.example.one", "com.example.two"};
    beta.checklist.resumed = {"com.example.two"};
    beta.checklist.useSeconds = {{"com.example.one", 3600}};
    beta.checklist.reportedVerdicts = {{"com.example.one", "fail"}};
    return state;
}

} // namespace amb::test
