#include "ModelFixture.h"

#include "Ambrel/Beta/HttpDiagnosticsService.h"
#include "Ambrel/Dock/DockTiles.h"
#include "Ambrel/UI/Settings/UninstallSheet.h"
#include "Support/App/LauncherFixture.h"
#include "Support/LocalHttpsServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>

#include <fstream>

namespace amb::test {
namespace {

namespace fs = std::filesystem;
using State = UninstallSheet::State;

class UninstallSheetTest : public ::testing::Test {
protected:
    std::shared_ptr<AppModel> make(AppWorld world)
    {
        model = AppModel::create(std::move(world));
        model->quitApplication = [this] { ++quits; };
        return model;
    }

    static bool planned(const UninstallSheet& sheet)
    {
        return spinUntil([&] { return sheet.plan().has_value(); });
    }

    ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    int quits = 0;
};

TEST_F(UninstallSheetTest, MeasuresThenConfirmsAndReadOnlyRemovesNothing)
{
    make(fixture.world());
    model->readOnly = true;
    fs::create_directories(Folders::dataFolder() / "Logs");
    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    EXPECT_EQ(sheet.state(), State::measuring);
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    ASSERT_TRUE(planned(sheet));
    EXPECT_EQ(sheet.state(), State::confirming);
    EXPECT_TRUE(sheet.removeButton()->isEnabled());
    EXPECT_FALSE(sheet.vmLine()->isVisibleTo(&sheet)) << "no virtual Mac on disk";
    EXPECT_EQ(sheet.list()->layout()->count(), int(sheet.plan()->items.size()));
    EXPECT_TRUE(sheet.totalLine()->text().startsWith("Frees "));

    sheet.remove();
    EXPECT_EQ(sheet.state(), State::confirming) << "a review run removes nothing";
    EXPECT_TRUE(fs::exists(Folders::dataFolder()));
    sheet.reject();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(UninstallSheetTest, EscapeClosesWhileMeasuringButNotWhileRemoving)
{
    make(fixture.world());
    {
        UninstallSheet sheet(*model, nullptr);
        sheet.open();
        sheet.reject();
        EXPECT_FALSE(sheet.isVisible());
        ASSERT_TRUE(planned(sheet)) << "the measurement ends before the sheet goes";
    }
    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    ASSERT_TRUE(planned(sheet));
    sheet.removeButton()->click();
    EXPECT_EQ(sheet.state(), State::removing);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    EXPECT_EQ(sheet.removeButton()->text(), "Removing…");
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
}

TEST_F(UninstallSheetTest, RemovalLeavesNothingOfOursAndSendsTheOwedDeletionOnce)
{
    TempFolder served;
    LocalHttpsServer server(served.path());
    const fs::path tokens = fixture.root / "server-token";
    AppWorld world = fixture.world();
    world.diagnosticsService = [&] {
        HttpDiagnosticsService::Options options;
        options.base = server.url("/answer/200/-/beta/");
        options.tokenFile = tokens;
        options.caBundle = server.certificate();
        return std::make_shared<HttpDiagnosticsService>(options);
    };
    make(std::move(world));

    // A kept app with its launcher, its entry and its tile among the user's own.
    const fs::path launcher = Folders::userApplications() / "Ambrel" / "Foo.app";
    LauncherFixture::plantBundle(launcher, "com.example.foo");
    model->state.modify([&](PersistedState& s) {
        s.migrated.push_back({"com.example.foo", "Foo", "/Apps/Foo.app", "/Applications/Foo.app", launcher.string(), {}});
        s.beta.serverDeletePending = true;
    });
    model->save();
    const std::string ours = DockTiles::tile(launcher, "Foo", "com.ambrel.shim.x");
    fixture.dock->setPersistentApps({"org.gnome.Nautilus.desktop", ours});
    model->world().defaults->set("amb-example", true);
    ASSERT_TRUE(fs::exists(Folders::dataFolder() / "state.json"));

    UninstallSheet sheet(*model, nullptr);
    sheet.open();
    ASSERT_TRUE(planned(sheet));
    sheet.remove();
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }));

    // Whatever runs on until the process ends writes nothing back.
    model->save();
    model->state.modify([](PersistedState& s) { s.settings.cpuCount = 3; });
    model->save();
    model->world().defaults->set("amb-example", false);
    for (const fs::path& gone : {Folders::applicationSupport() / "Ambrel", Folders::dataFolder(),
                                 Folders::configuration() / "Ambrel", Folders::caches() / "Ambrel",
                                 Folders::userApplications() / "Ambrel"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    EXPECT_EQ(fixture.desktop->trashed, std::vector<fs::path>{launcher});
    EXPECT_EQ(fixture.dock->persistentApps(), std::vector<std::string>{"org.gnome.Nautilus.desktop"});
    std::size_t deletions = 0;
    for (const auto& path : server.requests())
        if (path.find("diagnostics/delete") != std::string::npos)
            ++deletions;
    EXPECT_EQ(deletions, 1u);
    EXPECT_FALSE(model->log->empty());
}

} // namespace
} // namespace amb::test
