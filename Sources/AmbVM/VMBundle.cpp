/*
 * Works out where virtual Macs live, creates a bundle's configuration and sparse disk image, reads
 * the configuration back, and totals the space the bundle takes. The share and restore-image
 * folders are derived from the bundle's path, and every state query checks the file system again,
 * so files written by the virtualization backend show up at once. Creation writes config.json
 * before the disk image, so if the image fails, the configuration stays behind and a later create
 * refuses with fileExists.
 */
#include "AmbVM/VMBundle.h"

#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Scanner/RegularFile.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"
#include "AmbVM/VMBundleError.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The process environment: a null-terminated array of "NAME=value" strings, read only by
// processEnvironment.
extern char** environ;

namespace amb {
namespace fs = std::filesystem;
namespace {

// The folder that holds `folder`, read as a folder: a trailing "/" does not count as a component.
fs::path parentFolder(const fs::path& folder)
{
    // "/a/VMs/" has no filename, so it is trimmed to "/a/VMs" first; both "/a/VMs/" and "/a/VMs"
    // give "/a".
    const fs::path trimmed = folder.has_filename() ? folder : folder.parent_path();
    return trimmed.parent_path();
}

// Any item at all, a dangling link included.
bool itemExists(const fs::path& path)
{
    // lstat does not follow links, so a link pointing nowhere still counts as present.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Follows links; errors such as a refused permission count as absent instead of throwing.
bool reachable(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

fs::path VMBundle::defaultRoot(const Environment& environment, const DefaultsLookup& defaults)
{
    // Only absolute values are taken: AMBREL_VM_ROOT="vms" falls through to the stored default.
    if (const auto found = environment.find(std::string(rootEnvironmentVariable));
        found != environment.end() && found->second.starts_with('/'))
        return found->second;
    // The lookup may be an empty std::function, which must not be called.
    if (defaults) {
        if (const auto stored = defaults(rootDefaultsKey); stored && stored->starts_with('/'))
            return *stored;
    }
    return Folders::dataFolder(true) / "VMs";
}

VMBundle::Environment VMBundle::processEnvironment()
{
    Environment environment;
    // Entries without '=' are skipped; emplace keeps the first of two entries with the same name.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

// Root "/x/VMs" gives "/x/RestoreImages".
fs::path VMBundle::restoreImagesFolder(const fs::path& vmRoot) { return parentFolder(vmRoot) / "RestoreImages"; }

VMBundle VMBundle::named(std::string_view name, const fs::path& root)
{
    return VMBundle(root / (std::string(name) + ".ambvm"));
}

// Bundle "/x/VMs/Mac.ambvm" goes up to "/x/VMs", then to "/x", and gives "/x/Shared".
fs::path VMBundle::expectedSharedFolder() const { return parentFolder(parentFolder(url_)) / "Shared"; }

bool VMBundle::exists() const { return reachable(configFile()); }

bool VMBundle::isInstalled() const
{
    return reachable(configFile()) && reachable(hardwareModel()) && reachable(installedMarker());
}

bool VMBundle::hasSavedState() const { return reachable(saveState()); }

void VMBundle::create(const VMConfigSpec& config) const
{
    // A folder that lost its configuration may still hold a guest's disk: never create over it.
    for (const fs::path& item : {configFile(), diskImage(), hardwareModel(), installedMarker()})
        if (itemExists(item))
            throw VMBundleError::fileExists(item.filename().string());

    // The chmod result is not checked; the root is tightened on a best-effort basis.
    Folders::ensure(url_, 0700);
    ::chmod(parentFolder(url_).c_str(), 0700);
    writeConfig(config);

    const fs::path disk = diskImage();
    // O_EXCL makes an item that appeared at this name after the check above, a link included, fail
    // with EEXIST instead of being opened.
    UniqueFd fd(::open(disk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        if (errno == EEXIST)
            throw VMBundleError::fileExists(disk.filename().string());
        throw VMBundleError::writeFailed();
    }
    // off_t is signed, so a larger size would turn negative in the cast below.
    if (config.diskBytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        throw std::system_error(EFBIG, std::generic_category(), "ftruncate " + disk.string());
    // Extends without writing: the image stays sparse until the guest writes to it.
    if (::ftruncate(fd.get(), static_cast<off_t>(config.diskBytes)) != 0)
        throw std::system_error(errno, std::generic_category(), "ftruncate " + disk.string());
}

void VMBundle::writeConfig(const VMConfigSpec& config) const
{
    writeFileAtomically(configFile(), JsonText::write(writeJson(config), JsonText::Style::pretty));
}

VMConfigSpec VMBundle::readConfig() const
{
    const RegularFile::Opened file = RegularFile::open(configFile());
    const std::vector<std::uint8_t> bytes = RegularFile::read(file.fd.get(), 0, file.size);
    VMConfigSpec config = decodeJson<VMConfigSpec>(JsonText::parse(bytes));
    // A bundle moved with its root points at the share beside its current root.
    config.sharedFolderPath = expectedSharedFolder().string();
    return config;
}

std::uint64_t VMBundle::allocatedBytes() const
{
    std::error_code ec;
    fs::recursive_directory_iterator walk(url_, fs::directory_options::skip_permission_denied, ec);
    // A bundle that cannot be opened counts as 0 bytes.
    if (ec)
        return 0;
    std::uint64_t total = 0;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
        // A failure partway through ends the walk and returns what has been counted so far.
        if (ec)
            break;
        struct stat info {};
        // Folders report no allocated size of their own; links are not followed.
        if (::lstat(walk->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            total += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    return total;
}

} // namespace amb
