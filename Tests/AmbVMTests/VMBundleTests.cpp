/*
 * Tests VMBundle, which maps a name and a root folder to a name.ambvm bundle with fixed file names
 * inside, plus a shared folder and a RestoreImages folder beside the root. defaultRoot picks the
 * root from the environment, then a stored setting, then the application support folder. create
 * makes private folders, a sparse disk image and config.json while refusing to overwrite anything;
 * exists, isInstalled and hasSavedState follow which files are present; readConfig and writeConfig
 * round-trip the configuration. Each TEST_F starts from an empty temporary data folder.
 */
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Support/Folders.h"
#include "AmbVM/VMBundle.h"
#include "AmbVM/VMBundleError.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uint64_t gib = VMConfigSpec::gib;

// The time carries 250 ms, which the configuration file drops: readConfig gives back 09:30:00
// exactly.
VMConfigSpec configFor(const fs::path& sharedFolder)
{
    return {"Ambrel", 4, 8 * gib, VMConfigSpec::defaultDiskBytes, 1920, 1200, 144, sharedFolder.string(),
            std::nullopt, 10, sys_days{2025y / March / 1} + 9h + 30min + 250ms};
}

void touch(const fs::path& path, const std::string& contents = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the permission bits plus setuid, setgid and sticky; a failed stat leaves info zeroed, so
// the result is 0.
unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class VMBundleTest : public ::testing::Test {
protected:
    // Declared before root and bundle, which are initialised from it in member order.
    test::TempFolder temp;
    const fs::path root = temp / "data/VMs";
    const VMBundle bundle = VMBundle::named("Ambrel", root);
};

TEST(VMBundleRoot, ChoosingTheRoot)
{
    test::TempFolder temp;
    Folders::ScopedRoot scoped(temp.path());
    const fs::path dataRoot = Folders::applicationSupport() / "Ambrel/VMs";
    // Builds a lookup that answers only the key amb-vm-root, with the given value.
    const auto stored = [](std::optional<std::string> value) {
        return [value](std::string_view key) { return key == "amb-vm-root" ? value : std::nullopt; };
    };
    struct Case {
        const char* name;
        VMBundle::Environment environment;
        std::optional<std::string> storedRoot;
        fs::path expected;
    };
    // An environment value wins only when absolute, then a stored value under the same condition,
    // then the application support default. ~ and an empty string count as relative, and an
    // accepted value is kept unnormalised.
    const Case cases[] = {
        {"environment beats the stored default", {{"AMBREL_VM_ROOT", "/Volumes/Big/VMs"}}, "/srv/vms", "/Volumes/Big/VMs"},
        {"relative environment value is skipped", {{"AMBREL_VM_ROOT", "VMs"}}, "/srv/vms", "/srv/vms"},
        {"~ is not expanded", {{"AMBREL_VM_ROOT", "~/VMs"}}, std::nullopt, dataRoot},
        {"both relative", {{"AMBREL_VM_ROOT", ""}}, "srv/vms", dataRoot},
        {"nothing set", {{"OTHER", "/x"}}, std::nullopt, dataRoot},
        {"value used unchanged", {{"AMBREL_VM_ROOT", "/a/../b/"}}, std::nullopt, "/a/../b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VMBundle::defaultRoot(c.environment, stored(c.storedRoot)), c.expected) << c.name;
    // An empty environment with a null lookup also falls back to the default.
    EXPECT_EQ(VMBundle::defaultRoot({}, nullptr), dataRoot);

    ::setenv("AMBREL_VM_ROOT", "/Volumes/Env/VMs", 1);
    // processEnvironment reads the process environment at call time, so the variable is set only
    // around this call.
    const fs::path fromProcess = VMBundle::defaultRoot(VMBundle::processEnvironment(), nullptr);
    ::unsetenv("AMBREL_VM_ROOT");
    EXPECT_EQ(fromProcess, "/Volumes/Env/VMs");
}

TEST(VMBundleRoot, FoldersBesideTheRoot)
{
    // A trailing slash on the root makes no difference; the share and RestoreImages folders sit in
    // the root's parent.
    for (const fs::path& root : {fs::path("/Volumes/Big/VMs"), fs::path("/Volumes/Big/VMs/")}) {
        const VMBundle bundle = VMBundle::named("Ambrel", root);
        EXPECT_EQ(bundle.url(), "/Volumes/Big/VMs/Ambrel.ambvm");
        EXPECT_EQ(bundle.expectedSharedFolder(), "/Volumes/Big/Shared");
        EXPECT_EQ(VMBundle::restoreImagesFolder(root), "/Volumes/Big/RestoreImages");
    }
    const VMBundle bundle = VMBundle::named("Ambrel", "/r");
    EXPECT_EQ(bundle.diskImage(), "/r/Ambrel.ambvm/Disk.img");
    EXPECT_EQ(bundle.auxiliaryStorage(), "/r/Ambrel.ambvm/AuxiliaryStorage");
    EXPECT_EQ(bundle.hardwareModel(), "/r/Ambrel.ambvm/HardwareModel");
    EXPECT_EQ(bundle.machineIdentifier(), "/r/Ambrel.ambvm/MachineIdentifier");
    EXPECT_EQ(bundle.configFile(), "/r/Ambrel.ambvm/config.json");
    EXPECT_EQ(bundle.saveState(), "/r/Ambrel.ambvm/SaveState.vzvmsave");
    EXPECT_EQ(bundle.installedMarker(), "/r/Ambrel.ambvm/Installed");
    // Names are checked by the configuration, not here.
    EXPECT_EQ(VMBundle::named("a/b", "/r").url(), "/r/a/b.ambvm");
}

TEST_F(VMBundleTest, CreateMakesASparseImageAndPrivateFolders)
{
    EXPECT_FALSE(bundle.exists());
    EXPECT_EQ(bundle.allocatedBytes(), 0u);

    bundle.create(configFor("/tmp/x"));
    EXPECT_TRUE(bundle.exists());
    EXPECT_FALSE(bundle.isInstalled());
    EXPECT_FALSE(bundle.hasSavedState());
    // 85899345920 is 80 GiB, the default disk size, as the file's length; the image is sparse, so
    // little of it is allocated.
    EXPECT_EQ(fs::file_size(bundle.diskImage()), 85899345920u);
    EXPECT_EQ(modeOf(bundle.url()), 0700u);
    // The root gets 0700 too, not only the bundle folder.
    EXPECT_EQ(modeOf(root), 0700u);
    // The image holds no data yet, so the bundle occupies next to nothing.
    EXPECT_LT(bundle.allocatedBytes(), 1024u * 1024u);
    EXPECT_GT(bundle.allocatedBytes(), 0u);
}

TEST_F(VMBundleTest, AllocatedBytesCountWrittenBlocks)
{
    bundle.create(configFor("/tmp/x"));
    const std::uint64_t before = bundle.allocatedBytes();
    touch(bundle.url() / "nested/AuxiliaryStorage", std::string(256 * 1024, 'a'));
    // Files in nested folders count as well: writing 256 KiB adds at least 256 KiB.
    EXPECT_GE(bundle.allocatedBytes(), before + 256 * 1024);
}

TEST_F(VMBundleTest, CreateRefusesWhatWouldBeOverwritten)
{
    // create checks all four before writing anything: the planted item keeps its content, and
    // config.json exists afterwards only when it was the planted item.
    for (const char* item : {"config.json", "Disk.img", "HardwareModel", "Installed"}) {
        test::TempFolder other;
        const VMBundle existing = VMBundle::named("Ambrel", other / "VMs");
        touch(existing.url() / item, "guest data");
        try {
            existing.create(configFor("/tmp/x"));
            ADD_FAILURE() << item << ": created";
        } catch (const VMBundleError& error) {
            EXPECT_EQ(error.kind(), VMBundleError::Kind::fileExists) << item;
            EXPECT_EQ(error.description(), std::string("The virtual Mac’s folder already holds “") + item + "”.");
        }
        EXPECT_EQ(readText(existing.url() / item), "guest data") << item;
        EXPECT_EQ(fs::exists(existing.configFile()), item == std::string("config.json")) << item;
    }
}

TEST_F(VMBundleTest, CreateNeverFollowsAPlantedDiskImageLink)
{
    const fs::path elsewhere = temp / "elsewhere.img";
    fs::create_directories(bundle.url());
    // The link points at a path that does not exist yet.
    fs::create_symlink(elsewhere, bundle.diskImage());
    EXPECT_THROW(bundle.create(configFor("/tmp/x")), VMBundleError);
    // symlink_status would also see a dangling link, so this proves nothing was made at the link's
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    // exists is false although the bundle folder was made, so it requires more than the folder.
    EXPECT_FALSE(bundle.exists());
}

TEST_F(VMBundleTest, SecondCreateLeavesTheConfigurationAlone)
{
    bundle.create(configFor("/tmp/x"));
    const std::string written = readText(bundle.configFile());
    VMConfigSpec other = configFor("/tmp/y");
    other.cpuCount = 2;
    // config.json already exists, so create refuses and the first configuration stays byte for
    // byte.
    EXPECT_THROW(bundle.create(other), VMBundleError);
    EXPECT_EQ(readText(bundle.configFile()), written);
}

TEST_F(VMBundleTest, InstalledAndSavedStateFollowTheFiles)
{
    struct Case {
        std::vector<const char*> files;
        bool exists;
        bool installed;
    };
    // exists follows config.json alone; isInstalled needs config.json, HardwareModel and Installed
    // together; Disk.img alone counts for neither.
    const Case cases[] = {
        {{"config.json", "HardwareModel"}, true, false},
        {{"Installed", "HardwareModel"}, false, false},
        {{"config.json", "Installed"}, true, false},
        {{"config.json", "HardwareModel", "Installed"}, true, true},
        {{"Disk.img"}, false, false},
    };
    for (const Case& c : cases) {
        test::TempFolder other;
        const VMBundle b = VMBundle::named("Ambrel", other / "VMs");
        for (const char* file : c.files)
            touch(b.url() / file);
        EXPECT_EQ(b.exists(), c.exists) << c.files.size();
        EXPECT_EQ(b.isInstalled(), c.installed) << c.files.size();
        EXPECT_FALSE(b.hasSavedState());
        // hasSavedState follows the save state file, whatever else is present.
        touch(b.saveState());
        EXPECT_TRUE(b.hasSavedState());
    }
}

TEST_F(VMBundleTest, ConfigurationFile)
{
    bundle.create(configFor("/tmp/x"));
    const std::string text = readText(bundle.configFile());
    // Pretty-printed, sorted keys, whole-second UTC date, no absent optionals.
    EXPECT_EQ(text, JsonText::write(nlohmann::json::parse(text), JsonText::Style::pretty));
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_LT(text.find("\"cpuCount\""), text.find("\"createdAt\""));
    EXPECT_LT(text.find("\"memoryBytes\""), text.find("\"name\""));
    EXPECT_NE(text.find("\"2025-03-01T09:30:00Z\""), std::string::npos);
    EXPECT_EQ(text.find("restoreImageBuild"), std::string::npos);
    EXPECT_EQ(text.find("minimum"), std::string::npos);

    // Whatever the file says, the share is the one beside the root.
    const VMConfigSpec read = bundle.readConfig();
    // readConfig sets the share to the one beside the root, temp/data/Shared, not the /tmp/x that
    // was written.
    EXPECT_EQ(read.sharedFolderPath, (temp / "data/Shared").string());
    VMConfigSpec expected = configFor((temp / "data/Shared").string());
    expected.createdAt = sys_days{2025y / March / 1} + 9h + 30min;
    EXPECT_EQ(read, expected);

    // Replaced, not rewritten in place: a reader that opened the old file still reads it whole.
    std::ifstream earlierReader(bundle.configFile());
    VMConfigSpec full = expected;
    full.restoreImageBuild = "24A335";
    full.minimumCPUCount = 4;
    full.minimumMemoryBytes = 6 * gib;
    bundle.writeConfig(full);
    EXPECT_EQ(bundle.readConfig(), full);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlierReader), {}), text);
    // Replaced atomically: nothing else is left in the bundle.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle.url()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only these two: create writes no HardwareModel or other file, and writeConfig leaves no
    // temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string> {"Disk.img", "config.json"}));
}

TEST_F(VMBundleTest, ReadingABrokenConfiguration)
{
    // A missing file gives std::system_error; truncated JSON and JSON lacking required keys both
    // give JsonError.
    EXPECT_THROW(bundle.readConfig(), std::system_error);
    touch(bundle.configFile(), "{\"name\": \"Ambrel\"");
    EXPECT_THROW(bundle.readConfig(), JsonError);
    touch(bundle.configFile(), "{\"name\": \"Ambrel\"}");
    EXPECT_THROW(bundle.readConfig(), JsonError);
}

TEST_F(VMBundleTest, FailedImageLeavesAnExistingBundle)
{
    VMConfigSpec tooLarge = configFor("/tmp/x");
    // No file can have this size, so the image step fails; exists stays true, so config.json was
    // already written by then.
    tooLarge.diskBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THROW(bundle.create(tooLarge), std::system_error);
    EXPECT_TRUE(bundle.exists());
}

} // namespace
} // namespace amb
