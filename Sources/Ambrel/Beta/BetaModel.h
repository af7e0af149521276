#pragma once

#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"
#include "AmbCore/Diagnostics/DiagnosticsQueue.h"
#include "AmbCore/Diagnostics/ProblemReport.h"
#include "AmbCore/Model/BetaRecord.h"
#include "AmbCore/Support/Error.h"
#include "Ambrel/App/Published.h"
#include "Ambrel/Beta/BetaChecklist.h"
#include "Ambrel/Beta/DiagnosticsPace.h"
#include "Ambrel/Beta/DiagnosticsService.h"
#include "Ambrel/Beta/HostInfo.h"
#include "Ambrel/Session/Observation.h"
#include "Ambrel/Session/SessionClock.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

class AppModel;
class DefaultsStore;

// The beta program's one object: the channel, the tester's consent (the `beta` record of the persisted
// state), the diagnostics queue, the checklist records and answers, the paced sending of batches, problem
// reports and leaving the beta. Main thread only; its tasks suspend only while a request is outstanding, and
// keep the model alive until they end. Made with `std::make_shared`.
class BetaModel : public std::enable_shared_from_this<BetaModel> {
public:
    struct ReportResult {
        enum class Kind { sent, queued, failed, needsEmail };
        Kind kind = Kind::failed;
        std::optional<std::string> reference;
        bool operator==(const ReportResult&) const = default;
    };

    // Leaving the beta is done here, but the server has not confirmed its deletion: `reason` is "network" or
    // the server's error code. Carries no text for people; the leave sheet words it.
    class LeaveError : public Error {
    public:
        explicit LeaveError(std::string reason) : reason_(std::move(reason)) { setText("serverPending"); }
        const std::string& reason() const { return reason_; }

    private:
        std::string reason_;
    };

    struct Preview {
        std::string pretty;
        std::int64_t bytes = 0;
        std::int64_t events = 0;
    };

    struct SleepWake {
        std::int64_t attempts = 0;
        std::int64_t ok = 0;
        bool operator==(const SleepWake&) const = default;
    };

    // The channel this program was built for: "beta" or "release".
    static std::string_view builtChannel();
    static constexpr std::int64_t reportLimit = 64'512;
    static constexpr std::size_t reportEvents = 30;

    // `personal` replaces the values of this process's environment (tests).
    BetaModel(std::filesystem::path folder, std::shared_ptr<DefaultsStore> defaults,
              std::shared_ptr<DiagnosticsService> service, std::shared_ptr<SessionClock> clock,
              std::string channel = std::string(builtChannel()),
              std::optional<std::vector<std::string>> personal = std::nullopt);
    BetaModel(const BetaModel&) = delete;
    BetaModel& operator=(const BetaModel&) = delete;

    std::weak_ptr<AppModel> app;
    DiagnosticsQueue queue;
    Published<std::optional<Timestamp>> lastSent;
    Published<std::int64_t> pendingEvents {0};
    Published<std::int64_t> pendingReports {0};
    HostInfo hostInfo;

    bool flushing() const { return flushing_; }
    std::uint64_t generation() const { return generation_; }
    SleepWake sleepWake() const { return sleepWake_; }

    const std::string& channel() const { return channel_; }
    bool isBeta() const { return channel_ == "beta"; }
    bool diagnosticsOn() const;
    bool needsOnboarding() const;
    BetaRecord stored() const;
    void setStored(const BetaRecord& record);
    BetaChecklist::Facts facts() const;

    // Consent and the rules.
    void acknowledgeNotice();
    void enforceBetaRules();
    void refreshCounts();

    // Observations and checklist answers.
    void observe(const Observation& observation);
    void answer(const BetaChecklist::Step& step, const std::optional<std::string>& app, BetaAnswer::Value value);
    void clearAnswer(const BetaChecklist::Step& step, const std::optional<std::string>& app);

    // Sending (a pass at launch and every 24 hours).
    QCoro::Task<void> flush();
    std::optional<Preview> preview() const;
    static bool isPermanent(const std::exception_ptr& error);

    // Problem reports.
    std::vector<DiagnosticEvent> reportDiagnostics() const;
    ProblemReport makeReport(ReportTopic topic, std::string_view text, bool includeDiagnostics) const;
    static void fit(ProblemReport& report, std::int64_t limit);
    std::optional<ProblemReport> sendable(const ProblemReport& report) const;
    QCoro::Task<ReportResult> send(ProblemReport report);
    QCoro::Task<void> flushReports();
    // A mailto link with the same topic and text, for testers who prefer mail.
    static std::optional<std::string> mailURL(ReportTopic topic, std::string_view text,
                                              const DiagnosticsBatch::AppPart& app);

    // Leaving.
    QCoro::Task<void> leaveBeta();
    QCoro::Task<std::optional<std::string>> deleteOnServer();
    void deleteUnsentReports();

private:
    std::int64_t nowSeconds() const;
    std::vector<std::string> personalValues() const;
    void makeEvent(DiagnosticEvent::Payload payload);
    AppOutcome outcome(const std::string& bundleID, AppOutcome::Outcome kind,
                       std::optional<std::int64_t> ttfwMs = std::nullopt) const;
    void sessionEnded(const Observation::sessionEnded& ended);
    void changeRecord(const std::function<void(BetaRecord&)>& change);
    void clearCollected();
    std::optional<DiagnosticsBatcher::Next> nextBatch() const;
    QCoro::Task<void> sendBatch();
    QCoro::Task<std::optional<std::string>> postReport(std::string body) const;

    const std::shared_ptr<DefaultsStore> defaults_;
    const std::shared_ptr<DiagnosticsService> service_;
    const std::shared_ptr<SessionClock> clock_;
    const std::string channel_;
    const std::optional<std::vector<std::string>> personal_;
    DiagnosticsPace pace_;
    bool flushing_ = false;
    std::uint64_t generation_ = 0;
    SleepWake sleepWake_;
};

} // namespace amb
