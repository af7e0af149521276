#pragma once

#include <filesystem>
#include <string_view>

namespace amb {

// Replaces `path` with `contents` so that a crash at any moment leaves either the old file or the new one,
// whole: a temporary file in the same folder is written, flushed to disk, given `mode`, and renamed over
// the target. Missing parent folders are created 0700. Throws std::system_error; the target is then
// unchanged and no temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);

} // namespace amb
