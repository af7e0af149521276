#pragma once

#include "Ambrel/App/AppModel.h"
#include "Support/FakeDockStore.h"
#include "Support/Session/SessionTestSupport.h"
#include "Support/FakePasteboard.h"
#include "Support/TempFolder.h"

#include "AmbCore/Support/Folders.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {

// The desktop's side of launchers, remembering each request; the trash can be made to refuse.
class FakeLauncherDesktop final : public LauncherDesktop {
public:
    void registerEntries(const std::filesystem::path& folder) override;
    void open(const std::filesystem::path& bundle) override { opened.push_back(bundle); }
    void reveal(const std::filesystem::path& bundle) override { revealed.push_back(bundle); }
    std::optional<std::string> moveToTrash(const std::filesystem::path& path) override;
    int registrations() const;

    std::vector<std::filesystem::path> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> trashed;
    std::optional<std::string> trashRefuses;

private:
    mutable std::mutex mutex_;
    int registrations_ = 0;
};

// An application model on fakes: a private folder tree for every data folder, a virtual clock, a fake guest,
// host figures of the test's choosing and a state file whose reading and writing the test can break.
struct ModelFixture {
    TempFolder root;
    Folders::ScopedRoot scoped {root.path()};
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<FakeBackend> simulation = std::make_shared<FakeBackend>(true);
    std::shared_ptr<WindowJournal> journal = std::make_shared<WindowJournal>();
    HostCapabilities host {false, 0, 8, std::uint64_t(16) << 30, std::uint64_t(200) << 30};
    std::optional<StateStore::LoadOutcome> forcedOutcome;
    std::optional<std::string> saveFailure;
    bool writerHeld = true;
    bool preview = false;
    VMBundle::Environment environment;
    // Made by the virtual-Mac branch: the real backend, which touches nothing on this host.
    std::shared_ptr<GuestBackend> virtualMac;
    std::filesystem::path volumeAsked;
    std::shared_ptr<FakeLauncherDesktop> desktop = std::make_shared<FakeLauncherDesktop>();
    // The favourites every change of the model opens.
    std::shared_ptr<FakeDockStore> dock = std::make_shared<FakeDockStore>();

    AppWorld world();
    std::shared_ptr<AppModel> make();
    std::filesystem::path dataFolder() const { return Folders::dataFolder(false); }
    std::filesystem::path stateFile() const { return dataFolder() / "state.json"; }
};

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);
unsigned permissions(const std::filesystem::path& path);

} // namespace amb::test
