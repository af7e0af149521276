#pragma once

#include "ModelFixture.h"

#include "Ambrel/App/DefaultsStore.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Beta/DiagnosticsService.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {

// The maker's server as a script: each path answers from its queue of scripted answers, then with its
// default (accepted). A held path blocks its next request on the worker until the test releases it.
class ScriptedService : public DiagnosticsService {
public:
    // Returns the report's reference, or throws the failure.
    using Answer = std::function<std::optional<std::string>()>;
    struct Call {
        std::string path;
        std::string body;
    };

    static Answer accepted(std::optional<std::string> reference = std::nullopt);
    static Answer status(int status, std::string code = {});
    static Answer network();
    static Answer badResponse();

    void script(const std::string& path, Answer answer);
    void hold(const std::string& path);
    // Blocks the test's event loop until a held request waits; false after a real minute.
    bool waitUntilHeld();
    void release();
    std::vector<Call> calls() const;
    std::size_t count(const std::string& path) const;

    void postBatch(const std::string& body) override { call("diagnostics", body); }
    std::optional<std::string> postReport(const std::string& body) override { return call("report", body); }
    void postDeletion() override { call("diagnostics/delete", "{}"); }

private:
    std::optional<std::string> call(const std::string& path, const std::string& body);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, std::deque<Answer>> script_;
    std::vector<Call> calls_;
    std::optional<std::string> heldPath_;
    bool waiting_ = false;
    bool release_ = false;
};

// A beta model on the beta channel over an application model on fakes, a defaults file and a queue folder of
// its own, the scripted server and the fixture's virtual clock set to the real time (the queue checks event
// times against the real clock).
struct BetaFixture : ModelFixture {
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BetaModel> beta;

    explicit BetaFixture(std::string channel = "beta", bool previewRun = false);
    std::filesystem::path queueFolder() const { return root.path() / "diagnostics"; }
    // A new beta model over the same folder, defaults and application model, as after a restart.
    std::shared_ptr<BetaModel> makeBeta(std::string channel = "beta");
    // Queues `n` launch events (diagnostics must be on).
    void queueLaunches(int n, const std::string& bundleID = "com.example.editor");
    std::int64_t seconds() const;
    // Runs one sending pass to its end.
    void flush();
    void advance(std::chrono::seconds span) { clock->advance(span); }
    // To 01:00 UTC of the next day, so that the minutes a test then moves on stay within one day.
    void toNextDay();
};

// A task started on the main thread's event loop, its end seen later.
struct Running {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    bool finish() const;
};
Running start(QCoro::Task<void> task);

inline const std::string batchPath = "diagnostics";
inline const std::string reportPath = "report";
inline const std::string deletePath = "diagnostics/delete";

} // namespace amb::test
