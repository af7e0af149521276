#pragma once

#include "Platform/Windows/WindowServer.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace amb::test {

// A window server that lists what the test put in, front to back; `readable` false makes every list read fail.
struct FakeWindowServer : WindowServer {
    std::vector<WindowRecord> records;
    std::optional<std::int32_t> frontmost;
    bool readable = true;
    int listReads = 0;

    std::optional<std::vector<WindowRecord>> windows(bool onScreenOnly) override
    {
        ++listReads;
        if (!readable)
            return std::nullopt;
        std::vector<WindowRecord> out;
        for (const auto& record : records)
            if (!onScreenOnly || record.isOnScreen.value_or(false))
                out.push_back(record);
        return out;
    }
    std::optional<WindowRecord> window(std::uint32_t id) override
    {
        const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; });
        return found == records.end() ? std::nullopt : std::optional(*found);
    }
    std::optional<std::int32_t> frontmostPID() override { return frontmost; }
};

// An ordinary on-screen window of process `pid`.
inline WindowRecord record(std::uint32_t id, std::int32_t pid, WireRect bounds)
{
    WindowRecord r;
    r.id = id;
    r.pid = pid;
    r.bounds = bounds;
    r.isOnScreen = true;
    r.alpha = 1.0;
    r.title = "w" + std::to_string(id);
    return r;
}

} // namespace amb::test
