#include "AmbCore/Model/StateStore.h"

#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

enum class ReadStatus { ok, missing, failed };

constexpr std::size_t chunkSize = 1 << 16;

// O_NONBLOCK: a FIFO at the path must not hang the load; it is refused as not a regular file.
ReadStatus openFile(const fs::path& path, UniqueFd& fd, std::uint64_t& size)
{
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return ReadStatus::missing;
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? ReadStatus::failed : ReadStatus::missing;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return ReadStatus::failed;
    size = static_cast<std::uint64_t>(info.st_size);
    return ReadStatus::ok;
}

// Up to `max` bytes from `offset`; fewer only at the end of the file. Nothing on a read error.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t max)
{
    std::string out(max, '\0');
    std::size_t filled = 0;
    while (filled < max) {
        const ssize_t got = ::pread(fd, out.data() + filled, max - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    out.resize(filled);
    return out;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Both open files hold the same bytes; compared a chunk at a time.
bool sameBytes(int a, int b)
{
    struct stat infoA {}, infoB {};
    if (::fstat(a, &infoA) != 0 || ::fstat(b, &infoB) != 0 || infoA.st_size != infoB.st_size)
        return false;
    for (std::uint64_t offset = 0;; offset += chunkSize) {
        const auto chunkA = readAt(a, offset, chunkSize);
        const auto chunkB = readAt(b, offset, chunkSize);
        if (!chunkA || !chunkB || *chunkA != *chunkB)
            return false;
        if (chunkA->size() < chunkSize)
            return true;
    }
}

bool holds(const fs::path& path, int source)
{
    UniqueFd fd;
    std::uint64_t size = 0;
    return openFile(path, fd, size) == ReadStatus::ok && sameBytes(fd.get(), source);
}

// The set-aside copy with the highest number in its name, if any.
std::optional<fs::path> newestCopy(const fs::path& folder)
{
    std::optional<fs::path> newest;
    long long newestSeconds = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "state.unreadable-", suffix = ".json";
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() == prefix.size() + suffix.size())
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18)
            continue;
        const long long seconds = std::stoll(digits);
        if (!newest || seconds > newestSeconds) {
            newest = it->path();
            newestSeconds = seconds;
        }
    }
    return newest;
}

// Copies the open damaged file durably to `target`, a chunk at a time, without ever replacing a file
// there. True when `target` then holds exactly its bytes, or the newest copy set aside already does.
bool setAside(const fs::path& target, int source)
{
    const fs::path folder = target.parent_path();
    if (const auto newest = newestCopy(folder); newest && holds(*newest, source))
        return true;
    std::string pattern = (folder / ".state.unreadable.XXXXXX").string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd)
        return false;
    bool written = ::fchmod(fd.get(), 0600) == 0;
    for (std::uint64_t offset = 0; written; offset += chunkSize) {
        const auto chunk = readAt(source, offset, chunkSize);
        written = chunk && writeAll(fd.get(), *chunk);
        if (chunk && chunk->size() < chunkSize)
            break;
    }
    written = written && ::fsync(fd.get()) == 0;
    fd.reset();
    // link() fails with EEXIST rather than replace a file of that name.
    const bool linked = written && ::link(pattern.c_str(), target.c_str()) == 0;
    const int linkError = errno;
    ::unlink(pattern.c_str());
    if (!linked)
        return written && linkError == EEXIST && holds(target, source);
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return true;
}

fs::path unreadableCopyPath(const fs::path& url)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return url.parent_path() / ("state.unreadable-" + std::to_string(seconds) + ".json");
}

} // namespace

StateStore StateStore::defaultStore(bool simulation)
{
    return StateStore{Folders::dataFolder(!simulation) / "state.json"};
}

StateStore::LoadResult StateStore::loadReporting() const
{
    try {
        UniqueFd fd;
        std::uint64_t size = 0;
        switch (openFile(url, fd, size)) {
        case ReadStatus::missing:
            return {PersistedState{}, LoadOutcome::missing};
        case ReadStatus::failed:
            return {PersistedState{}, LoadOutcome::readError};
        case ReadStatus::ok:
            break;
        }
        // A state file that large is damaged whatever it holds; it is not read into memory.
        if (size <= maxFileBytes) {
            // One byte more than the size shows a file that grew meanwhile.
            const auto bytes = readAt(fd.get(), 0, static_cast<std::size_t>(size) + 1);
            if (!bytes)
                return {PersistedState{}, LoadOutcome::readError};
            if (bytes->size() <= maxFileBytes)
                if (auto state = decode(*bytes))
                    return {std::move(*state), LoadOutcome::loaded};
        }
        // Without a safe copy the damaged file is the only one: the caller must not save over it.
        if (!setAside(unreadableCopyPath(url), fd.get()))
            return {PersistedState{}, LoadOutcome::readError};
        return {PersistedState{}, LoadOutcome::damaged};
    } catch (const std::exception&) {
        // Out of memory, for one: the file is not known to be damaged, so it must not be overwritten.
        return {PersistedState{}, LoadOutcome::readError};
    }
}

PersistedState StateStore::load() const { return loadReporting().state; }

std::string StateStore::encode(const PersistedState& state)
{
    return JsonText::write(writeJson(state), JsonText::Style::pretty);
}

std::optional<PersistedState> StateStore::decode(std::string_view bytes)
{
    try {
        return decodeJson<PersistedState>(JsonText::parse(bytes));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

void StateStore::save(const PersistedState& state) const
{
    try {
        const fs::path folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
        Folders::ensure(folder, 0700);
        writeFileAtomically(url, encode(state), 0600);
    } catch (const std::system_error& error) {
        throw StateSaveError(error.what(), error.code());
    }
}

} // namespace amb
