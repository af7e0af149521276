/*
 * Checks BundleTraits, which looks through an app bundle's executable and embedded frameworks for
 * OpenGL and OpenCL links, notes an App Store receipt, and names driver bundles under Contents.
 * Each inspectWith call rewrites MacOS/A as a thin x86_64 Mach-O with the given dylib links, then
 * inspects A.app with executable name A. embedded turns install names into paths under Frameworks,
 * and only the binaries it returns are inspected. findDrivers walks Contents subject to a depth
 * limit and a count limit.
 */
#include "AmbCore/Scanner/BundleTraits.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using test::cpu::x86_64;
using Names = std::vector<std::string>;

// Install names the inspector matches for OpenGL and OpenCL; a link to the AGL framework also
// counts as OpenGL.
constexpr const char* openGL = "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL";
constexpr const char* openCL = "/System/Library/Frameworks/OpenCL.framework/Versions/A/OpenCL";
// Passed as a DylibCommand's command field; a link made with it does not set usesOpenGL.
constexpr std::uint32_t weakDylib = 0x80000018;

class BundleTraitsTest : public ::testing::Test {
protected:
    fs::path contents() const { return folder / "A.app" / "Contents"; }
    // Each call overwrites the same executable, so one test can try several link sets, while files
    // under Frameworks persist between calls.
    BundleTraits inspectWith(const std::vector<test::DylibCommand>& dylibs)
    {
        test::writeFile(contents() / "MacOS" / "A", test::thinMachO(x86_64, 3, dylibs));
        return BundleTraits::inspect(folder / "A.app", "A");
    }
    // Empty marker file; writeFile makes any missing parent folders, as the Frameworks writes
    // below also rely on.
    void touch(const fs::path& relative) { test::writeFile(contents() / relative, std::string()); }
    test::TempFolder folder;
};

TEST_F(BundleTraitsTest, LibraryFlagsFromTheExecutableAndEmbeddedFrameworks)
{
    // Weak links do not count. An unrelated system library sets no flag and leaves the driver list
    // empty.
    EXPECT_TRUE(inspectWith({{openGL}}).usesOpenGL);
    EXPECT_TRUE(inspectWith({{"/System/Library/Frameworks/AGL.framework/AGL"}}).usesOpenGL);
    EXPECT_FALSE(inspectWith({{openGL, weakDylib}}).usesOpenGL);
    EXPECT_EQ(inspectWith({{"/usr/lib/libz.1.dylib"}}), (BundleTraits{false, false, false, {}}));

    // The executable reaches Engine only through @rpath; OpenCL is found through the embedded
    // framework's own links and does not raise usesOpenGL.
    test::writeFile(contents() / "Frameworks" / "Engine.framework" / "Engine", test::thinMachO(x86_64, 3, {{openCL}}));
    const auto traits = inspectWith({{"@rpath/Engine.framework/Versions/A/Engine"}});
    EXPECT_TRUE(traits.usesOpenCL);
    EXPECT_FALSE(traits.usesOpenGL);

    // A linked framework folder is not inspected.
    fs::rename(contents() / "Frameworks" / "Engine.framework", folder / "Engine.framework");
    fs::create_directory_symlink(folder / "Engine.framework", contents() / "Frameworks" / "Engine.framework");
    EXPECT_FALSE(inspectWith({{"@rpath/Engine.framework/Versions/A/Engine"}}).usesOpenCL);
}

TEST_F(BundleTraitsTest, ExecutableOutsideTheBundleIsNotRead)
{
    // A link from MacOS/A to a file outside the bundle is not read, while a link to a sibling
    // inside MacOS is. A missing executable name, or a name that climbs out with .. and back in,
    // is refused.
    test::writeFile(folder / "outside", test::thinMachO(x86_64, 3, {{openGL}}));
    fs::create_directories(contents() / "MacOS");
    fs::create_symlink(folder / "outside", contents() / "MacOS" / "A");
    EXPECT_FALSE(BundleTraits::inspect(folder / "A.app", "A").usesOpenGL);
    fs::remove(contents() / "MacOS" / "A");
    test::writeFile(contents() / "MacOS" / "Real", test::thinMachO(x86_64, 3, {{openGL}}));
    fs::create_symlink("Real", contents() / "MacOS" / "A");
    EXPECT_TRUE(BundleTraits::inspect(folder / "A.app", "A").usesOpenGL);
    EXPECT_FALSE(BundleTraits::inspect(folder / "A.app", std::nullopt).usesOpenGL);
    EXPECT_FALSE(BundleTraits::inspect(folder / "A.app", "../A.app/Contents/MacOS/Real").usesOpenGL);
}

TEST_F(BundleTraitsTest, EmbeddedBinaryPaths)
{
    const fs::path frameworks = contents() / "Frameworks";
    fs::create_directories(frameworks);
    fs::create_directory_symlink(folder.path(), frameworks / "Linked.framework");
    fs::create_symlink(folder / "x", frameworks / "linked.dylib");
    // The result shows which names are kept: only names under @rpath, @executable_path or
    // @loader_path that end in a .dylib or a framework binary. Each maps into Frameworks by its
    // .dylib or .framework part, so Versions and Sub are dropped, and duplicates stay. Hidden
    // names, empty framework names, links, /usr/lib paths, a bare @ and .so files are skipped.
    const auto found = BundleTraits::embedded(
        {"@rpath/libfoo.dylib", "@executable_path/../Frameworks/libfoo.dylib", "@rpath/.framework", "@rpath/.hidden.dylib",
         "/usr/lib/libz.1.dylib", "@rpath/Foo.framework/Versions/A/Foo", "@loader_path/Bar.framework/Bar",
         "@rpath/Linked.framework/Linked", "@rpath/linked.dylib", "@rpath/.Hidden.framework/Hidden", "@", "@rpath/libbar.so",
         "@rpath/Sub/Baz.framework/Versions/B/Baz"},
        frameworks);
    EXPECT_EQ(found, (std::vector<fs::path>{frameworks / "libfoo.dylib", frameworks / "libfoo.dylib",
                                            frameworks / "Foo.framework" / "Foo", frameworks / "Bar.framework" / "Bar",
                                            frameworks / "Baz.framework" / "Baz"}));
}

TEST_F(BundleTraitsTest, OnlyTheFirstThirtyEmbeddedBinariesAreInspected)
{
    std::vector<test::DylibCommand> dylibs;
    // Forty frameworks are linked and only the fortieth links OpenGL. It is missed while listed
    // last and found once swapped to first, showing that entries are inspected in link order up to
    // a cap.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "F" + std::to_string(i);
        dylibs.push_back({"@rpath/" + name + ".framework/" + name});
        const bool last = i == 39;
        test::writeFile(contents() / "Frameworks" / (name + ".framework") / name,
                        test::thinMachO(x86_64, 3, last ? std::vector<test::DylibCommand>{{openGL}} : std::vector<test::DylibCommand>{}));
    }
    EXPECT_FALSE(inspectWith(dylibs).usesOpenGL);
    std::swap(dylibs[0], dylibs[39]);
    EXPECT_TRUE(inspectWith(dylibs).usesOpenGL);
}

TEST_F(BundleTraitsTest, ReceiptAndDrivers)
{
    // With Contents present but no _MASReceipt/receipt, appStoreReceipt is false; the empty file
    // alone makes it true.
    fs::create_directories(contents());
    EXPECT_FALSE(BundleTraits::inspect(folder / "A.app", "A").appStoreReceipt);
    touch("_MASReceipt/receipt");
    EXPECT_TRUE(BundleTraits::inspect(folder / "A.app", "A").appStoreReceipt);

    // The expected list shows the rules. Names ending in .kext, .systemextension or .dext, in any
    // case, are returned sorted, and a plain file counts. Links, folders inside a .bundle and
    // Qux.kext one folder down in Resources are not listed. X.kext three folders below Library is
    // listed, while Deep.kext four folders below is not.
    fs::create_directories(contents() / "Library" / "Extensions" / "Foo.kext");
    fs::create_directories(contents() / "Library" / "SystemExtensions" / "Bar.systemextension");
    fs::create_directories(contents() / "Resources" / "Baz.DEXT");
    fs::create_directories(contents() / "Resources" / "Sub" / "Qux.kext");
    fs::create_directories(contents() / "Library" / "A" / "B" / "C" / "D" / "Deep.kext");
    fs::create_directories(contents() / "Library" / "A" / "B" / "C" / "X.kext");
    fs::create_directories(contents() / "Library" / "Tools.bundle" / "Contents" / "Inner.kext");
    fs::create_directory_symlink(contents() / "Library" / "Extensions", contents() / "Library" / "LinkedFolder");
    fs::create_directory_symlink(contents() / "Library" / "Extensions" / "Foo.kext", contents() / "Library" / "Linked.kext");
    touch("Library/.hidden.kext");
    EXPECT_EQ(BundleTraits::findDrivers(contents()),
              (Names{".hidden.kext", "Bar.systemextension", "Baz.DEXT", "Foo.kext", "X.kext"}));
}

TEST_F(BundleTraitsTest, DriverLimitIsCheckedWhenAWalkBegins)
{
    // All twelve drivers in Library/Extensions are returned, so the limit does not cut a walk
    // short. With ten left there, the walk that would reach Resources/R.kext never begins.
    for (int i = 0; i < 12; ++i)
        fs::create_directories(contents() / "Library" / "Extensions" / ("K" + std::to_string(i) + ".kext"));
    EXPECT_EQ(BundleTraits::findDrivers(contents()).size(), 12u);
    for (int i = 10; i < 12; ++i)
        fs::remove(contents() / "Library" / "Extensions" / ("K" + std::to_string(i) + ".kext"));
    fs::create_directories(contents() / "Resources" / "R.kext");
    const auto names = BundleTraits::findDrivers(contents());
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "R.kext"), 0);
}

} // namespace
} // namespace amb
