#pragma once

#include "AmbCore/Model/BetaChecklistRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The tester's 19-step checklist and the rules that give each step its status, the verdict for one app and
// the overall progress. Pure: every function works on its arguments alone, on any thread.
namespace amb::BetaChecklist {

enum class Scope { setup, perApp };

struct Step {
    std::string_view id;
    Scope scope = Scope::setup;
    bool automatic = false;
    bool confirm = false;
    bool allowsNotNeeded = false;
    bool operator==(const Step&) const = default;
};

// What the system observed by itself; made afresh whenever it is asked for, never stored.
struct Facts {
    std::optional<bool> hostOK;
    bool restoreImageDownloaded = false;
    bool vmInstalled = false;
    bool agentSaidHello = false;
    bool setupCompleted = false;
    std::int64_t keptApps = 0;
    std::set<std::string> appsOpened;
    std::set<std::string> appsResumed;
    std::map<std::string, std::int64_t> appUseSeconds;
    bool operator==(const Facts&) const = default;
};

struct Status {
    struct answered {
        BetaAnswer::Value value;
        bool operator==(const answered&) const = default;
    };
    struct waiting {
        bool operator==(const waiting&) const = default;
    };
    struct recorded {
        bool operator==(const recorded&) const = default;
    };
    struct failed {
        bool operator==(const failed&) const = default;
    };
    std::variant<answered, waiting, recorded, failed> value;
    bool operator==(const Status&) const = default;
};

enum class Verdict { pass, fail, incomplete };
std::string_view rawValue(Verdict verdict);
std::optional<Verdict> verdictFromRaw(std::string_view raw);

struct Progress {
    int done = 0;
    int total = 0;
    bool operator==(const Progress&) const = default;
};

// The table, in its fixed order.
std::span<const Step> steps();
std::vector<Step> setupSteps();
std::vector<Step> appSteps();
// Exact id; nothing for an unknown one.
std::optional<Step> step(std::string_view id);

// `app` is empty for set-up steps; the scope is not checked against it.
std::optional<bool> autoStatus(const Step& step, const std::optional<std::string>& app, const Facts& facts);
Status status(const Step& step, const std::optional<std::string>& app, const Facts& facts,
              const BetaChecklistRecord& record);
bool needsAnswer(const Step& step, const std::optional<std::string>& app, const Facts& facts,
                 const BetaChecklistRecord& record);
Verdict verdict(const std::string& app, const Facts& facts, const BetaChecklistRecord& record);
Progress progress(const std::vector<std::string>& apps, const Facts& facts, const BetaChecklistRecord& record);

} // namespace amb::BetaChecklist
