#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace amb {

// One architecture slice of a Mach-O file. `other` keeps the CPU type and subtype exactly as read; every
// named case has no payload. JSON form: the description string.
class MachOArch {
public:
    enum class Kind : std::uint8_t { i386, x86_64, x86_64h, arm64, arm64e, arm, ppc, ppc64, other };

    // Classifies a raw CPU type and subtype (taken bit for bit as signed); never fails.
    MachOArch(std::int32_t cpuType, std::int32_t cpuSubtype);
    // A named case; `Kind::other` gives other(-1, -1), which is also the default.
    explicit MachOArch(Kind kind);
    MachOArch() : MachOArch(Kind::other) {}
    static MachOArch other(std::int32_t cpuType, std::int32_t cpuSubtype);

    Kind kind() const { return kind_; }
    // Meaningful for `other` only; 0 for the named cases.
    std::int32_t cpuType() const { return cpuType_; }
    std::int32_t cpuSubtype() const { return cpuSubtype_; }

    std::string description() const;
    bool isIntel64() const { return kind_ == Kind::x86_64 || kind_ == Kind::x86_64h; }
    bool isAppleSilicon() const { return kind_ == Kind::arm64 || kind_ == Kind::arm64e; }
    bool isLegacy() const { return kind_ == Kind::i386 || kind_ == Kind::ppc || kind_ == Kind::ppc64; }

    // The eight names decode to their case; any other string (cpu(…) included) to other(-1, -1).
    static MachOArch fromDescription(const std::string& text);

    bool operator==(const MachOArch&) const = default;

private:
    MachOArch(Kind kind, std::int32_t cpuType, std::int32_t cpuSubtype)
        : kind_(kind), cpuType_(cpuType), cpuSubtype_(cpuSubtype) {}

    Kind kind_;
    std::int32_t cpuType_ = 0;
    std::int32_t cpuSubtype_ = 0;
};

// JSON: the description string; a value that is not a string is a decoding error.
nlohmann::json writeJson(const MachOArch& arch);
void readJson(const JsonIn& in, MachOArch& arch);

} // namespace amb

template <>
struct std::hash<amb::MachOArch> {
    std::size_t operator()(const amb::MachOArch& arch) const noexcept;
};
