#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace amb {

// Opens only regular files, so that a fifo, socket or device planted inside a bundle can neither block
// nor be touched. Non-blocking open; the type is checked before the open and again on the open descriptor.
namespace RegularFile {

enum class Links { follow, refuse };

// Throws std::system_error: the open's own error, or EISDIR/ENODEV for a folder or special file.
UniqueFd open(const std::filesystem::path& path, Links links = Links::follow);

// Reads up to `max` bytes starting at `offset` (fewer only at end of file). Throws std::system_error.
std::vector<std::uint8_t> read(int fd, std::uint64_t offset, std::size_t max);

} // namespace RegularFile
} // namespace amb
