/*
 * Reads Mach-O headers only far enough to name slices and list the libraries one slice links.
 * archs tells a fat header, read big-endian, from a thin one. A thin header's magic is read
 * little-endian, and a byte-swapped magic makes the other fields be read big-endian. linkedDylibs
 * picks a slice through preferredSliceOffset, fetches its header and load-command block from the
 * probe or the descriptor, and hands them to parseDylibs. Caps on entry counts and command sizes
 * bound every read before it is made.
 */
#include "AmbCore/Scanner/MachO.h"

#include "AmbCore/Scanner/RegularFile.h"
#include "AmbCore/Scanner/Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace amb {
namespace {

constexpr std::uint32_t fatMagic = 0xCAFEBABE;
constexpr std::uint32_t fatMagic64 = 0xCAFEBABF;
constexpr std::uint32_t mhMagic = 0xFEEDFACE;
constexpr std::uint32_t mhMagic64 = 0xFEEDFACF;
constexpr std::uint32_t mhCigam = 0xCEFAEDFE;
constexpr std::uint32_t mhCigam64 = 0xCFFAEDFE;
// 8 + 32 × 32 equals headerProbeSize, so the largest accepted 64-bit fat table fits in the probe.
constexpr std::uint32_t maxFatEntries = 32;

// Load command ids that name a linked library; the weak one is listed only on request.
constexpr std::uint32_t lcLoadDylib = 0xC;
constexpr std::uint32_t lcLoadWeakDylib = 0x80000018;
constexpr std::uint32_t lcReexportDylib = 0x8000001F;
constexpr std::uint32_t lcLazyLoadDylib = 0x20;
constexpr std::uint32_t lcLoadUpwardDylib = 0x80000023;

// Caps on the header's command count and total command size, so a header cannot demand a huge
// read.
constexpr std::uint32_t maxCommandCount = 9999;
constexpr std::uint32_t maxCommandBytes = 1u << 20;

// Width of one fat table entry: five 32-bit fields in the 32-bit form, and 64-bit offset and size
// plus align and a reserved field in the 64-bit form.
std::size_t fatEntrySize(bool fat64) { return fat64 ? 32 : 20; }

bool isWanted(std::uint32_t command, bool includeWeak)
{
    switch (command) {
    case lcLoadDylib:
    case lcReexportDylib:
    case lcLazyLoadDylib:
    case lcLoadUpwardDylib: return true;
    case lcLoadWeakDylib: return includeWeak;
    default: return false;
    }
}

} // namespace

std::string MachOError::describe() const
{
    switch (kind_) {
    case Kind::notMachO: return "notMachO";
    case Kind::truncated: return "truncated";
    case Kind::tooManyArchs: return fmt::format("tooManyArchs({})", count_);
    }
    return "notMachO";
}

namespace MachO {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t o)
{
    // Bytes CA FE BA BE give 0xCAFEBABE.
    return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 | std::uint32_t(b[o + 2]) << 8 | std::uint32_t(b[o + 3]);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t o)
{
    return std::uint32_t(b[o + 3]) << 24 | std::uint32_t(b[o + 2]) << 16 | std::uint32_t(b[o + 1]) << 8 | std::uint32_t(b[o]);
}

std::vector<MachOArch> archs(std::span<const std::uint8_t> input)
{
    // Only the first headerProbeSize bytes are looked at, however much input is given.
    const auto bytes = input.first(std::min(input.size(), headerProbeSize));
    if (bytes.size() < 8)
        throw MachOError::notMachO();
    const std::uint32_t magic = be32(bytes, 0);
    if (magic == fatMagic || magic == fatMagic64) {
        const std::uint32_t count = be32(bytes, 4);
        if (count == 0)
            throw MachOError::notMachO();
        if (count > maxFatEntries)
            throw MachOError::tooManyArchs(count);
        const std::size_t entrySize = fatEntrySize(magic == fatMagic64);
        // count is at most 32 here, so the product cannot overflow; two 20-byte entries need 48
        // bytes.
        if (bytes.size() < 8 + count * entrySize)
            throw MachOError::truncated();
        std::vector<MachOArch> result;
        result.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = 8 + i * entrySize;
            // Each entry starts with the cpu type, followed by the subtype.
            result.emplace_back(static_cast<std::int32_t>(be32(bytes, at)), static_cast<std::int32_t>(be32(bytes, at + 4)));
        }
        return result;
    }
    // A thin header needs magic, cpu type and subtype, which is 12 bytes.
    if (bytes.size() < 12)
        throw MachOError::truncated();
    // Read little-endian, a file starting CF FA ED FE gives 0xFEEDFACF. A cigam match means the
    // header is big-endian, so its fields are read with be32.
    const std::uint32_t thin = le32(bytes, 0);
    if (thin == mhMagic || thin == mhMagic64)
        return {MachOArch(static_cast<std::int32_t>(le32(bytes, 4)), static_cast<std::int32_t>(le32(bytes, 8)))};
    if (thin == mhCigam || thin == mhCigam64)
        return {MachOArch(static_cast<std::int32_t>(be32(bytes, 4)), static_cast<std::int32_t>(be32(bytes, 8)))};
    throw MachOError::notMachO();
}

std::vector<MachOArch> archsOfFile(const std::filesystem::path& file)
{
    const auto opened = RegularFile::open(file);
    // A short read of a small file is left to the length checks in archs.
    return archs(RegularFile::read(opened.fd.get(), 0, headerProbeSize));
}

// Entries are scanned in order, and the first x86-64 one wins at once; otherwise the first i386 or
// Apple Silicon entry is kept. For example, [arm64 at 16384, x86_64 at 65536] gives 65536 and
// [ppc, i386 at 4096] gives 4096.
std::optional<std::uint64_t> preferredSliceOffset(std::span<const std::uint8_t> bytes, bool fat64)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const std::uint32_t count = be32(bytes, 4);
    if (count < 1 || count > maxFatEntries)
        return std::nullopt;
    const std::size_t entrySize = fatEntrySize(fat64);
    if (bytes.size() < 8 + count * entrySize)
        return std::nullopt;
    std::optional<std::uint64_t> fallback;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + i * entrySize;
        const MachOArch arch(static_cast<std::int32_t>(be32(bytes, at)), static_cast<std::int32_t>(be32(bytes, at + 4)));
        // The 64-bit offset is stored big-endian, high word first at +8 and low word at +12.
        const std::uint64_t offset = fat64 ? (std::uint64_t(be32(bytes, at + 8)) << 32 | be32(bytes, at + 12)) : be32(bytes, at + 8);
        if (arch.isIntel64())
            return offset;
        const auto kind = arch.kind();
        if (!fallback && (kind == MachOArch::Kind::i386 || arch.isAppleSilicon()))
            fallback = offset;
    }
    return fallback;
}

std::vector<std::string> linkedDylibs(const std::filesystem::path& file, bool includeWeak)
{
    try {
        const auto opened = RegularFile::open(file);
        // Errors from opening or reading are caught here; the descriptor overload catches its own.
        return linkedDylibs(opened.fd.get(), RegularFile::read(opened.fd.get(), 0, headerProbeSize), includeWeak);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> linkedDylibs(int fd, std::span<const std::uint8_t> probe, bool includeWeak)
{
    // Bytes at [offset, offset + length) of the file: from the probe when it holds them, else read.
    const auto bytesAt = [&](std::uint64_t offset, std::size_t length) {
        // Taken from the probe when the whole range lies inside it.
        if (offset <= probe.size() && length <= probe.size() - offset) {
            const auto part = probe.subspan(static_cast<std::size_t>(offset), length);
            return std::vector<std::uint8_t>(part.begin(), part.end());
        }
        // A probe shorter than headerProbeSize means the file ended there, so only the remainder
        // is returned; the callers' length checks then reject it instead of reading again.
        if (offset < probe.size() && probe.size() < headerProbeSize) // the file ended inside the probe
            return std::vector<std::uint8_t>(probe.begin() + static_cast<std::ptrdiff_t>(offset), probe.end());
        return RegularFile::read(fd, offset, length);
    };
    try {
        if (probe.size() < 8)
            return {};
        std::uint64_t slice = 0;
        // A thin file's header is at offset 0; only a fat file moves `slice`.
        const std::uint32_t magic = be32(probe, 0);
        if (magic == fatMagic || magic == fatMagic64) {
            const auto offset = preferredSliceOffset(probe, magic == fatMagic64);
            if (!offset)
                return {};
            slice = *offset;
        }
        // 32 bytes covers a 64-bit header, while 28 suffice for a 32-bit header in a file that may
        // end sooner.
        const auto header = bytesAt(slice, 32);
        if (header.size() < 28)
            return {};
        // Only little-endian headers are accepted; a big-endian slice yields no libraries.
        const std::uint32_t thin = le32(header, 0);
        std::uint64_t headerSize = 0;
        if (thin == mhMagic64)
            headerSize = 32;
        else if (thin == mhMagic)
            headerSize = 28;
        else
            return {};
        // The command count is at +16 and the size of all commands at +20, in both header forms.
        const std::uint32_t count = le32(header, 16);
        const std::uint32_t size = le32(header, 20);
        if (count < 1 || count > maxCommandCount || size < 1 || size > maxCommandBytes)
            return {};
        // Keeps `slice + headerSize` from wrapping around.
        if (slice > std::numeric_limits<std::uint64_t>::max() - headerSize)
            return {};
        const auto commands = bytesAt(slice + headerSize, size);
        // A file that ends inside the commands gives no names rather than a partial list.
        if (commands.size() != size)
            return {};
        return parseDylibs(commands, count, includeWeak);
    } catch (const std::exception&) {
        return {};
    }
}

// Each command starts with its id and its total size. A size under 8 or past the block stops the
// walk, keeping the names found so far. For a library command, the name offset is at +8 and the
// name runs to a NUL or to the command's end. With size 56 and offset 24, the field is 32 bytes.
std::vector<std::string> parseDylibs(std::span<const std::uint8_t> bytes, std::uint32_t count, bool includeWeak)
{
    std::vector<std::string> names;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `offset` never passes `bytes.size()`, because each step adds a size already checked
        // against the remaining bytes, so this subtraction cannot wrap.
        if (bytes.size() - offset < 8)
            break;
        const std::uint32_t command = le32(bytes, offset);
        const std::uint32_t size = le32(bytes, offset + 4);
        if (size < 8 || size > bytes.size() - offset)
            break;
        if (isWanted(command, includeWeak) && size >= 24) {
            const std::uint32_t nameOffset = le32(bytes, offset + 8);
            if (nameOffset >= 24 && nameOffset < size) {
                const auto field = bytes.subspan(offset + nameOffset, size - nameOffset);
                const auto end = std::find(field.begin(), field.end(), std::uint8_t(0));
                std::string name(field.begin(), end);
                // A name that is not valid UTF-8 is dropped, and the walk goes on.
                if (Utf8::isValid(name))
                    names.push_back(std::move(name));
            }
        }
        offset += size;
    }
    return names;
}

} // namespace MachO
} // namespace amb
