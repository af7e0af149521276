/*
 * Diagnostics batches are sent here, at most one per pass. flush handles queued reports, a pending
 * server deletion and the beta rules before sendBatch. nextBatch reuses the in-flight mark's
 * events and id when an earlier send left one, so a retry repeats the same batch. isPermanent
 * sorts failures into those to drop and those to keep.
 */
#include "Ambrel/Beta/BetaModel.h"

#include "AmbCore/Diagnostics/DiagnosticsBatch.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "Ambrel/App/AppModel.h"

namespace amb {
namespace {

DiagnosticsBatch::AppPart thisApp()
{
    return {std::string(AmbrelVersion::string), std::string(AmbrelVersion::build)};
}

} // namespace

bool BetaModel::isPermanent(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DiagnosticsServiceError& e) {
        // Only a server 4xx other than 401 and 429 is permanent: 404 drops the item, while 429,
        // 503 or a network failure keep it.
        return e.kind() == DiagnosticsServiceError::Kind::server && e.status() >= 400 && e.status() <= 499 &&
               e.status() != 401 && e.status() != 429;
    } catch (const DiagnosticsEncodingError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<DiagnosticsBatcher::Next> BetaModel::nextBatch() const
{
    const auto events = queue.events();
    if (events.empty())
        return std::nullopt;
    const auto personal = personalValues();
    const std::int64_t now = nowSeconds();
    // The mark is used only when its count fits within the queue; if the batcher yields nothing
    // for those events, a fresh batch is built from the whole queue.
    if (const auto mark = queue.inFlight(); mark && mark->count >= 0 && static_cast<std::size_t>(mark->count) <= events.size()) {
        const std::vector<DiagnosticEvent> front(events.begin(), events.begin() + mark->count);
        if (auto batch = DiagnosticsBatcher::next(front, thisApp(), now, mark->id, personal))
            return batch;
    }
    return DiagnosticsBatcher::next(events, thisApp(), now, DiagnosticsBatch::newID(), personal);
}

std::optional<BetaModel::Preview> BetaModel::preview() const
{
    const auto next = nextBatch();
    if (!next || next->batch.events.empty())
        return std::nullopt;
    return Preview {DiagnosticsBatcher::encode(next->batch, true), static_cast<std::int64_t>(next->data.size()),
                    static_cast<std::int64_t>(next->batch.events.size())};
}

QCoro::Task<void> BetaModel::flush()
{
    // A call made while a pass runs returns at once; the flag is raised only after the app model
    // is found.
    if (flushing_)
        co_return;
    bool preview = false;
    if (const auto model = app.lock())
        preview = model->world().isPreview;
    else
        co_return;
    const auto self = shared_from_this();
    flushing_ = true;
    co_await flushReports();
    co_await deleteOnServer();
    enforceBetaRules();
    // Preview builds and a pace that refuses still handle reports and deletion, but send no batch.
    if (diagnosticsOn() && !preview && pace_.allows(clock_->now()))
        co_await sendBatch();
    flushing_ = false;
    refreshCounts();
}

// One batch of a pass: sent under the in-flight mark, its events dropped afterwards only while nothing
// cleared the queue meanwhile and the mark still names it.
QCoro::Task<void> BetaModel::sendBatch()
{
    const std::uint64_t remembered = generation_;
    const auto next = nextBatch();
    if (!next)
        co_return;
    // When the batch holds no events, the consumed events are dropped without any request.
    if (next->batch.events.empty()) {
        queue.dropFirst(next->consumed);
        co_return;
    }
    const DiagnosticsQueue::InFlight mark {next->batch.batch, static_cast<std::int64_t>(next->consumed)};
    queue.setInFlight(mark);
    pace_.count(clock_->now());
    const auto service = service_;
    const std::string body = next->data;
    auto post = [service, body] { service->postBatch(body); };
    std::exception_ptr failure;
    try {
        co_await background(post);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (generation_ == remembered && queue.dropSent(mark))
            lastSent.set(clock_->now());
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const DiagnosticsServiceError& e) {
        // The server's not_available code is stored in the record and the rules are applied again;
        // the events stay queued.
        if (e.kind() == DiagnosticsServiceError::Kind::server && e.code() == "not_available") {
            changeRecord([](BetaRecord& record) { record.diagnosticsUnavailableFor = "not_available"; });
            enforceBetaRules();
            co_return;
        }
    } catch (...) {
    }
    // A permanent failure drops the batch's events so they are not retried forever; a passing
    // failure leaves them under the mark for the next pass.
    if (isPermanent(failure) && generation_ == remembered)
        queue.dropSent(mark);
}

} // namespace amb
