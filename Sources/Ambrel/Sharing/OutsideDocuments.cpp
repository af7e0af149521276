/*
 * Implements the copying of outside documents. `open` qualifies each document and keeps a
 * descriptor to it. `copyIntoShare` copies every kept descriptor into a timestamped folder inside
 * a work folder, then hands that folder to `ShareIO::moveIn` under "Copies". The checks and the
 * copy use the same descriptor, so no path is resolved twice. The work folder is removed whether
 * or not the copy succeeded.
 */
#include "Ambrel/Sharing/OutsideDocuments.h"

#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb::OutsideDocuments {
namespace fs = std::filesystem;
namespace {

bool isInLibrary(const std::string& path, const fs::path& home)
{
    // The trailing slash keeps a sibling such as "/home/a/Library2" from matching
    // "/home/a/Library/".
    const std::string library = SafePaths::standardized(home.string()) + "/Library/";
    return path.starts_with(library);
}

// Copies everything the descriptor holds into a new file `name` of `folder`.
void copyFile(int from, int folder, const std::string& name)
{
    // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a link placed at that
    // name.
    UniqueFd to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!to)
        throw std::system_error(errno, std::generic_category(), name);
    for (;;) {
        // With null offsets, both file positions are used and advanced, so the fallback below
        // carries on from where this stopped; a return of 0 means the source is used up.
        const ssize_t n = ::copy_file_range(from, nullptr, to.get(), nullptr, 1 << 30, 0);
        if (n == 0)
            break;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Only these errors switch to plain reads and writes; any other error fails the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            throw std::system_error(errno, std::generic_category(), name);
        // File systems that cannot copy between themselves: plain reads and writes from where it stopped.
        char buffer[1 << 16];
        for (;;) {
            const ssize_t r = ::read(from, buffer, sizeof buffer);
            if (r == 0)
                break;
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), name);
            }
            // Loops to cover short writes until the whole chunk is written.
            for (ssize_t written = 0; written < r;) {
                const ssize_t w = ::write(to.get(), buffer + written, static_cast<std::size_t>(r - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    throw std::system_error(errno, std::generic_category(), name);
                written += w;
            }
        }
        // The fallback has reached the end of the source, so the outer loop ends too.
        break;
    }
    // Flushes the copy to disk before the folder is moved into the share.
    if (::fsync(to.get()) != 0)
        throw std::system_error(errno, std::generic_category(), name);
}

} // namespace

std::optional<Opened> open(const fs::path& document, const fs::path& home)
{
    const std::string path = SafePaths::standardized(document.string());
    if (isInLibrary(path, home))
        return std::nullopt;
    const auto components = SafePaths::pathComponents(path);
    if (components.empty())
        return std::nullopt;
    // A hidden component anywhere disqualifies the path, e.g. "/home/a/.cache/x".
    for (const auto component : components)
        if (component.starts_with('.'))
            return std::nullopt;

    UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // All but the last component are directories, each opened relative to the one before; the loop
    // stops at the first failure, leaving `at` empty.
    for (std::size_t i = 0; at && i + 1 < components.size(); ++i)
        at.reset(::openat(at.get(), std::string(components[i]).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at)
        return std::nullopt;
    const std::string name(components.back());
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; it fails the regular-file test below.
    UniqueFd file(::openat(at.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // The size check is inclusive: a file of exactly `maximumSize` bytes qualifies.
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::uint64_t>(status.st_size) > maximumSize)
        return std::nullopt;
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return Opened{std::move(file), name};
}

std::string uniqueName(const std::string& name, std::set<std::string>& used)
{
    std::string chosen = name;
    if (used.contains(chosen)) {
        const auto dot = name.rfind('.');
        // A leading dot does not count as an extension separator, so ".profile" counts as a name
        // with no extension.
        const bool hasExtension = dot != std::string::npos && dot != 0;
        const std::string stem = hasExtension ? name.substr(0, dot) : name;
        const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
        // For example, with "Report.pdf" used, the next is "Report 2.pdf", then "Report 3.pdf";
        // "Notes" becomes "Notes 2." with a trailing dot.
        for (int n = 2; used.contains(chosen); ++n)
            chosen = stem + " " + std::to_string(n) + "." + extension;
    }
    used.insert(chosen);
    return chosen;
}

std::string folderName(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%S", &local);
    std::string text = stamp;
    std::ranges::replace(text, ':', '.');
    // The four UUID characters make two folders created in the same second unlikely to clash.
    return text + "-" + randomUuidString().substr(0, 4);
}

Result copyIntoShare(const std::vector<fs::path>& documents, const fs::path& share, const fs::path& home)
{
    Result result;
    std::vector<Opened> opened;
    for (const auto& document : documents)
        if (auto file = open(document, home))
            opened.push_back(std::move(*file));
    // True when any document failed `open`.
    result.skippedSome = opened.size() < documents.size();
    if (opened.empty())
        return result;

    const std::string name = folderName(std::chrono::system_clock::now());
    fs::path work;
    try {
        // `work` is set before any other step, so the cleanup below can remove it if a later step
        // throws.
        work = ShareIO::makeWorkFolder(share);
        const fs::path staged = work / name;
        fs::create_directory(staged);
        const UniqueFd folder(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            throw std::system_error(errno, std::generic_category(), name);
        std::set<std::string> used;
        for (const auto& file : opened)
            copyFile(file.file.get(), folder.get(), uniqueName(file.name, used));
        // Moved only after every file is copied and synced, so the share never sees a partial
        // folder.
        ShareIO::moveIn(staged, {std::string(copiesFolder)}, share);
        result.folder = share / copiesFolder / name;
        // A `std::set` iterates in ascending order, which gives the copy list its order.
        for (const auto& used_name : used)
            result.copies.push_back(result.folder / used_name);
    } catch (const std::exception& error) {
        result.failure = error.what();
        result.copies.clear();
    }
    // Empty when `makeWorkFolder` threw; errors during removal are ignored.
    if (!work.empty()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    return result;
}

} // namespace amb::OutsideDocuments
