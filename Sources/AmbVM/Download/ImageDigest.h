#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace amb {

// Lower-case hexadecimal SHA-1 and SHA-256 of a file, each present only when it was asked for.
struct ImageDigests {
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
};

// Fraction done, 0 to 1; called after the first chunk and whenever the whole percentage changes.
using DigestProgress = std::function<void(double)>;

inline constexpr std::size_t digestChunkBytes = 8u << 20;

// Both digests in one pass over the file from its start, in 8 MiB chunks. `size` only scales the progress
// (0 counts every chunk as done). Throws std::system_error when the file cannot be opened or read.
ImageDigests digestFile(int fd, std::uint64_t size, bool sha1, bool sha256, const DigestProgress& progress = {});
ImageDigests digestFile(const std::filesystem::path& file, std::uint64_t size, bool sha1, bool sha256,
                        const DigestProgress& progress = {});

} // namespace amb
