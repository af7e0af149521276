#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Builders for app-bundle fixtures: hand-made Mach-O bytes, Info.plist files and bundle folders.
namespace amb::test {

namespace cpu {
inline constexpr std::uint32_t i386 = 7, x86_64 = 0x01000007, arm = 12, arm64 = 0x0100000C, ppc = 18, ppc64 = 0x01000012;
}

// A load command naming a library (LC_LOAD_DYLIB unless `command` says otherwise).
struct DylibCommand {
    std::string installName;
    std::uint32_t command = 0xC;
};

// A thin Mach-O header followed by its load commands. 64-bit form unless `is64` is false; `bigEndian`
// writes the byte-swapped form.
Bytes thinMachO(std::uint32_t cpuType, std::uint32_t cpuSubtype, const std::vector<DylibCommand>& dylibs = {},
                bool is64 = true, bool bigEndian = false);

struct FatSlice {
    std::uint32_t cpuType;
    std::uint32_t cpuSubtype;
    Bytes body; // may be empty: the entry then points past the file's end
};
// A fat file with the slices at 4096-byte aligned offsets in entry order.
Bytes fatMachO(const std::vector<FatSlice>& slices, bool fat64 = false);

// An XML Info.plist of string values; `extraEntries` is raw XML inserted in the dictionary.
std::string xmlPlist(const std::map<std::string, std::string>& strings, const std::string& extraEntries = "");
// A binary ("bplist00") Info.plist of string values.
std::string binaryPlist(const std::map<std::string, std::string>& strings);

void writeFile(const std::filesystem::path& file, const std::string& contents);
// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const Bytes& contents);

// <folder>/<folderName> with Contents/Info.plist (when `plist` is given) and Contents/MacOS/<exeName>
// (when `executable` is given). Returns the bundle's path.
std::filesystem::path makeApp(const std::filesystem::path& bundle, const std::optional<std::string>& plist,
                              const std::string& exeName = {}, const std::optional<Bytes>& executable = std::nullopt);

// An app with identity and one x86_64 (or other) slice: the usual case in scanner tests.
std::filesystem::path makeSimpleApp(const std::filesystem::path& bundle, const std::string& bundleID,
                                    std::uint32_t cpuType = cpu::x86_64, const std::string& version = "1.0");

} // namespace amb::test
