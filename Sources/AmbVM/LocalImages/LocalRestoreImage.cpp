/*
 * Validates a restore image file the user already has and reports its versions and how its
 * contents were verified. inspect() checks path status, extension and size before it opens the
 * archive through readVersionPlist(). It then validates the version texts from that plist and the
 * major version. The whole file is hashed only when a known catalog entry for the same build, or a
 * sidecar checksum, supplies a value to compare. Each refusal is thrown as a
 * LocalRestoreImageError whose kind names the step that failed.
 */
#include "AmbVM/LocalImages/LocalRestoreImage.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Scanner/Graphemes.h"
#include "AmbVM/Zip/ZipDirectory.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace amb::LocalRestoreImage {
namespace fs = std::filesystem;
namespace {

// Upper bound passed to zip.read for the version member: 16 << 20 is 16,777,216 bytes.
constexpr std::int64_t versionMemberLimit = 16 << 20;
// A sidecar larger than this many bytes is rejected before it is read.
constexpr std::uintmax_t largestSidecar = 4096;
// Both version texts may have at most 20 graphemes.
constexpr std::size_t longestVersionText = 20;

// Calls `visit` with every code point; false when the bytes are not valid UTF-8.
template <class Visit>
bool eachCodePoint(std::string_view text, Visit visit)
{
    // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence, which
    // ends the walk with false. A false from visit also stops it. Empty text yields true.
    for (int32_t i = 0, length = static_cast<int32_t>(text.size()); i < length;) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        if (c < 0 || !visit(c))
            return false;
    }
    return true;
}

bool plausibleProductVersion(const std::string& text)
{
    // Accepts dots and any code point with a numeric value, not only ASCII digits. For example,
    // "14.2.1" passes and "14.2b" fails on the b.
    return Graphemes::count(text) <= longestVersionText
        && eachCodePoint(text, [](UChar32 c) { return c == '.' || u_getNumericValue(c) != U_NO_NUMERIC_VALUE; });
}

bool plausibleBuildVersion(const std::string& text)
{
    // Only ASCII letters and digits are allowed, so "23C71" passes and "23C71 " fails on the
    // space.
    return Graphemes::count(text) <= longestVersionText && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::vector<std::string> stringList(plist_t node)
{
    // A missing or non-array node gives an empty list. A single non-string item also empties the
    // whole list rather than being skipped.
    if (!node || plist_get_node_type(node) != PLIST_ARRAY)
        return {};
    std::vector<std::string> out;
    for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
        auto text = Plist::string(plist_array_get_item(node, i));
        if (!text)
            return {};
        out.push_back(std::move(*text));
    }
    return out;
}

// Absent, non-string and empty values are all treated as missing.
std::optional<std::string> nonEmptyString(plist_t node)
{
    auto text = Plist::string(node);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

} // namespace

PlistDocument readVersionPlist(const fs::path& file)
{
    try {
        const ZipDirectory zip(file);
        const auto& entries = zip.entries();
        // Names are compared exactly. BuildManifest.plist is used only when no entry is named
        // Restore.plist.
        auto member = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Restore.plist"; });
        if (member == entries.end())
            member = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "BuildManifest.plist"; });
        if (member == entries.end())
            throw LocalRestoreImageError::notARestoreImage("no Restore.plist inside");
        const auto bytes = zip.read(*member, versionMemberLimit);
        auto document = PlistDocument::parse(bytes);
        // A parse failure and a root that is not a dictionary both count as not a restore image.
        if (!document || !Plist::isDictionary(document->root()))
            throw LocalRestoreImageError::notARestoreImage(member->name + " can’t be read");
        return std::move(*document);
    } catch (const ZipDirectory::ZipError& error) {
        // Failures the zip reader reports as ZipError become notARestoreImage, carrying the
        // reader's text as the detail.
        throw LocalRestoreImageError::notARestoreImage(error.text());
    }
}

ImageDigests hashes(const fs::path& file, std::uint64_t size, bool sha1, bool sha256, const DigestProgress& progress)
{
    return digestFile(file, size, sha1, sha256, progress);
}

std::optional<std::string> sidecarSHA256(const fs::path& file)
{
    fs::path sidecar = file;
    sidecar += ".";
    sidecar += sidecarExtension;
    std::error_code error;
    // symlink_status does not follow links, so a sidecar that is a link is ignored.
    const auto status = fs::symlink_status(sidecar, error);
    if (error || !fs::is_regular_file(status))
        return std::nullopt;
    const auto size = fs::file_size(sidecar, error);
    // If the size cannot be read, the size limit is skipped and reading is still attempted.
    if (!error && size > largestSidecar)
        return std::nullopt;
    std::ifstream in(sidecar, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read failure or text that is not valid UTF-8 makes the sidecar unusable.
    if (in.bad() || !eachCodePoint(text, [](UChar32) { return true; }))
        return std::nullopt;
    const auto start = text.find_first_not_of(" \n\t");
    if (start == std::string::npos)
        return std::nullopt;
    const auto end = text.find_first_of(" \n\t", start);
    const std::string first = asciiLowercased(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const bool hex = first.size() == 64
        && std::all_of(first.begin(), first.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? std::optional(first) : std::nullopt;
}

LocalRestoreImageInfo inspect(const fs::path& file, std::int64_t expectedMajor, const std::vector<RestoreImageEntry>& known,
                              std::uint64_t minimumBytes, const DigestProgress& progress)
{
    const std::string name = file.filename().string();
    std::error_code error;
    // fs::status follows links, so a dangling link is reported as notFound. A link to a real file
    // passes here and fails at the next check as notARegularFile.
    if (!fs::exists(fs::status(file, error)))
        throw LocalRestoreImageError::notFound(file.string());
    const auto status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status))
        throw LocalRestoreImageError::notARegularFile(name);
    if (!hasImageExtension(file))
        throw LocalRestoreImageError::wrongExtension(name);
    const auto rawSize = fs::file_size(file, error);
    // An unreadable size is taken as 0, which fails the size check unless minimumBytes is 0.
    const std::uint64_t size = error ? 0 : rawSize;
    if (size < minimumBytes)
        throw LocalRestoreImageError::tooSmall(static_cast<double>(size) / 1e9);

    const PlistDocument plist = readVersionPlist(file);
    const plist_t root = plist.root();
    auto productVersion = nonEmptyString(Plist::item(root, "ProductVersion"));
    if (!productVersion)
        throw LocalRestoreImageError::notARestoreImage("no macOS version inside");
    const plist_t buildNode = Plist::item(root, "ProductBuildVersion");
    // BuildVersion is consulted only when ProductBuildVersion is absent. A present but empty
    // ProductBuildVersion fails instead of falling back.
    auto buildVersion = nonEmptyString(buildNode ? buildNode : Plist::item(root, "BuildVersion"));
    if (!buildVersion)
        throw LocalRestoreImageError::notARestoreImage("no macOS version inside");
    if (!plausibleProductVersion(*productVersion) || !plausibleBuildVersion(*buildVersion))
        throw LocalRestoreImageError::notARestoreImage("unexpected version text");

    LocalRestoreImageInfo info{file, size, std::move(*productVersion), std::move(*buildVersion),
                               stringList(Plist::item(root, "SupportedProductTypes")),
                               LocalRestoreImageInfo::Checksum::notAvailable(), std::nullopt};
    // majorVersion() takes the first component of productVersion, e.g. "14.2.1" gives 14, and
    // compares it with the caller's expected major.
    if (info.majorVersion() != expectedMajor)
        throw LocalRestoreImageError::wrongMajor(info.productVersion, expectedMajor);

    // Only the first entry with the same build and at least one checksum is used. Entries of that
    // build without checksums are passed over.
    const auto entry = std::find_if(known.begin(), known.end(), [&](const RestoreImageEntry& e) {
        return e.buildVersion == info.buildVersion && (e.sha256 || e.sha1);
    });
    if (entry != known.end()) {
        // Only the digests the entry lists are computed. Each is compared with the lowercased
        // catalog value.
        const auto digests = hashes(file, size, entry->sha1.has_value(), entry->sha256.has_value(), progress);
        if (entry->sha256 && digests.sha256 != asciiLowercased(*entry->sha256))
            throw LocalRestoreImageError::checksumMismatch("SHA-256");
        if (entry->sha1 && digests.sha1 != asciiLowercased(*entry->sha1))
            throw LocalRestoreImageError::checksumMismatch("SHA-1");
        // When the entry has both checksums, both must match and SHA-256 is the algorithm
        // reported.
        info.checksum = LocalRestoreImageInfo::Checksum::verifiedCatalog(entry->sha256 ? "SHA-256" : "SHA-1");
        // A catalog match returns here without consulting any sidecar.
        return info;
    }

    const auto expected = sidecarSHA256(file);
    // Without a usable sidecar the image is still accepted, with its checksum left as
    // notAvailable.
    if (!expected)
        return info;
    // The mismatch error names the sidecar, e.g. "X.ipsw.sha256".
    if (hashes(file, size, false, true, progress).sha256 != *expected)
        throw LocalRestoreImageError::checksumMismatch(name + "." + std::string(sidecarExtension));
    info.checksum = LocalRestoreImageInfo::Checksum::verifiedSidecar();
    return info;
}

} // namespace amb::LocalRestoreImage
