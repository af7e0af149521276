#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "AmbCore/Diagnostics/ProblemReport.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The on-disk store of undelivered diagnostics: events.json, batch.json and reports.json in one private
// folder. Best effort: nothing throws or reports a failure, a missing or damaged file reads as empty, and
// a failed write leaves the old file. Every operation re-reads its file under the queue's lock.
class DiagnosticsQueue {
public:
    static constexpr std::size_t maxEvents = 500;
    static constexpr std::size_t maxReports = 20;

    // The batch being sent: its identifier and how many events from the front it was built from.
    struct InFlight {
        std::string id;
        std::int64_t count = 0;
        bool operator==(const InFlight&) const = default;
    };

    // Called after each change of a queue file, with the file's name; tests stop the process there.
    using ChangeHook = std::function<void(std::string_view file)>;

    // Touches no file; the folder need not exist.
    DiagnosticsQueue(std::filesystem::path folder, std::vector<std::string> personal, ChangeHook afterChange = {});

    // The queue folder under the application's support folder.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // Cleans the event, drops it unless it passes the privacy check, appends it and keeps the newest 500;
    // a trim of k events lowers the in-flight mark's count by k, deleting the mark at 0.
    void append(const DiagnosticEvent& event);
    std::vector<DiagnosticEvent> events() const;
    // Removes the first n events and deletes the in-flight mark. The mark goes first: interrupted between
    // the two, the events stay and the next batch takes them under a new id, rather than the mark naming
    // events its batch never held.
    void dropFirst(std::size_t n);
    // After a batch was delivered or refused for good: while batch.json still names that batch, removes as many
    // events as the stored mark counts, which a trim in between has lowered to the sent events still queued. A
    // drop or clearing in between has removed the mark, and the events now in front were never sent. Returns
    // whether the mark named the batch.
    bool dropSent(const InFlight& sent);
    void clearEvents();

    std::optional<InFlight> inFlight() const;
    void setInFlight(const InFlight& mark);

    std::vector<ProblemReport> reports() const;
    // Replaces a stored report with the same id (two absent ids are equal) and keeps the newest 20.
    void enqueue(const ProblemReport& report);
    // Removes every stored report with that id; an absent id matches the reports without one.
    void removeReport(const std::optional<std::string>& id);
    // Removes the diagnostics part of every stored report; a missing or damaged file is left alone.
    void stripReportDiagnostics();

private:
    std::filesystem::path file(const char* name) const { return folder_ / name; }
    void removeMark() const;
    void lowerMark(std::int64_t trimmed) const;
    void changed(std::string_view name) const;
    std::vector<DiagnosticEvent> readEvents() const;
    std::optional<std::vector<ProblemReport>> readReports() const;
    template <class T>
    void write(const char* name, const T& value) const;
    void dropFront(std::size_t n);

    const std::filesystem::path folder_;
    const std::vector<std::string> personal_;
    const ChangeHook afterChange_;
    mutable std::mutex lock_;
};

nlohmann::json writeJson(const DiagnosticsQueue::InFlight& mark);
void readJson(const JsonIn& in, DiagnosticsQueue::InFlight& mark);

} // namespace amb
