/*
 * Picks the next batch to upload from the front of the event queue. next takes events in order and
 * drops those the guard rejects. It adds the rest while the compact encoding stays within
 * sizeBudget, then checks the finished encoding with the validator and the guard. It returns the
 * batch, its exact bytes and how many queued events it used up. An event that cannot be sent in
 * any form still counts as consumed, so the queue keeps moving.
 */
#include "AmbCore/Diagnostics/DiagnosticsBatcher.h"

#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsValidator.h"

#include <algorithm>

namespace amb::DiagnosticsBatcher {
namespace {

// The one encoder of what is sent, and of the preview's compact form.
std::string compact(const DiagnosticsBatch& batch) { return DiagnosticsJson::encodeCompact(batch).value_or(""); }

// An empty batch that gives up exactly one event, so the queue never stalls behind it.
Next givingUpOne(DiagnosticsBatch batch)
{
    batch.events.clear();
    std::string data = compact(batch);
    return {std::move(batch), std::move(data), 1};
}

} // namespace

std::string encode(const DiagnosticsBatch& batch, bool pretty)
{
    if (!pretty)
        return compact(batch);
    try {
        // The pretty form calls writeJson directly, so a non-finite number surfaces as JsonError
        // and yields empty text.
        return DiagnosticsJson::pretty(writeJson(batch)).value_or("");
    } catch (const JsonError&) {
        return {};
    }
}

std::optional<Next> next(const std::vector<DiagnosticEvent>& events, const DiagnosticsBatch::AppPart& app,
                         std::int64_t now, const std::string& batchID, const std::vector<std::string>& personal)
{
    if (events.empty())
        return std::nullopt;
    // Consent always carries the current notice version. The size of this empty batch is the fixed
    // overhead that every event's cost is measured against.
    DiagnosticsBatch batch(batchID, app, DiagnosticsBatch::Consent(std::string(DiagnosticsSchema::noticeVersion)), {});
    const std::size_t base = compact(batch).size();
    std::size_t running = base;
    std::size_t consumed = 0;
    std::vector<DiagnosticEvent> accepted;

    // At most eventsWalked events are examined per call, however long the queue is.
    const std::size_t walked = std::min(eventsWalked, events.size());
    for (std::size_t i = 0; i < walked; ++i) {
        const auto& event = events[i];
        // Events the guard refuses are consumed without being sent.
        if (!DiagnosticsGuard::check(event, personal, now)) {
            ++consumed;
            continue;
        }
        batch.events = {event};
        // Cost is the event's size when encoded alone minus the empty batch: a base of 200 and an
        // alone size of 350 cost 151 with the comma.
        const std::size_t alone = compact(batch).size();
        // One more for the comma that separates it from its neighbour.
        const std::size_t cost = (alone > base ? alone - base : 0) + 1;
        // The first event that does not fit ends the walk, so order is kept and that event stays
        // queued for the next batch.
        if (running + cost > sizeBudget)
            break;
        running += cost;
        accepted.push_back(event);
        ++consumed;
    }
    // With events present, nothing consumed means the first event passed the guard but did not fit
    // even alone; only that one is given up.
    if (consumed == 0)
        return givingUpOne(std::move(batch));

    batch.events = std::move(accepted);
    std::string data = compact(batch);
    // A batch of only refused events is returned empty, without the whole-batch checks, still
    // reporting them consumed.
    if (!batch.events.empty()) {
        try {
            DiagnosticsValidator::validateBatch(data, now);
            DiagnosticsGuard::check(data, personal);
        } catch (const DiagnosticsValidator::Problem&) {
            // A failing whole-batch check gives up only one event; the other accepted events stay
            // queued and are tried again on the next call.
            return givingUpOne(std::move(batch));
        } catch (const DiagnosticsGuard::Problem&) {
            return givingUpOne(std::move(batch));
        }
    }
    return Next{std::move(batch), std::move(data), consumed};
}

} // namespace amb::DiagnosticsBatcher
