/*
 * Builds an AppBundleInfo from a bundle folder. It reads string keys from Contents/Info.plist and
 * falls back to the folder's base name for the name and executable. It then reads the executable's
 * Mach-O slices, classifies them and inspects the bundle's traits. writeJson and readJson carry
 * the same nine keys both ways.
 */
#include "AmbCore/Scanner/AppBundleInfo.h"

#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Scanner/MachO.h"

namespace amb {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> lookup(const std::map<std::string, std::string>& plist, const char* key)
{
    const auto found = plist.find(key);
    if (found == plist.end())
        return std::nullopt;
    return found->second;
}

// The location's path as given, without a trailing separator.
std::string plainPath(const fs::path& location)
{
    std::string text = location.string();
    // A lone "/" is kept. "/Applications/Foo.app//" becomes "/Applications/Foo.app".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    // A dot at index 0 is kept, so ".Foo" stays whole. "Foo.app" gives "Foo" and "A.b.app" gives
    // "A.b".
    if (dot != std::string::npos && dot != 0)
        last.resize(dot);
    return last;
}

} // namespace

AppBundleInfo AppBundleInfo::read(const fs::path& bundle)
{
    AppBundleInfo info;
    info.path = plainPath(bundle);
    const fs::path contents = fs::path(info.path) / "Contents";
    const auto plist = InfoPlist::readStrings(contents / "Info.plist");
    const std::string base = baseName(info.path);

    // Display name first, then bundle name, then the base name.
    info.name = lookup(plist, "CFBundleDisplayName").value_or(lookup(plist, "CFBundleName").value_or(base));
    const std::string executable = lookup(plist, "CFBundleExecutable").value_or(base);
    // An executable value holding "/" or starting with "." is not opened. Its slices stay empty
    // and the class comes out unknown.
    if (executable.find('/') == std::string::npos && !executable.starts_with(".")) {
        try {
            info.archs = MachO::archsOfFile(contents / "MacOS" / executable);
        } catch (const std::exception&) {
            // Any failure while reading slices leaves none, which classify turns into unknown.
            info.archs.clear();
        }
    }
    info.bundleID = lookup(plist, "CFBundleIdentifier");
    info.version = lookup(plist, "CFBundleShortVersionString");
    if (!info.version)
        info.version = lookup(plist, "CFBundleVersion");
    info.minimumSystemVersion = lookup(plist, "LSMinimumSystemVersion");
    info.archClass = ArchClasses::classify(info.archs);
    // Traits get the executable name even when its slices were not read.
    info.traits = BundleTraits::inspect(info.path, executable);
    info.executable = executable;
    return info;
}

nlohmann::json writeJson(const AppBundleInfo& info)
{
    return JsonObjectOut()
        .set("path", info.path)
        .set("name", info.name)
        .set("bundleID", info.bundleID)
        .set("version", info.version)
        .set("executable", info.executable)
        .set("minimumSystemVersion", info.minimumSystemVersion)
        .set("archs", info.archs)
        .set("archClass", info.archClass)
        .set("traits", info.traits)
        .take();
}

void readJson(const JsonIn& in, AppBundleInfo& info)
{
    info.path = in.required<std::string>("path");
    info.name = in.required<std::string>("name");
    info.bundleID = in.optional<std::string>("bundleID");
    info.version = in.optional<std::string>("version");
    info.executable = in.optional<std::string>("executable");
    info.minimumSystemVersion = in.optional<std::string>("minimumSystemVersion");
    info.archs = in.required<std::vector<MachOArch>>("archs");
    info.archClass = in.required<ArchClass>("archClass");
    // Only traits is optional among the structured keys; archs and archClass must be present.
    info.traits = in.optional<BundleTraits>("traits");
}

} // namespace amb
