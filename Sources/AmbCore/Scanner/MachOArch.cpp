/*
 * Turns a Mach-O cpu type and subtype pair into a Kind, keeping the raw numbers only for
 * Kind::other. It also converts each kind to and from the short text used in JSON. description and
 * fromDescription both index `names` by the numeric value of Kind. The std::hash specialization
 * mixes in the raw numbers only for Kind::other.
 */
#include "AmbCore/Scanner/MachOArch.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace amb {
namespace {

constexpr std::uint32_t typeI386 = 0x7;
// Each 64-bit type is its 32-bit type with the 0x01000000 bit set.
constexpr std::uint32_t typeX86_64 = 0x01000007;
constexpr std::uint32_t typeArm = 0xC;
constexpr std::uint32_t typeArm64 = 0x0100000C;
constexpr std::uint32_t typePPC = 0x12;
constexpr std::uint32_t typePPC64 = 0x01000012;
// The top byte of a subtype carries capability bits. The mask keeps the low 24 bits, so 0x80000002
// compares as 2, which is arm64e.
constexpr std::uint32_t subtypeMask = 0x00FFFFFF;
constexpr std::uint32_t subtypeHaswell = 8;
constexpr std::uint32_t subtypeArm64e = 2;

// Order must match the numeric values of Kind, since the kind's value is used as the index.
constexpr std::array<std::string_view, 8> names = {"i386", "x86_64", "x86_64h", "arm64", "arm64e", "arm", "ppc", "ppc64"};

} // namespace

// Known types keep no raw numbers; only unrecognized ones record them.
MachOArch::MachOArch(std::int32_t cpuType, std::int32_t cpuSubtype) : kind_(Kind::other)
{
    const auto type = static_cast<std::uint32_t>(cpuType);
    const auto sub = static_cast<std::uint32_t>(cpuSubtype) & subtypeMask;
    switch (type) {
    case typeI386: kind_ = Kind::i386; return;
    case typeX86_64: kind_ = sub == subtypeHaswell ? Kind::x86_64h : Kind::x86_64; return;
    case typeArm64: kind_ = sub == subtypeArm64e ? Kind::arm64e : Kind::arm64; return;
    case typeArm: kind_ = Kind::arm; return;
    case typePPC: kind_ = Kind::ppc; return;
    case typePPC64: kind_ = Kind::ppc64; return;
    default:
        cpuType_ = cpuType;
        cpuSubtype_ = cpuSubtype;
    }
}

MachOArch::MachOArch(Kind kind) : kind_(kind)
{
    // Kind::other made from a kind alone, such as from unknown text, gets -1 for both numbers.
    if (kind == Kind::other)
        cpuType_ = cpuSubtype_ = -1;
}

// Makes Kind::other directly, without the type switch of the two-number constructor.
MachOArch MachOArch::other(std::int32_t cpuType, std::int32_t cpuSubtype) { return MachOArch(Kind::other, cpuType, cpuSubtype); }

std::string MachOArch::description() const
{
    // An unknown pair prints as, for example, "cpu(-1,-1)".
    if (kind_ == Kind::other)
        return fmt::format("cpu({},{})", cpuType_, cpuSubtype_);
    return std::string(names[static_cast<std::size_t>(kind_)]);
}

MachOArch MachOArch::fromDescription(const std::string& text)
{
    // Matching is exact and case-sensitive. Any other text, "cpu(…)" forms included, reads back as
    // other with both numbers -1.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i])
            return MachOArch(static_cast<Kind>(i));
    return MachOArch(Kind::other);
}

nlohmann::json writeJson(const MachOArch& arch) { return arch.description(); }

void readJson(const JsonIn& in, MachOArch& arch) { arch = MachOArch::fromDescription(in.as<std::string>()); }

} // namespace amb

std::size_t std::hash<amb::MachOArch>::operator()(const amb::MachOArch& arch) const noexcept
{
    // The kind's value is the seed; for Kind::other, each raw number is mixed in with a
    // multiply-and-add step.
    std::size_t seed = static_cast<std::size_t>(arch.kind());
    if (arch.kind() == amb::MachOArch::Kind::other) {
        seed = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(arch.cpuType());
        seed = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(arch.cpuSubtype());
    }
    return seed;
}
