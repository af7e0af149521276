/*
 * Builds LocalRestoreImageError values and their user-facing text. Each named factory passes its
 * kind and the fields that kind needs to the private constructor. The constructor immediately
 * renders the localized message with textOf() and stores it with setText(). The raw fields stay
 * readable through the accessors and are what operator== compares.
 */
#include "AmbVM/LocalImages/LocalRestoreImageError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

// Picks one localized sentence per kind. Each kind reads only the fields its factory fills:
// tooSmall uses sizeGB, wrongMajor uses payload and want, and the rest use payload.
std::string textOf(LocalRestoreImageError::Kind kind, const std::string& payload, double sizeGB, std::int64_t want)
{
    using K = LocalRestoreImageError::Kind;
    switch (kind) {
    case K::notFound: return L("There is no file at {}.", payload);
    case K::notARegularFile: return L("{} isn’t a file Ambrel can use (a folder, alias or link).", payload);
    case K::wrongExtension:
        return L("{} isn’t a macOS restore image (Apple’s restore images end in “.ipsw”).", payload);
    case K::tooSmall:
        // The size is formatted to one decimal place, so 4.812 reads as "4.8".
        return L("This file is only {} GB — a complete macOS restore image is well over 10 GB. The copy is probably incomplete.",
                 fmt::format("{:.1f}", sizeGB));
    case K::notARestoreImage: return L("This file isn’t a complete macOS restore image ({}).", payload);
    case K::wrongMajor: return L("This restore image is macOS {}. Ambrel’s virtual Mac uses macOS {}.", payload, want);
    case K::checksumMismatch:
        return L("This restore image doesn’t match its checksum ({}). The copy is damaged — copy it again or download it from Apple again.",
                 payload);
    case K::refusedByVirtualization: return L("This Mac can’t install this restore image: {}", payload);
    }
    // Reached only for a value outside the enumerators, and yields empty text.
    return {};
}

} // namespace

LocalRestoreImageError::LocalRestoreImageError(Kind kind, std::string payload, double sizeGB, std::int64_t want)
    : kind_(kind), payload_(std::move(payload)), sizeGB_(sizeGB), want_(want)
{
    // The message is rendered once, here, from the same fields that operator== compares.
    setText(textOf(kind_, payload_, sizeGB_, want_));
}

using E = LocalRestoreImageError;
E E::notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
E E::notARegularFile(std::string name) { return {Kind::notARegularFile, std::move(name)}; }
E E::wrongExtension(std::string name) { return {Kind::wrongExtension, std::move(name)}; }
// tooSmall carries an empty payload, and the others leave sizeGB at 0. Equality therefore also
// compares these defaulted slots.
E E::tooSmall(double sizeGB) { return {Kind::tooSmall, {}, sizeGB}; }
E E::notARestoreImage(std::string detail) { return {Kind::notARestoreImage, std::move(detail)}; }
// The found version travels as the payload, while want holds the expected major.
E E::wrongMajor(std::string found, std::int64_t want) { return {Kind::wrongMajor, std::move(found), 0, want}; }
E E::checksumMismatch(std::string what) { return {Kind::checksumMismatch, std::move(what)}; }
E E::refusedByVirtualization(std::string reason) { return {Kind::refusedByVirtualization, std::move(reason)}; }

} // namespace amb
