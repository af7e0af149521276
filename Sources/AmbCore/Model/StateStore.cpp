#include "AmbCore/Model/StateStore.h"

#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"

#include <array>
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

ReadStatus readWhole(int fd, std::string& out)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return ReadStatus::failed;
    out.clear();
    out.reserve(static_cast<size_t>(info.st_size));
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadStatus::failed;
        if (got == 0)
            return ReadStatus::ok;
        out.append(buffer.data(), static_cast<size_t>(got));
    }
}

ReadStatus readFile(const fs::path& path, std::string& out)
{
    // O_NONBLOCK: a FIFO at the path must not hang the load; it is refused as not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return ReadStatus::missing;
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? ReadStatus::failed : ReadStatus::missing;
    }
    return readWhole(fd.get(), out);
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

bool holds(const fs::path& path, std::string_view bytes)
{
    std::string existing;
    return readFile(path, existing) == ReadStatus::ok && existing == bytes;
}

// Puts `bytes` (the damaged file as read) durably under `target` without ever replacing a file there.
// True when `target` then holds exactly these bytes.
bool setAside(const fs::path& target, std::string_view bytes)
{
    const fs::path folder = target.parent_path();
    std::string pattern = (folder / ".state.unreadable.XXXXXX").string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd)
        return false;
    const bool written = writeAll(fd.get(), bytes) && ::fchmod(fd.get(), 0600) == 0 && ::fsync(fd.get()) == 0;
    fd.reset();
    // link() fails with EEXIST rather than replace a file of that name.
    const bool linked = written && ::link(pattern.c_str(), target.c_str()) == 0;
    const int linkError = errno;
    ::unlink(pattern.c_str());
    if (!linked)
        return written && linkError == EEXIST && holds(target, bytes);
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
        std::string bytes;
        switch (readFile(url, bytes)) {
        case ReadStatus::missing:
            return {PersistedState{}, LoadOutcome::missing};
        case ReadStatus::failed:
            return {PersistedState{}, LoadOutcome::readError};
        case ReadStatus::ok:
            break;
        }
        if (auto state = decode(bytes))
            return {std::move(*state), LoadOutcome::loaded};
        // Without a safe copy the damaged file is the only one: the caller must not save over it.
        if (!setAside(unreadableCopyPath(url), bytes))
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
