/*
 * Decides whether an app bundle links OpenGL or OpenCL, carries an App Store receipt and ships
 * driver bundles, reading only files under its Contents folder. inspect reads the install names of
 * the main executable, either from a file the caller already has open or by opening
 * Contents/MacOS/<executable>. It then passes the loader-relative names through embedded to find
 * binaries in Contents/Frameworks, and reads up to maxEmbeddedBinaries of them until both flags
 * are set. Every binary must resolve under the resolved Contents folder, or it adds no names.
 * Driver names come from a bounded walk of Library and Resources that skips links.
 */
#include "AmbCore/Scanner/BundleTraits.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Scanner/FolderListing.h"
#include "AmbCore/Scanner/MachO.h"
#include "AmbCore/Scanner/RegularFile.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Collects the two flags across every binary read; a flag never goes back to false, so the order
// in which binaries are noted does not change the result.
struct Flags {
    bool openGL = false;
    bool openCL = false;

    void note(const std::vector<std::string>& installNames)
    {
        for (const auto& name : installNames) {
            // The slashes on both sides make "/System/Library/Frameworks/OpenGL.framework/OpenGL"
            // match while a name that merely contains "OpenGL" does not; AGL counts as OpenGL.
            if (name.find("/OpenGL.framework/") != std::string::npos || name.find("/AGL.framework/") != std::string::npos)
                openGL = true;
            if (name.find("/OpenCL.framework/") != std::string::npos)
                openCL = true;
        }
    }
};

// The libraries of a binary that resolves inside the contents folder (`prefix` ends with "/"); nothing for
// one that lies, or is linked, elsewhere. The open file itself is resolved, so it cannot be swapped between
// the check and the read.
std::vector<std::string> librariesInside(int fd, std::span<const std::uint8_t> probe, const std::string& prefix)
{
    // The path comes from the open descriptor, so a binary reached through a link is judged by
    // where it really lies. Because the prefix ends in "/", a sibling such as ".../Contents2/x"
    // fails a ".../Contents/" check.
    const auto resolved = RegularFile::resolvedPath(fd);
    if (!resolved || !resolved->starts_with(prefix))
        return {};
    // Weakly linked libraries are left out (false).
    return MachO::linkedDylibs(fd, probe, false);
}

// A missing file, a folder, a special file or a failed read gives no libraries instead of an
// exception.
std::vector<std::string> librariesInside(const fs::path& binary, const std::string& prefix)
{
    try {
        const auto opened = RegularFile::open(binary);
        const auto probe = RegularFile::read(opened.fd.get(), 0, MachO::headerProbeSize);
        return librariesInside(opened.fd.get(), probe, prefix);
    } catch (const std::exception&) {
        return {};
    }
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The text after the last dot, lower-cased: "Foo.KEXT" gives "kext", "a.b.kext" gives "kext", and
// both "Foo" and ".kext" give "".
std::string lowercasedExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return asciiLowercased(std::string_view(name).substr(dot + 1));
}

// Depth-first, where level 0 is `folder` itself; the name limit is checked each time a folder is
// entered.
void walkDrivers(const fs::path& folder, int level, int deepest, std::vector<std::string>& names)
{
    if (level > deepest || names.size() >= BundleTraits::driverNameLimit)
        return;
    for (const auto& entry : FolderListing::list(folder, FolderListing::Hidden::include)) {
        // Links are never followed, so the walk cannot leave the bundle or loop.
        if (entry.isSymlink.value_or(false))
            continue;
        const std::string extension = lowercasedExtension(entry.name);
        // A driver bundle is recorded by its name and not looked into.
        if (BundleTraits::isDriverExtension(extension)) {
            names.push_back(entry.name);
            continue;
        }
        // Only folders without an extension are entered, so "Foo.framework" or "x.bundle" are not
        // searched.
        if (!extension.empty())
            continue;
        // An entry whose type could not be read is treated as not a folder.
        if (entry.isFolder.value_or(false))
            walkDrivers(folder / entry.name, level + 1, deepest, names);
    }
}

} // namespace

bool BundleTraits::isDriverExtension(std::string_view extension)
{
    // The match is exact and case-sensitive, so callers pass an extension that is already
    // lower-cased.
    return extension == "kext" || extension == "dext" || extension == "systemextension";
}

bool BundleTraits::isSymlink(const fs::path& location)
{
    struct stat info {};
    // lstat does not follow the last component; a missing path gives false.
    return ::lstat(location.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<fs::path> BundleTraits::embedded(const std::vector<std::string>& installNames, const fs::path& frameworks)
{
    std::vector<fs::path> result;
    for (const auto& name : installNames) {
        // Absolute names, such as system libraries, are skipped; only "@"-prefixed loader-relative
        // names can point into the bundle.
        if (!name.starts_with("@"))
            continue;
        std::vector<std::string> components;
        // Splits on "/" and drops empty pieces: "@rpath/Foo.framework/Versions/A/Foo" gives
        // ["@rpath", "Foo.framework", "Versions", "A", "Foo"]. The loop ends when `start` passes
        // the end.
        for (std::size_t start = 0; start <= name.size();) {
            const auto slash = std::min(name.find('/', start), name.size());
            if (slash > start)
                components.push_back(name.substr(start, slash - start));
            start = slash + 1;
        }
        if (components.empty())
            continue;
        // The first component ending in ".framework" decides; the binary is taken as
        // Frameworks/Foo.framework/Foo whatever versioned path follows it in the name.
        const auto framework = std::find_if(components.begin(), components.end(),
                                            [](const std::string& c) { return endsWith(c, ".framework"); });
        if (framework != components.end()) {
            const std::string frameworkName = framework->substr(0, framework->size() - std::string_view(".framework").size());
            // A bare ".framework" leaves an empty framework name and is skipped.
            if (!SafePaths::isSingleComponent(*framework) || frameworkName.empty())
                continue;
            // A framework folder that is itself a link is skipped; links deeper inside are caught
            // later by the resolved-path check in librariesInside.
            if (isSymlink(frameworks / *framework))
                continue;
            result.push_back(frameworks / *framework / frameworkName);
            continue;
        }
        // With no framework component, only a last component ending in ".dylib" counts. It is
        // looked for directly in Frameworks, so "@rpath/lib/libz.dylib" gives
        // Frameworks/libz.dylib.
        const std::string& last = components.back();
        if (endsWith(last, ".dylib") && SafePaths::isSingleComponent(last) && !isSymlink(frameworks / last))
            result.push_back(frameworks / last);
    }
    return result;
}

std::vector<std::string> BundleTraits::findDrivers(const fs::path& contents)
{
    std::vector<std::string> names;
    // Library is searched from level 0 to level 3, while Resources is searched only through its
    // own entries.
    walkDrivers(contents / "Library", 0, 3, names);
    walkDrivers(contents / "Resources", 0, 0, names);
    // Sorting makes the result independent of the order in which the file system lists entries.
    std::sort(names.begin(), names.end());
    return names;
}

BundleTraits BundleTraits::inspect(const fs::path& bundle, const std::optional<std::string>& executable)
{
    // With no open file, the executable is opened by name.
    return inspect(bundle, executable, nullptr);
}

BundleTraits BundleTraits::inspect(const fs::path& bundle, const std::optional<std::string>& executable,
                                   const OpenExecutable* opened)
{
    const fs::path contents = bundle / "Contents";
    Flags flags;
    // A name holding "/" or starting with "." (such as "../x") skips library reading, leaving both
    // flags false.
    if (executable && executable->find('/') == std::string::npos && !executable->starts_with(".")) {
        const auto resolvedContents = RegularFile::resolvedPath(contents);
        if (resolvedContents) {
            const std::string prefix = *resolvedContents + "/";
            // An executable that is already open is reused through its descriptor and probe
            // instead of being reopened by path.
            const auto libraries = opened ? librariesInside(opened->fd, opened->probe, prefix)
                                          : librariesInside(contents / "MacOS" / *executable, prefix);
            flags.note(libraries);
            // Only the main executable's libraries lead to embedded binaries; the libraries of
            // those binaries set flags but are not followed further.
            const auto inside = embedded(libraries, contents / "Frameworks");
            const std::size_t limit = std::min(inside.size(), maxEmbeddedBinaries);
            // Stops early once both flags are set.
            for (std::size_t i = 0; i < limit && !(flags.openGL && flags.openCL); ++i)
                flags.note(librariesInside(inside[i], prefix));
        }
    }
    struct stat receipt {};
    // stat follows links; any failure counts as no receipt. The receipt is checked even when no
    // executable is given.
    const bool hasReceipt = ::stat((contents / "_MASReceipt" / "receipt").c_str(), &receipt) == 0;
    return BundleTraits{flags.openGL, flags.openCL, hasReceipt, findDrivers(contents)};
}

nlohmann::json writeJson(const BundleTraits& traits)
{
    // The keys match the ones readJson requires.
    return JsonObjectOut()
        .set("usesOpenGL", traits.usesOpenGL)
        .set("usesOpenCL", traits.usesOpenCL)
        .set("appStoreReceipt", traits.appStoreReceipt)
        .set("drivers", traits.drivers)
        .take();
}

void readJson(const JsonIn& in, BundleTraits& traits)
{
    traits.usesOpenGL = in.required<bool>("usesOpenGL");
    traits.usesOpenCL = in.required<bool>("usesOpenCL");
    traits.appStoreReceipt = in.required<bool>("appStoreReceipt");
    traits.drivers = in.required<std::vector<std::string>>("drivers");
}

} // namespace amb
