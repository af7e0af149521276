#pragma once

#include "ModelFixture.h"

#include "AmbVMTests/FakeVirtualMachineDriver.h"
#include "AmbVMTests/RestoreImageFile.h"

#include <filesystem>
#include <memory>
#include <string>

namespace amb::test {

// A model for the virtual Mac's preparation: on request a host with Apple silicon whose virtual Mac is the fake
// driver, a restore-image download of the test's choosing, and the beta channel with diagnostics on or off.
struct SetupFixture : ModelFixture {
    std::shared_ptr<FakeVirtualMachineDriver> driver = std::make_shared<FakeVirtualMachineDriver>();
    decltype(AppWorld::downloadImage) download;
    bool diagnostics = false;
    std::shared_ptr<const ContentFileService> content;
    std::optional<std::string> feedURL;
    // The authority the model's own requests trust (the local server's certificate).
    std::optional<std::filesystem::path> caBundle;
    std::vector<std::filesystem::path> volumes;
    // When set, the virtual Mac is this fake guest instead of the fake driver's machine.
    std::shared_ptr<FakeBackend> machine;

    explicit SetupFixture(bool appleSilicon = false);
    std::shared_ptr<AppModel> make();
    // The set-up events queued for the beta program, as "<step>/<status>[/<failure>]".
    static std::vector<std::string> events(const AppModel& model);
};

} // namespace amb::test
