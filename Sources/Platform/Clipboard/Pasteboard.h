#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace amb {

// The kinds of clipboard data the system shares.
enum class PasteboardType { plainText, rtf, png };

// One side's general clipboard. Used from one thread at a time; reads may come from a thread other than the one
// that writes when `readableFromAnyThread`.
class Pasteboard {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~Pasteboard() = default;

    // Grows by at least one on every change of the clipboard's contents, including this side's own writes.
    virtual std::int64_t changeCount() = 0;
    // The names of every type the clipboard offers now (also types that are not shared, such as markers).
    // Reads give up at `deadline` (another application owns the clipboard and may answer slowly or never).
    virtual std::vector<std::string> types(Deadline deadline) = 0;
    // The data of one kind, or nothing when the clipboard does not offer it (or not before `deadline`).
    virtual std::optional<Bytes> data(PasteboardType type, Deadline deadline) = 0;
    // Replaces the whole contents with these items; the change counts before this returns.
    virtual void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) = 0;
    // Whether `types` and `data` may run on another thread than `write` (a worker, so a slow owner never holds
    // up the main thread).
    virtual bool readableFromAnyThread() const { return false; }
};

} // namespace amb
