#include "Ambrel/Sharing/ShareQuarantine.h"

#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t watchMask = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ONLYDIR
    | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// What makes an item worth a look: created, metadata or owner changed, moved in, written.
constexpr std::uint32_t examineMask = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_CLOSE_WRITE;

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

ShareQuarantine::ShareQuarantine() = default;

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
        roots_ = paths;
        for (const auto& root : roots_)
            watchTree(root, false);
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
    });
    stream_.reset();
}

void ShareQuarantine::watchTree(const fs::path& folder, bool markInside)
{
    const int wd = ::inotify_add_watch(stream_->inotify.get(), folder.c_str(), watchMask);
    if (wd < 0)
        return;
    folders_[wd] = folder;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        // Items that came in before their folder was watched sent no event of their own.
        if (markInside)
            mark(path);
        if (it->is_directory(error) && !it->is_symlink(error)) {
            const int child = ::inotify_add_watch(stream_->inotify.get(), path.c_str(), watchMask);
            if (child >= 0)
                folders_[child] = path;
        }
    }
}

void ShareQuarantine::forgetTree(const fs::path& folder)
{
    const std::string prefix = folder.string() + "/";
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->second == folder || it->second.string().starts_with(prefix)) {
            ::inotify_rm_watch(stream_->inotify.get(), it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void ShareQuarantine::mark(const fs::path& path)
{
    if (markIfRisky(path))
        ++marked_;
}

void ShareQuarantine::handle(const std::vector<char>& batch)
{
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
            for (const auto& root : std::vector<fs::path>(roots_)) {
                forgetTree(root);
                watchTree(root, true);
            }
            continue;
        }
        if (event.mask & IN_IGNORED) {
            folders_.erase(event.wd);
            continue;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end() || event.len == 0)
            continue;
        const fs::path path = folder->second / std::string(name);
        const bool isFolder = (event.mask & IN_ISDIR) != 0;
        if (isFolder && (event.mask & IN_MOVED_FROM))
            forgetTree(path);
        if (isFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            watchTree(path, true);
        if (event.mask & examineMask)
            mark(path);
    }
}

} // namespace amb
