#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// Copies of documents outside the shared folders, placed in the application's share under "Copies". Each
// document is opened once, from its lexically normalised path, one component at a time without following a
// link; what that descriptor shows is checked, and the copy is read from it. So a path with "link/.." or a
// link swapped in meanwhile can never be checked as one file and copied as another. Blocking: run it on a
// worker thread. Stateless; any thread.
namespace OutsideDocuments {

inline constexpr std::uint64_t maximumSize = 4294967296; // 4 GiB
inline constexpr std::string_view copiesFolder = "Copies";

// An opened document that may be copied.
struct Opened {
    UniqueFd file;
    std::string name;
};

// The document opened for copying, or nothing when it does not qualify: not a regular file, larger than
// 4 GiB, a hidden component, in the Library of `home`, reached through a link, or not there.
std::optional<Opened> open(const std::filesystem::path& document, const std::filesystem::path& home);

// `name` made unique among `used` ("Report 2.pdf", "Notes 2."), and recorded there.
std::string uniqueName(const std::string& name, std::set<std::string>& used);

// "<local time as 2026-12-13T035742>-<the first four characters of a new UUID>".
std::string folderName(std::chrono::system_clock::time_point now);

struct Result {
    // The copies, in ascending order of their names; empty when nothing was copied.
    std::vector<std::filesystem::path> copies;
    std::filesystem::path folder;
    // Fewer documents qualified than were given.
    bool skippedSome = false;
    // Why the copy failed (nothing was placed in the share then).
    std::optional<std::string> failure;
};

// Copies the documents that qualify into one new folder under the share's "Copies" folder; the share sees
// the folder only once it is whole.
Result copyIntoShare(const std::vector<std::filesystem::path>& documents, const std::filesystem::path& share,
                     const std::filesystem::path& home);

} // namespace OutsideDocuments
} // namespace amb
