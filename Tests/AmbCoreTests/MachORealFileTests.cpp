// Mach-O files made by the real LLVM toolchain, not by hand: objects, linked executables, dylibs and
// universal files. Skipped where the machine lacks the tools.
#include "AmbCore/Scanner/ArchClass.h"
#include "AmbCore/Scanner/MachO.h"
#include "Support/MachOToolchain.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names descriptions(const std::vector<MachOArch>& archs)
{
    Names names;
    for (const auto& arch : archs)
        names.push_back(arch.description());
    return names;
}

class MachORealFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tools = test::MachOToolchain::find();
        if (!tools)
            GTEST_SKIP() << "clang not found";
    }

    // A linked executable where the linker can make one for the architecture, else an object file; made once.
    fs::path binary(const std::string& arch)
    {
        if (const auto found = built.find(arch); found != built.end())
            return found->second;
        return built[arch] = make(arch);
    }

    fs::path make(const std::string& arch)
    {
        const fs::path exe = folder / ("main-" + arch);
        if (arch != "i386" && tools->executable(arch, {}, {}, {}, folder.path(), exe))
            return exe;
        const fs::path object = folder / ("main-" + arch + ".o");
        if (!tools->compile(arch, "int main(void) { return 0; }\n", object))
            return {};
        return object;
    }

    std::optional<test::MachOToolchain> tools;
    test::TempFolder folder;
    std::map<std::string, fs::path> built;

    void linkedLibraries();
};

TEST_F(MachORealFileTest, ClassifiesAndListsLibrariesOfToolchainOutput)
{
    struct Case {
        std::vector<std::string> archs;
        Names expected;
        ArchClass archClass;
    };
    const Case cases[] = {
        {{"x86_64"}, {"x86_64"}, ArchClass::intelOnly},
        {{"arm64"}, {"arm64"}, ArchClass::appleSilicon},
        {{"i386"}, {"i386"}, ArchClass::legacy32bit},
        {{"x86_64", "arm64"}, {"x86_64", "arm64"}, ArchClass::universal},
        {{"i386", "x86_64"}, {"i386", "x86_64"}, ArchClass::intelOnly},
        {{"arm64", "i386"}, {"i386", "arm64"}, ArchClass::appleSilicon},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> inputs;
        for (const auto& arch : c.archs) {
            inputs.push_back(binary(arch));
            ASSERT_FALSE(inputs.back().empty()) << "clang cannot build " << arch;
        }
        fs::path file = inputs.front();
        if (inputs.size() > 1) {
            if (!tools->canLipo())
                GTEST_SKIP() << "llvm-lipo not found";
            file = folder / "universal";
            ASSERT_TRUE(tools->lipo(inputs, file));
        }
        // llvm-lipo orders slices by alignment, then by CPU type, so the expected order is the file's own.
        const auto archs = MachO::archsOfFile(file);
        EXPECT_EQ(descriptions(archs), c.expected);
        EXPECT_EQ(ArchClasses::classify(archs), c.archClass);
    }
    linkedLibraries();
}

// One test, so that the tools run once per architecture (each case is its own process under CTest).
void MachORealFileTest::linkedLibraries()
{
    if (!tools->canLink())
        return;
    const fs::path gl = folder / "OpenGL";
    const fs::path engine = folder / "Engine";
    ASSERT_TRUE(tools->dylib("x86_64", "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL", "_glFoo",
                             folder.path(), gl));
    ASSERT_TRUE(tools->dylib("x86_64", "@rpath/Engine.framework/Versions/A/Engine", "_engineStart", folder.path(), engine));
    const fs::path strong = folder / "strong";
    const fs::path weak = folder / "weak";
    ASSERT_TRUE(tools->executable("x86_64", {"glFoo", "engineStart"}, {gl, engine}, {}, folder.path(), strong));
    ASSERT_TRUE(tools->executable("x86_64", {"glFoo"}, {}, {gl}, folder.path(), weak));

    EXPECT_EQ(MachO::linkedDylibs(strong, false),
              (Names{"/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL", "@rpath/Engine.framework/Versions/A/Engine",
                     "/usr/lib/libSystem.B.dylib"}));
    EXPECT_EQ(MachO::linkedDylibs(weak, false), Names{"/usr/lib/libSystem.B.dylib"});
    EXPECT_EQ(MachO::linkedDylibs(weak, true),
              (Names{"/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL", "/usr/lib/libSystem.B.dylib"}));

    // In a universal file the Intel slice is read, wherever it stands.
    if (!tools->canLipo())
        return;
    const fs::path universal = folder / "universal-libs";
    ASSERT_TRUE(tools->lipo({binary("arm64"), strong}, universal));
    EXPECT_EQ(MachO::linkedDylibs(universal, false).size(), 3u);
}

} // namespace
} // namespace amb
