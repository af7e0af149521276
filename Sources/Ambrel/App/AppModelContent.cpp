/*
 * Fetches online content for the model: the download setup built from the world, a pass that
 * refreshes content, flushes beta sending and picks the compatibility database, a daily loop over
 * that pass, and the Guest Tools update check. refreshDaily holds only a weak pointer between
 * passes, so the loop ends once the model is gone. checkGuestToolsUpdate downloads a newer
 * package, writes it to a private temporary file on a worker, saves its manifest, stages it in the
 * shared folder and records the offered version; each failure becomes a note and ends the check.
 */
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Compat/CompatUpdater.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbCore/Support/Uuid.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbVM/SetupStaging.h"
#include "Ambrel/App/ContentDownloads.h"
#include "Ambrel/App/ContentProblem.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/Session/ErrorText.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace amb {
namespace fs = std::filesystem;
namespace {

// A new file of the user's temporary folder, made by this call alone and readable only by the user.
fs::path writeTemporaryPackage(const std::vector<std::uint8_t>& bytes)
{
    // A random UUID in the name. O_EXCL makes the open fail if the file already exists, O_NOFOLLOW
    // refuses a symlink there, and 0600 leaves it readable by the user only.
    const fs::path file = Folders::temporary() / ("amb-gt-" + randomUuidString() + ".pkg");
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), file.string());
    try {
        // write may write fewer bytes than asked, so the loop resumes at `done`; an interrupted
        // call (EINTR) is retried.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), file.string());
            done += static_cast<std::size_t>(n);
        }
        // Flushed to disk before the path is handed on for staging.
        if (::fsync(fd.get()) != 0)
            throw std::system_error(errno, std::generic_category(), file.string());
    } catch (...) {
        ::unlink(file.c_str());
        // The partial file is unlinked first, so a failed write leaves nothing behind.
        throw;
    }
    return file;
}

} // namespace

ContentDownloads::Setup AppModel::contentSetup(const AppWorld& world)
{
    // The third argument is true when the world is a preview or has no network.
    ContentDownloads::Setup setup =
        ContentDownloads::standard(world.defaults, world.clock, world.isPreview || world.noNetwork);
    if (world.content)
        setup.service = world.content;
    if (world.feedURL)
        setup.feedURL = *world.feedURL;
    setup.client = world.get;
    return setup;
}

QCoro::Task<void> AppModel::refreshOnlineData()
{
    // Held for the whole coroutine so the model outlives each await.
    const auto self = shared_from_this();
    const auto content = content_;
    co_await content->refreshContent();
    // The beta model's sending pass rides on this refresh (at launch, then every 24 hours).
    if (const auto beta = beta_)
        co_await beta->flush();
    const auto fetched = co_await content->fetchFeed();
    // Always against the built-in copy: a day without the feed returns to it.
    CompatDatabase chosen = CompatUpdater::newer(fetched, bundledCompat_);
    // An unchanged database sets nothing, reassesses nothing and writes no note.
    if (chosen == compat.get())
        co_return;
    // Read before the move below; "?" stands in the note when the database carries no update
    // stamp.
    const std::string stamp = chosen.updated.value_or("?");
    compat.set(std::move(chosen));
    // Apps already scanned are assessed again against the new database.
    if (const auto& report = scan.get())
        assess(report->apps);
    note("Compatibility database updated (" + stamp + ").");
}

QCoro::Task<void> AppModel::refreshDaily(std::weak_ptr<AppModel> weak)
{
    for (;;) {
        std::shared_ptr<SessionClock> clock;
        // Locked once per pass. Only the clock is kept across the 24-hour sleep, so the sleep
        // never keeps the model alive.
        if (auto self = weak.lock()) {
            co_await self->refreshOnlineData();
            clock = self->world_.clock;
        }
        if (!clock)
            co_return;
        co_await clock->sleep(std::chrono::hours(24));
    }
}

QCoro::Task<void> AppModel::checkGuestToolsUpdate()
{
    // Nothing to update in a simulation or without an agent link.
    if (isSimulation.get() || !session_->link())
        co_return;
    const auto self = shared_from_this();
    const auto content = content_;
    // Skipped when the check is not yet due, or when an update is already staged from an earlier
    // run of this check.
    if (!ContentDownloads::due("guest-tools", world_.clock->now(), *world_.defaults) || guestToolsUpdate.get())
        co_return;
    // The installed version is whatever the agent reported in its hello.
    const std::string installed = session_->link()->agentHello().softwareVersion;
    std::optional<ContentDownloads::Offered> offered;
    try {
        offered = co_await content->newerGuestTools(installed);
    } catch (...) {
        note("Guest Tools update check: " + errorText(std::current_exception()));
        co_return;
    }
    if (!offered)
        co_return;
    const fs::path share = backend()->sharedFolder();
    try {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = co_await content->download(offered->first, offered->second);
        } catch (const ContentProblem&) {
            // A ContentProblem passes through unchanged; every other download error is rewrapped
            // as a download UpdateError. The outer catch turns each of them into a note.
            throw;
        } catch (const ContentServiceError& error) {
            throw ContentDownloads::UpdateError::download(error.description());
        } catch (const std::exception& error) {
            throw ContentDownloads::UpdateError::download(error.what());
        }
        // Runs on a worker, so it captures copies of everything it uses rather than the model.
        auto stage = [bytes, content, manifest = offered->first.manifest, share] {
            const fs::path temporary = writeTemporaryPackage(bytes);
            // Unlinks the temporary package when the lambda ends, whether staging succeeds or
            // throws.
            struct Remove {
                fs::path file;
                ~Remove() { ::unlink(file.c_str()); }
            } remove {temporary};
            content->saveManifest(manifest, "guest-tools");
            SetupStaging::stageGuestTools(temporary, share);
        };
        co_await background(stage);
    } catch (...) {
        note("Guest Tools update check: " + errorText(std::current_exception()));
        co_return;
    }
    // Once set, later checks stop at the early return above.
    guestToolsUpdate.set(offered->second.version);
    note("Ambrel Guest Tools " + offered->second.version + " staged in the shared folder.");
}

} // namespace amb
