/*
 * Builds catalog errors. Each named constructor fills kind, payload and major, and the private
 * constructor turns those three into localized message text through textOf. The text is fixed when
 * the error is made, while equality compares only the three fields.
 */
#include "AmbVM/Catalog/CatalogError.h"

#include "AmbCore/Support/Localization.h"

namespace amb {
namespace {

// Picks the sentence for a kind. The payload is the detail, model or address, and only noImage
// uses major: noImage("VirtualMac2,1", 27) puts 27 and the model into its sentence.
std::string textOf(CatalogError::Kind kind, const std::string& payload, std::int64_t major)
{
    using K = CatalogError::Kind;
    switch (kind) {
    case K::malformed: return L("Apple’s restore-image catalog couldn’t be read ({}).", payload);
    case K::noImage: return L("Apple’s catalog lists no macOS {} image for {} yet.", major, payload);
    case K::untrustedURL: return L("Ambrel refused a restore-image address that isn’t on Apple’s servers ({}).", payload);
    case K::confirmationRequired: return L("Ambrel downloads a restore image only after you confirm the download.");
    case K::checksumFailed:
        return L("The downloaded restore image doesn’t match its checksum, so Ambrel didn’t keep it. Try the download again.");
    case K::busy: return L("A restore image is already being downloaded. Wait until it has finished.");
    }
    // Reached only for a Kind value outside the enumerators, which leaves the error with empty
    // text.
    return {};
}

} // namespace

CatalogError::CatalogError(Kind kind, std::string payload, std::int64_t major)
    : kind_(kind), payload_(std::move(payload)), major_(major)
{
    // Reads the stored members, not the parameters, because the initializer list has already moved
    // from `payload`.
    setText(textOf(kind_, payload_, major_));
}

CatalogError CatalogError::malformed(std::string detail) { return {Kind::malformed, std::move(detail), 0}; }
CatalogError CatalogError::noImage(std::string model, std::int64_t major) { return {Kind::noImage, std::move(model), major}; }
CatalogError CatalogError::untrustedURL(std::string address) { return {Kind::untrustedURL, std::move(address), 0}; }
// Kinds without a payload store an empty string and 0, so any two errors of one such kind compare
// equal.
CatalogError CatalogError::confirmationRequired() { return {Kind::confirmationRequired, {}, 0}; }
CatalogError CatalogError::checksumFailed() { return {Kind::checksumFailed, {}, 0}; }
CatalogError CatalogError::busy() { return {Kind::busy, {}, 0}; }

} // namespace amb
