/*
 * Keeps undelivered diagnostics as three JSON files in one folder: the event list, the in-flight
 * batch mark and the problem reports. Each public operation takes `lock_`, reads its file afresh,
 * changes the value and writes it back through `write`. `write` encodes the value, writes it
 * atomically with mode 0600 in a 0700 folder, then calls the change hook. The mark pairs a batch
 * id with a count of front events. Trims lower the count, and drops or clearing delete the mark
 * before the events change.
 */
#include "AmbCore/Diagnostics/DiagnosticsQueue.h"

#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsSanitizer.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace amb {
namespace fs = std::filesystem;
namespace {

constexpr const char* eventsFile = "events.json";
constexpr const char* batchFile = "batch.json";
constexpr const char* reportsFile = "reports.json";

std::optional<std::string> readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as nothing.
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

template <class T>
std::optional<T> readFile(const fs::path& path)
{
    const auto bytes = readWhole(path);
    if (!bytes)
        return std::nullopt;
    try {
        // A file that does not decode as `T` also reads as nothing, so callers treat damage like
        // absence.
        return decodeJsonText<T>(*bytes);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace

nlohmann::json writeJson(const DiagnosticsQueue::InFlight& mark)
{
    return JsonObjectOut().set("id", mark.id).set("count", mark.count).take();
}

void readJson(const JsonIn& in, DiagnosticsQueue::InFlight& mark)
{
    mark.id = in.required<std::string>("id");
    // The count must be a whole number; a fraction in the file makes the mark unreadable.
    mark.count = DiagnosticsJson::requiredWholeInt(in, "count");
}

DiagnosticsQueue::DiagnosticsQueue(fs::path folder, std::vector<std::string> personal, ChangeHook afterChange)
    : folder_(std::move(folder)), personal_(std::move(personal)), afterChange_(std::move(afterChange))
{
}

void DiagnosticsQueue::changed(std::string_view name) const
{
    if (afterChange_)
        afterChange_(name);
}

fs::path DiagnosticsQueue::defaultFolder() { return Folders::applicationSupport() / "Ambrel" / "Diagnostics"; }

template <class T>
void DiagnosticsQueue::write(const char* name, const T& value) const
{
    try {
        // Failure to create the folder is ignored; `chmod` still narrows a folder that already
        // exists.
        Folders::ensure(folder_, 0700);
    } catch (const std::exception&) {
    }
    ::chmod(folder_.c_str(), 0700);
    const auto bytes = DiagnosticsJson::encodeCompact(value);
    // When encoding fails the old file stays and the hook is not called.
    if (!bytes)
        return;
    try {
        writeFileAtomically(file(name), *bytes, 0600);
    } catch (const std::exception&) {
        return;
    }
    ::chmod(file(name).c_str(), 0600);
    changed(name);
}

void DiagnosticsQueue::removeMark() const
{
    std::error_code ignored;
    // Removal errors are ignored and the hook is called even when there was no mark.
    fs::remove(file(batchFile), ignored);
    changed(batchFile);
}

std::vector<DiagnosticEvent> DiagnosticsQueue::readEvents() const
{
    return readFile<std::vector<DiagnosticEvent>>(file(eventsFile)).value_or(std::vector<DiagnosticEvent>{});
}

std::optional<std::vector<ProblemReport>> DiagnosticsQueue::readReports() const
{
    return readFile<std::vector<ProblemReport>>(file(reportsFile));
}

void DiagnosticsQueue::append(const DiagnosticEvent& event)
{
    const auto cleaned = DiagnosticsSanitizer::sanitize(event);
    // Sanitizing and the guard run before the lock; a refused event is dropped silently.
    if (!cleaned || !DiagnosticsGuard::check(*cleaned, personal_, diagnosticsNow()))
        return;
    const std::lock_guard guard(lock_);
    auto stored = readEvents();
    stored.push_back(*cleaned);
    // With 500 events stored, one more makes 501. One event is trimmed from the front, and the
    // mark's count is lowered by one.
    if (stored.size() > maxEvents) {
        const auto trimmed = static_cast<std::int64_t>(stored.size() - maxEvents);
        stored.erase(stored.begin(), stored.end() - static_cast<std::ptrdiff_t>(maxEvents));
        // The mark is lowered before the events file is written.
        lowerMark(trimmed);
    }
    write(eventsFile, stored);
}

// The trimmed events were the oldest, so they were the front of the batch in flight: the mark keeps naming
// the sent events that are still queued. The mark changes first, as in a drop.
void DiagnosticsQueue::lowerMark(std::int64_t trimmed) const
{
    auto mark = readFile<InFlight>(file(batchFile));
    if (!mark)
        return;
    // A count of 3 with 5 trimmed reaches -2, and the mark is removed.
    mark->count -= trimmed;
    if (mark->count <= 0)
        removeMark();
    else
        write(batchFile, *mark);
}

std::vector<DiagnosticEvent> DiagnosticsQueue::events() const
{
    const std::lock_guard guard(lock_);
    return readEvents();
}

// Called with `lock_` held. n is clamped, so dropping more than are stored empties the list.
void DiagnosticsQueue::dropFront(std::size_t n)
{
    auto stored = readEvents();
    stored.erase(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(std::min(n, stored.size())));
    removeMark();
    write(eventsFile, stored);
}

void DiagnosticsQueue::dropFirst(std::size_t n)
{
    const std::lock_guard guard(lock_);
    dropFront(n);
}

bool DiagnosticsQueue::dropSent(const InFlight& sent)
{
    const std::lock_guard guard(lock_);
    const auto mark = readFile<InFlight>(file(batchFile));
    // A mark with a different id or a negative count removes nothing.
    if (!mark || mark->id != sent.id || mark->count < 0)
        return false;
    dropFront(static_cast<std::size_t>(mark->count));
    return true;
}

void DiagnosticsQueue::clearEvents()
{
    const std::lock_guard guard(lock_);
    removeMark();
    std::error_code ignored;
    fs::remove(file(eventsFile), ignored);
    changed(eventsFile);
}

std::optional<DiagnosticsQueue::InFlight> DiagnosticsQueue::inFlight() const
{
    const std::lock_guard guard(lock_);
    return readFile<InFlight>(file(batchFile));
}

void DiagnosticsQueue::setInFlight(const InFlight& mark)
{
    const std::lock_guard guard(lock_);
    write(batchFile, mark);
}

std::vector<ProblemReport> DiagnosticsQueue::reports() const
{
    const std::lock_guard guard(lock_);
    return readReports().value_or(std::vector<ProblemReport>{});
}

void DiagnosticsQueue::enqueue(const ProblemReport& report)
{
    const std::lock_guard guard(lock_);
    auto stored = readReports().value_or(std::vector<ProblemReport>{});
    // Pushed to the back, the replacing report counts as the newest when trimming.
    std::erase_if(stored, [&](const ProblemReport& old) { return old.id == report.id; });
    stored.push_back(report);
    // The oldest reports at the front are trimmed first.
    if (stored.size() > maxReports)
        stored.erase(stored.begin(), stored.end() - static_cast<std::ptrdiff_t>(maxReports));
    write(reportsFile, stored);
}

void DiagnosticsQueue::removeReport(const std::optional<std::string>& id)
{
    const std::lock_guard guard(lock_);
    auto stored = readReports().value_or(std::vector<ProblemReport>{});
    // Optional comparison: an absent id matches only reports that have no id.
    std::erase_if(stored, [&](const ProblemReport& old) { return old.id == id; });
    write(reportsFile, stored);
}

void DiagnosticsQueue::stripReportDiagnostics()
{
    const std::lock_guard guard(lock_);
    auto stored = readReports();
    // A missing or damaged file is not rewritten, so it is not replaced with an empty list.
    if (!stored)
        return;
    for (auto& report : *stored)
        report.diagnostics.reset();
    write(reportsFile, *stored);
}

} // namespace amb
