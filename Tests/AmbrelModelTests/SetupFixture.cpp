/*
 * Builds an `AppModel` for the virtual Mac's set-up tests. The constructor sets the host's kind
 * and lines the fake clock up with the real one. `make` wires the fixture's fields into the world:
 * a virtual Mac that is `machine` when set, or a `VMGuestBackend` on the fake driver otherwise.
 * `events` reads the set-up steps back from the beta program's diagnostics queue.
 */
#include "SetupFixture.h"

#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/Beta/BetaModel.h"

#include <fstream>

namespace amb::test {
namespace fs = std::filesystem;

SetupFixture::SetupFixture(bool appleSilicon)
{
    host.isAppleSilicon = appleSilicon;
    // The OS major version is 15 with Apple silicon and 0 without it.
    host.osMajor = appleSilicon ? 15 : 0;
    volumes = {root / "media"};
    // The diagnostics queue checks event times against the real clock.
    clock->advance(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - clock->now()));
}

std::shared_ptr<AppModel> SetupFixture::make()
{
    AppWorld w = world();
    // The host is read when the backend asks for it, so changes to `host` after `make` still reach
    // it. Each call without `machine` builds a new backend and keeps the latest one in
    // `virtualMac`.
    w.virtualMac = [this](const VMBundle& bundle) -> std::shared_ptr<GuestBackend> {
        if (machine)
            return machine;
        VMGuestBackend::Platform platform;
        platform.driver = driver;
        platform.host = [this] { return host; };
        virtualMac = std::make_shared<VMGuestBackend>(bundle, platform);
        return virtualMac;
    };
    w.downloadImage = download;
    w.betaChannel = "beta";
    w.content = content;
    w.feedURL = feedURL;
    w.get.caBundle = caBundle;
    w.volumeFolders = volumes;
    auto model = AppModel::create(std::move(w));
    model->readOnly = preview;
    // Acknowledging the notice is what turns diagnostics on for a test that asks for them.
    if (diagnostics)
        model->beta()->acknowledgeNotice();
    return model;
}

std::vector<std::string> SetupFixture::events(const AppModel& model)
{
    std::vector<std::string> out;
    for (const DiagnosticEvent& event : model.beta()->queue.events()) {
        if (const SetupStep* step = event.setup()) {
            // For example "download/failed/<failure text>", where the third part appears only when
            // the step carries a failure.
            std::string text = std::string(SetupStep::rawValue(step->step)) + "/" + std::string(SetupStep::rawValue(step->status));
            if (step->failure)
                text += "/" + *step->failure;
            out.push_back(text);
        }
    }
    return out;
}

} // namespace amb::test
