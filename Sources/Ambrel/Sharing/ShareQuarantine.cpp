#include "Ambrel/Sharing/ShareQuarantine.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

// Watches are added through /proc/self/fd/<descriptor>, a link that names the folder already opened, so it
// must be followed.
constexpr std::uint32_t watchMask = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ONLYDIR
    | IN_EXCL_UNLINK;
// What makes an item worth a look: created, moved in, written. A change of attributes counts only when it
// made a file executable: inotify reports extended-attribute changes (the watcher's own marks, and the
// user removing one) the same way as changes of mode or owner.
constexpr std::uint32_t examineMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in an open folder, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> entries(int folder)
{
    std::vector<std::string> names;
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return names;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

// The running stream: the inotify descriptor and the thread that reads it and hands each batch to the queue.
struct ShareQuarantine::Stream {
    UniqueFd inotify;
    UniqueFd wake;
    std::thread reader;

    ~Stream() { end(); }

    // Stops the reader; no batch is queued after this returns.
    void end()
    {
        if (!reader.joinable())
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake.get(), &one, sizeof one);
        reader.join();
    }
};

ShareQuarantine::ShareQuarantine(std::function<void()> beforeBatch) : beforeBatch_(std::move(beforeBatch)) {}

ShareQuarantine::~ShareQuarantine()
{
    stop();
}

void ShareQuarantine::start(const std::vector<fs::path>& paths)
{
    stop();
    if (paths.empty())
        return;
    auto stream = std::make_unique<Stream>();
    stream->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    stream->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stream->inotify || !stream->wake)
        return;
    stream_ = std::move(stream);
    queue_.sync([&] {
        for (const auto& path : paths) {
            // The root itself is the host's own folder and may be reached through a link.
            UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd)
                roots_.push_back({path, std::move(fd)});
        }
        for (std::size_t root = 0; root < roots_.size(); ++root)
            watchTree({root, {}}, false);
    });
    if (folders_.empty()) {
        stop();
        return;
    }
    const int inotify = stream_->inotify.get();
    const int wake = stream_->wake.get();
    stream_->reader = std::thread([this, inotify, wake] {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents != 0)
                return;
            const ssize_t n = ::read(inotify, buffer.data(), buffer.size());
            if (n > 0)
                queue_.async([this, batch = std::vector<char>(buffer.begin(), buffer.begin() + n)] { handle(batch); });
        }
    });
}

void ShareQuarantine::stop()
{
    if (!stream_)
        return;
    stream_->end();
    // Batches already queued run against an empty map and change nothing.
    queue_.sync([this] {
        folders_.clear();
        roots_.clear();
        executables_.clear();
    });
    stream_.reset();
}

UniqueFd ShareQuarantine::open(const Folder& folder) const
{
    UniqueFd current(::openat(roots_[folder.root].fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& component : folder.relative) {
        if (!current)
            break;
        current.reset(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

std::string ShareQuarantine::pathOf(const Folder& folder, std::string_view name) const
{
    fs::path path = roots_[folder.root].path / folder.relative;
    if (!name.empty())
        path /= name;
    return path.string();
}

void ShareQuarantine::watchTree(const Folder& top, bool markInside)
{
    std::vector<Folder> pending{top};
    while (!pending.empty()) {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        const UniqueFd fd = open(folder);
        if (!fd)
            continue;
        const int wd = ::inotify_add_watch(stream_->inotify.get(), selfPath(fd.get()).c_str(), watchMask);
        if (wd < 0)
            continue;
        folders_[wd] = folder;
        for (const auto& name : entries(fd.get())) {
            // Items that came in before their folder was watched sent no event of their own.
            struct stat status {};
            if (markInside) {
                status = mark(fd.get(), folder, name);
            } else if (::fstatat(fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                remember(status);
            }
            if (S_ISDIR(status.st_mode))
                pending.push_back({folder.root, folder.relative / name});
        }
    }
}

void ShareQuarantine::forgetTree(const Folder& folder)
{
    const std::string prefix = folder.relative.string() + "/";
    const auto inside = [&](const Folder& watched) {
        return watched.root == folder.root
            && (folder.relative.empty() || watched.relative == folder.relative
                || watched.relative.string().starts_with(prefix));
    };
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (inside(it->second)) {
            ::inotify_rm_watch(stream_->inotify.get(), it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

struct stat ShareQuarantine::mark(int folder, const Folder& where, const std::string& name)
{
    struct stat seen {};
    if (markIfRiskyAt(folder, name, pathOf(where, name), &seen))
        ++marked_;
    remember(seen);
    return seen;
}

void ShareQuarantine::remember(const struct stat& status)
{
    const std::pair key{status.st_dev, status.st_ino};
    if (S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0)
        executables_[key] = status.st_mode;
    else
        executables_.erase(key);
}

bool ShareQuarantine::becameExecutable(int folder, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const auto known = executables_.find({status.st_dev, status.st_ino});
    const bool changed = S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0
        && (known == executables_.end() || known->second != status.st_mode);
    remember(status);
    return changed;
}

void ShareQuarantine::handle(const std::vector<char>& batch)
{
    if (beforeBatch_)
        beforeBatch_();
    // Events of one folder come in runs: its descriptor is kept for the next event.
    int openWatch = -1;
    UniqueFd openFolder;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= batch.size()) {
        inotify_event event;
        std::memcpy(&event, batch.data() + offset, sizeof event);
        const std::size_t size = sizeof(inotify_event) + event.len;
        if (offset + size > batch.size())
            break;
        const char* name = batch.data() + offset + sizeof(inotify_event);
        offset += size;

        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: look at everything again (marks already there stay as they are).
            openWatch = -1;
            for (std::size_t root = 0; root < roots_.size(); ++root) {
                forgetTree({root, {}});
                watchTree({root, {}}, true);
            }
            continue;
        }
        if (event.mask & IN_IGNORED) {
            folders_.erase(event.wd);
            continue;
        }
        const auto watched = folders_.find(event.wd);
        if (watched == folders_.end() || event.len == 0)
            continue;
        const Folder where = watched->second;
        if (event.wd != openWatch) {
            openFolder = open(where);
            openWatch = event.wd;
        }
        // The folder is no longer reachable inside the share without a link: nothing in it is touched.
        if (!openFolder)
            continue;
        const std::string item(name);
        const bool isFolder = (event.mask & IN_ISDIR) != 0;
        const Folder child{where.root, where.relative / item};
        if (isFolder && (event.mask & IN_MOVED_FROM))
            forgetTree(child);
        if (isFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            watchTree(child, true);
        if ((event.mask & examineMask) || ((event.mask & IN_ATTRIB) && becameExecutable(openFolder.get(), item)))
            mark(openFolder.get(), where, item);
    }
}

} // namespace amb
