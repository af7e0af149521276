#pragma once

#include "Ambrel/Dock/DockPreferenceStore.h"

#include <optional>
#include <string>
#include <vector>

namespace amb::test {

// Favourites in memory: no list at all until `tiles` is set; `syncs` false makes every store fail.
class FakeDockStore final : public DockPreferenceStore {
public:
    using Tiles = std::vector<std::string>;

    std::optional<Tiles> tiles;
    bool syncs = true;
    int writes = 0;
    int restarts = 0;

    std::optional<Tiles> persistentApps() const override { return tiles; }
    bool setPersistentApps(const Tiles& value) override
    {
        ++writes;
        tiles = value;
        return syncs;
    }
    void restartDock() override { ++restarts; }
};

} // namespace amb::test
