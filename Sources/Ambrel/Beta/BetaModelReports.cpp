/*
 * Problem reports are built, trimmed to a byte limit, checked and sent here. makeReport puts the
 * topic's tag before the text, attaches recent diagnostic events that pass the guard, and fits the
 * encoding under reportLimit. send posts a form that validates and queues it when the failure may
 * pass, and flushReports later retries the queue in order.
 */
#include "Ambrel/Beta/BetaModel.h"

#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"
#include "AmbCore/Support/Uuid.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AmbrelVersion.h"

#include <algorithm>

namespace amb {

std::vector<DiagnosticEvent> BetaModel::reportDiagnostics() const
{
    if (!diagnosticsOn())
        return {};
    const auto personal = personalValues();
    const std::int64_t now = nowSeconds();
    const auto events = queue.events();
    // Only the newest reportEvents (30) are considered: with 45 queued the window starts at index
    // 15, and the guard may drop some of those 30.
    const auto first = events.size() > reportEvents ? events.end() - reportEvents : events.begin();
    std::vector<DiagnosticEvent> kept;
    std::copy_if(first, events.end(), std::back_inserter(kept),
                 [&](const DiagnosticEvent& event) { return DiagnosticsGuard::check(event, personal, now); });
    return kept;
}

ProblemReport BetaModel::makeReport(ReportTopic topic, std::string_view text, bool includeDiagnostics) const
{
    const auto tag = ReportTopics::tag(topic);
    const std::string full = tag ? *tag + "\n" + std::string(text) : std::string(text);
    std::optional<std::vector<DiagnosticEvent>> diagnostics;
    if (includeDiagnostics)
        diagnostics = reportDiagnostics();
    ProblemReport report(randomUuidString(), ReportTopics::category(topic), full,
                         {std::string(AmbrelVersion::string), std::string(AmbrelVersion::build)}, std::move(diagnostics));
    fit(report, reportLimit);
    return report;
}

void BetaModel::fit(ProblemReport& report, std::int64_t limit)
{
    const auto size = [&] { return static_cast<std::int64_t>(report.encoded().size()); };
    // Diagnostics are dropped first, oldest event first, and the part is removed once it is empty
    // rather than sent empty.
    while (size() > limit && report.diagnostics && !report.diagnostics->events.empty()) {
        auto& events = report.diagnostics->events;
        events.erase(events.begin());
        if (events.empty())
            report.diagnostics.reset();
    }
    // Then the text loses a tenth of its length per pass (100 characters keep 90, then 81) until
    // it fits; text shorter than 2 characters ends the loop.
    while (size() > limit) {
        const std::size_t n = ProblemReport::length(report.text);
        if (n < 2)
            return;
        const std::size_t keep = std::max<std::size_t>(1, n * 9 / 10);
        report.text = ProblemReport::clip(DiagnosticsText::scalarPrefix(report.text, keep));
    }
}

std::optional<ProblemReport> BetaModel::sendable(const ProblemReport& report) const
{
    const auto passes = [this](const ProblemReport& candidate) {
        try {
            DiagnosticsValidator::validateReport(candidate.encoded(), nowSeconds());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    // A report that fails validation with diagnostics is tried again without them; if the bare
    // text fails too, nothing is sent.
    if (passes(report))
        return report;
    ProblemReport bare = report;
    bare.diagnostics.reset();
    if (passes(bare))
        return bare;
    return std::nullopt;
}

QCoro::Task<std::optional<std::string>> BetaModel::postReport(std::string body) const
{
    const auto service = service_;
    auto post = [service, body] { return service->postReport(body); };
    co_return co_await background(post);
}

QCoro::Task<BetaModel::ReportResult> BetaModel::send(ProblemReport report)
{
    using Kind = ReportResult::Kind;
    // Without the app model the tester is pointed to mail instead.
    if (app.expired())
        co_return ReportResult {Kind::needsEmail, std::nullopt};
    const auto self = shared_from_this();
    const auto form = sendable(report);
    if (!form)
        co_return ReportResult {Kind::failed, std::nullopt};
    std::exception_ptr failure;
    try {
        auto reference = co_await postReport(form->encoded());
        co_return ReportResult {Kind::sent, std::move(reference)};
    } catch (...) {
        failure = std::current_exception();
    }
    // A permanent refusal is not queued because a retry would get the same answer; any other
    // failure keeps the checked form for flushReports.
    if (isPermanent(failure))
        co_return ReportResult {Kind::failed, std::nullopt};
    queue.enqueue(*form);
    refreshCounts();
    co_return ReportResult {Kind::queued, std::nullopt};
}

QCoro::Task<void> BetaModel::flushReports()
{
    const auto self = shared_from_this();
    for (const ProblemReport& queued : queue.reports()) {
        const auto form = sendable(queued);
        if (!form) {
            queue.removeReport(queued.id);
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await postReport(form->encoded());
        } catch (...) {
            failure = std::current_exception();
        }
        // A passing failure ends the pass and keeps this report and later ones in order; success
        // or a permanent refusal removes it.
        if (failure && !isPermanent(failure))
            co_return;
        queue.removeReport(queued.id);
    }
}

} // namespace amb
