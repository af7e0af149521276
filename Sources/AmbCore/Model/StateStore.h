#pragma once

#include "AmbCore/Model/PersistedState.h"
#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace amb {

// Reads and writes state.json. Keeps nothing in memory: every load reads the file anew. No lock; any
// thread. Saves replace the file atomically, so a concurrent load sees the old file or the new one whole.
struct StateStore {
    enum class LoadOutcome {
        loaded,    // read and decoded
        missing,   // no file: the default state
        damaged,   // read but not decodable; a copy was set aside first; the default state
        readError, // something at the path could not be read, or a damaged file could not be set aside:
                   // the default state, and the caller must not save over the file
    };

    struct LoadResult {
        PersistedState state;
        LoadOutcome outcome = LoadOutcome::missing;
    };

    std::filesystem::path url;

    // A larger file counts as damaged without being read.
    static constexpr std::uint64_t maxFileBytes = std::uint64_t(64) << 20;

    // state.json in the data folder ("Ambrel-dev" when `simulation`). Touches no file.
    static StateStore defaultStore(bool simulation);

    // Never fails. A damaged file stays in place, with a durable copy named
    // "state.unreadable-<unix seconds>.json" beside it, copied file to file; no copy is added while the
    // newest one already holds the same bytes.
    LoadResult loadReporting() const;
    PersistedState load() const;

    // Creates the folder (0700 for each folder made), then replaces the file atomically. Throws
    // StateSaveError for a file-system failure, JsonError when encoding fails; the old file is then unchanged.
    void save(const PersistedState& state) const;

    // The file's bytes: pretty-printed, sorted keys, dates in whole seconds.
    static std::string encode(const PersistedState& state);
    // Nothing when the bytes are not JSON (or nested too deeply) or the top level is not an object.
    static std::optional<PersistedState> decode(std::string_view bytes);
};

// A save that the file system refused; the description is the file system's message.
class StateSaveError : public Error {
public:
    StateSaveError(std::string message, std::error_code code = {}) : code_(code) { setText(std::move(message)); }
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
};

} // namespace amb
