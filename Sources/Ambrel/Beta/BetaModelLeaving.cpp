/*
 * Leaving the beta clears what was collected, marks the stored record as left with a server
 * deletion pending, then asks the server to delete. flush also calls deleteOnServer, so a pending
 * deletion is retried on later passes until a request succeeds and the flag is reset.
 */
#include "Ambrel/Beta/BetaModel.h"

#include "AmbQtCore/Background.h"

namespace amb {

QCoro::Task<void> BetaModel::leaveBeta()
{
    const auto self = shared_from_this();
    clearCollected();
    queue.stripReportDiagnostics();
    const Timestamp now = clock_->now();
    // The record is changed before the request, so a failed deletion still leaves the pending flag
    // for the next flush to retry.
    changeRecord([&](BetaRecord& record) {
        record.leftBetaAt = now;
        record.noticeAcknowledgedAt.reset();
        record.noticeVersion.reset();
        if (!record.onboardingDoneAt)
            record.onboardingDoneAt = now;
        record.serverDeletePending = true;
    });
    refreshCounts();
    if (auto reason = co_await deleteOnServer())
        throw LeaveError(std::move(*reason));
}

QCoro::Task<std::optional<std::string>> BetaModel::deleteOnServer()
{
    if (stored().serverDeletePending != true || app.expired())
        co_return std::nullopt;
    const auto self = shared_from_this();
    const auto service = service_;
    auto post = [service] { service->postDeletion(); };
    std::string reason;
    try {
        co_await background(post);
        changeRecord([](BetaRecord& record) { record.serverDeletePending.reset(); });
        co_return std::nullopt;
    } catch (const DiagnosticsServiceError& error) {
        // A server answer reports its own code, and every other failure reports "network".
        reason = error.kind() == DiagnosticsServiceError::Kind::server ? error.code() : "network";
    } catch (...) {
        reason = "network";
    }
    co_return reason;
}

void BetaModel::deleteUnsentReports()
{
    for (const ProblemReport& report : queue.reports())
        queue.removeReport(report.id);
    refreshCounts();
}

} // namespace amb
