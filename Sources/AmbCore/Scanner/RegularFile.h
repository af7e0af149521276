#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// Opens only regular files, so that a fifo, socket or device planted inside a bundle can neither block
// the caller nor be read: the open never waits (O_NONBLOCK) and the opened file's type is checked.
namespace RegularFile {

enum class Links { follow, refuse };

struct Opened {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Throws std::system_error: the open's own error, or EISDIR/ENODEV for a folder or special file.
Opened open(const std::filesystem::path& path, Links links = Links::follow);

// Reads up to `max` bytes starting at `offset`; fewer only at end of file. Throws std::system_error.
std::vector<std::uint8_t> read(int fd, std::uint64_t offset, std::size_t max);

// The path the open file was reached by, with every link resolved; absent when it cannot be told.
std::optional<std::string> resolvedPath(int fd);
// The same for a path (which must exist); absent when it cannot be resolved.
std::optional<std::string> resolvedPath(const std::filesystem::path& path);

} // namespace RegularFile
} // namespace amb
