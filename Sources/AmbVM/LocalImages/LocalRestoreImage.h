#pragma once

#include "AmbVM/Catalog/PlistNode.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "AmbVM/Download/ImageDigest.h"
#include "AmbVM/LocalImages/LocalRestoreImageError.h"
#include "AmbVM/LocalImages/LocalRestoreImageInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Restore images the user already has: where to look, which files to offer, and whether one is usable.
namespace amb::LocalRestoreImage {

inline constexpr std::string_view fileExtension = "ipsw";
inline constexpr std::uint64_t minimumBytes = 5'000'000'000;
inline constexpr std::string_view sidecarExtension = "sha256";

bool hasImageExtension(const std::filesystem::path& file);

// The folders that hold the user's mounted volumes: /media/$USER and /run/media/$USER.
std::vector<std::filesystem::path> defaultVolumeFolders();

// The restore-images folder beside `vmRoot`, the application's folder, ~/Downloads, ~/Ambrel-testday-kit,
// then four folders on every visible entry of the `volumes` folders (sorted by path); duplicates dropped.
std::vector<std::filesystem::path> searchFolders(const std::filesystem::path& appBundle, const std::filesystem::path& vmRoot,
                                                 const std::filesystem::path& home,
                                                 const std::vector<std::filesystem::path>& volumes);

// The regular ".ipsw" files directly in the folders, largest first. Never fails.
std::vector<std::filesystem::path> candidates(const std::vector<std::filesystem::path>& folders);

// Checks one file in order: present, a regular file, the extension, at least `minimumBytes`, the version
// list inside, the major version, then a checksum from a known entry of the same build or a sidecar.
// Throws LocalRestoreImageError, or std::system_error when the file cannot be read.
LocalRestoreImageInfo inspect(const std::filesystem::path& file, std::int64_t expectedMajor,
                              const std::vector<RestoreImageEntry>& known, std::uint64_t minimumBytes,
                              const DigestProgress& progress = {});

// The top-level dictionary of "Restore.plist" (else "BuildManifest.plist") inside the archive.
PlistDocument readVersionPlist(const std::filesystem::path& file);

ImageDigests hashes(const std::filesystem::path& file, std::uint64_t size, bool sha1, bool sha256,
                    const DigestProgress& progress = {});

// The SHA-256 (lower case) of the "<image>.sha256" file beside the image; absent when it is unusable.
std::optional<std::string> sidecarSHA256(const std::filesystem::path& file);

} // namespace amb::LocalRestoreImage
