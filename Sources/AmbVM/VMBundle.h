#pragma once

#include "AmbVM/VMConfigSpec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// One virtual Mac on disk: the folder <root>/<name>.ambvm, the files inside it, and the two folders beside
// the root (the share and the restore images). Its state follows from its files alone; nothing is cached.
// Only "config.json" and "Disk.img" are written here; the virtual-Mac backend writes the other files.
class VMBundle {
public:
    using Environment = std::map<std::string, std::string>;
    // Reads one stored user default as text; nothing when it is not set or not text.
    using DefaultsLookup = std::function<std::optional<std::string>(std::string_view key)>;

    static constexpr std::string_view rootEnvironmentVariable = "AMBREL_VM_ROOT";
    static constexpr std::string_view rootDefaultsKey = "amb-vm-root";

    // The folder of virtual Macs: the absolute path in the environment variable, else the absolute path
    // stored under the defaults key, else "VMs" in the application's data folder. Relative values are ignored.
    static std::filesystem::path defaultRoot(const Environment& environment, const DefaultsLookup& defaults);
    // This process's environment, for `defaultRoot`.
    static Environment processEnvironment();
    // "RestoreImages" beside the root.
    static std::filesystem::path restoreImagesFolder(const std::filesystem::path& vmRoot);
    // <root>/<name>.ambvm; any name is accepted here (the configuration's checks refuse bad ones).
    static VMBundle named(std::string_view name, const std::filesystem::path& root);

    explicit VMBundle(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path diskImage() const { return url_ / "Disk.img"; }
    std::filesystem::path auxiliaryStorage() const { return url_ / "AuxiliaryStorage"; }
    std::filesystem::path hardwareModel() const { return url_ / "HardwareModel"; }
    std::filesystem::path machineIdentifier() const { return url_ / "MachineIdentifier"; }
    std::filesystem::path configFile() const { return url_ / "config.json"; }
    std::filesystem::path saveState() const { return url_ / "SaveState.vzvmsave"; }
    std::filesystem::path installedMarker() const { return url_ / "Installed"; }
    // "Shared" beside the root, two levels above the bundle.
    std::filesystem::path expectedSharedFolder() const;

    // A configuration file is there.
    bool exists() const;
    // Configuration, hardware model and the installed marker are all there.
    bool isInstalled() const;
    bool hasSavedState() const;

    // Makes the bundle folder (0700, the root too), writes the configuration and an empty sparse disk image
    // of the configured size. Refuses with VMBundleError::fileExists, touching nothing, when the configuration,
    // the disk image, the hardware model or the installed marker is already there, so a guest's disk is never
    // replaced. Other failures are passed on (std::system_error, VMBundleError::writeFailed); what was written
    // before stays.
    void create(const VMConfigSpec& config) const;
    // Replaces "config.json" atomically: pretty-printed, sorted keys, whole-second UTC dates.
    void writeConfig(const VMConfigSpec& config) const;
    // Throws std::system_error or JsonError. The shared folder is always `expectedSharedFolder`.
    VMConfigSpec readConfig() const;

    // Bytes the bundle's files occupy on disk (a sparse image counts only its written blocks); 0 when the
    // bundle cannot be walked. Visits every file: for occasional display only.
    std::uint64_t allocatedBytes() const;

    bool operator==(const VMBundle&) const = default;

private:
    std::filesystem::path url_;
};

} // namespace amb
