#pragma once

#include "AmbCore/Scanner/MachOArch.h"
#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace amb {

// Failure of the architecture probe. Never shown to a user: bundle reading turns it into no slices.
class MachOError : public Error {
public:
    enum class Kind { notMachO, truncated, tooManyArchs };

    static MachOError notMachO() { return MachOError(Kind::notMachO, 0); }
    static MachOError truncated() { return MachOError(Kind::truncated, 0); }
    static MachOError tooManyArchs(std::uint32_t count) { return MachOError(Kind::tooManyArchs, count); }

    Kind kind() const { return kind_; }
    // tooManyArchs: the entry count of the fat header.
    std::uint32_t count() const { return count_; }

    bool operator==(const MachOError& other) const { return kind_ == other.kind_ && count_ == other.count_; }

private:
    MachOError(Kind kind, std::uint32_t count) : kind_(kind), count_(count) { setText(describe()); }
    std::string describe() const;
    Kind kind_;
    std::uint32_t count_;
};

// Reads just enough of a Mach-O file to name its slices and list the libraries one slice links. Never maps,
// loads or runs a file; only regular files are opened. Pure functions, any thread.
namespace MachO {

// Fat header (8 bytes) plus 32 entries of the 64-bit form.
inline constexpr std::size_t headerProbeSize = 1032;

// Callers check the length first; reading past the end is a programming error.
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset);

// Slices in file order from the start of a file. Throws MachOError.
std::vector<MachOArch> archs(std::span<const std::uint8_t> bytes);
// Throws MachOError, or std::system_error when the file cannot be opened or read (folders and special files
// included).
std::vector<MachOArch> archsOfFile(const std::filesystem::path& file);

// File offset of the slice whose libraries are listed: the first x86-64 slice, else the first i386 or arm64
// slice; absent when there is none or the header is malformed.
std::optional<std::uint64_t> preferredSliceOffset(std::span<const std::uint8_t> fatHeader, bool fat64);

// Install names of the libraries the preferred slice links, in load-command order; empty on any failure.
std::vector<std::string> linkedDylibs(const std::filesystem::path& file, bool includeWeak);
// The same for an open regular file whose first bytes (up to headerProbeSize) were already read.
std::vector<std::string> linkedDylibs(int fd, std::span<const std::uint8_t> probe, bool includeWeak);

// The library names in a block of load commands; stops at the first malformed command.
std::vector<std::string> parseDylibs(std::span<const std::uint8_t> commands, std::uint32_t count, bool includeWeak);

} // namespace MachO
} // namespace amb
