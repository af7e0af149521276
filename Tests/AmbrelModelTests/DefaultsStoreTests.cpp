/*
 * Checks DefaultsStore, the JSON file of settings. The tests cover where the standard file lives,
 * how typed values round-trip between two stores on one file, the file and folder permissions, and
 * how a damaged or unreadable file is handled. Each test works inside its own TempFolder.
 */
#include "Ambrel/App/DefaultsStore.h"

#include "AmbCore/Support/Folders.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// Writes raw bytes and creates the parent folders first.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Files named "defaults.unreadable-…" in the folder are where the store moves a damaged file.
std::vector<fs::path> setAsideCopies(const fs::path& folder)
{
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("defaults.unreadable-"))
            copies.push_back(entry.path());
    return copies;
}

TEST(DefaultsStoreTest, TheStandardStoreLivesInTheConfigurationFolder)
{
    TempFolder root;
    Folders::ScopedRoot scoped(root.path());
    // Under a scoped root, the standard store's file lies at home/.config/Ambrel/defaults.json.
    EXPECT_EQ(DefaultsStore::standard()->file(), root / "home/.config/Ambrel/defaults.json");
}

// Each value keeps its type, and reading it as another type gives nothing. The first store sees a
// removal made through the second, so values are not held only in memory.
TEST(DefaultsStoreTest, ValuesRoundTripThroughAPrivateFileThatASecondStoreSees)
{
    TempFolder root;
    const fs::path file = root / "config/Ambrel/defaults.json";
    DefaultsStore store(file);
    EXPECT_FALSE(store.value("amb-vm-root"));

    store.set("amb-vm-root", "/srv/vms");
    store.set("amb-diag-enabled", true);
    store.set("amb-files-checked-x", 3);
    DefaultsStore other(file);
    EXPECT_EQ(other.string("amb-vm-root"), "/srv/vms");
    EXPECT_EQ(other.boolean("amb-diag-enabled"), true);
    EXPECT_EQ(other.integer("amb-files-checked-x"), 3);
    // Another type reads as absent.
    EXPECT_FALSE(other.string("amb-diag-enabled"));
    EXPECT_FALSE(other.boolean("amb-vm-root"));

    other.remove("amb-vm-root");
    EXPECT_FALSE(store.value("amb-vm-root"));

    // The file must be 0600 and its folder 0700, readable by the owner only.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Bad JSON, a value that is not an object, and a file larger than maxFileBytes all read as empty.
// The file is moved aside whole, with its size kept, and later writes create a fresh file without
// moving anything aside again.
TEST(DefaultsStoreTest, ADamagedFileReadsAsEmptyAndIsSetAsideOnce)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not JSON", "{\"amb-vm-root\": "},
        {"not an object", "[1, 2]"},
        {"too large", std::string(DefaultsStore::maxFileBytes + 1, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const fs::path file = root / "defaults.json";
        writeFile(file, c.bytes);
        DefaultsStore store(file);
        EXPECT_FALSE(store.value("amb-vm-root"));
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(setAsideCopies(root.path()).size(), 1u);
        EXPECT_EQ(fs::file_size(setAsideCopies(root.path()).front()), c.bytes.size());

        store.set("amb-vm-root", "/a");
        EXPECT_EQ(store.string("amb-vm-root"), "/a");
        EXPECT_EQ(setAsideCopies(root.path()).size(), 1u);
    }
}

// When the path is a folder, reading gives nothing and writing throws std::system_error. The
// folder is left in place and nothing is set aside.
TEST(DefaultsStoreTest, AFileThatCannotBeReadIsNeverOverwritten)
{
    TempFolder root;
    const fs::path file = root / "defaults.json";
    // A folder where the file should be: it cannot be read as a file, and it must not be replaced.
    fs::create_directories(file);
    DefaultsStore store(file);
    EXPECT_FALSE(store.value("k"));
    EXPECT_THROW(store.set("k", 1), std::system_error);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(setAsideCopies(root.path()).empty());
}

} // namespace
} // namespace amb::test
