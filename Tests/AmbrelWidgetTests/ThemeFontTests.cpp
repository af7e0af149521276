/*
 * Checks how AxFont adds font files from a folder and finds a face by PostScript name. It uses
 * faces built on the fly from an installed bold face whose name strings are rewritten in place.
 * Each test calls registerFolder with a folder and a name, then reads the returned list of added
 * paths and the optional face. The last test checks display and system fonts when no display face
 * is available. One test swaps Qt's message handler for a single call so any warnings it prints
 * can be collected.
 */
#include "Ambrel/UI/Theme/AxFont.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QtGlobal>

#include <fstream>
#include <iterator>
#include <string>

namespace amb {
namespace {

namespace fs = std::filesystem;

// The renaming tests copy this installed face, so the first test asserts it exists before using
// it.
const fs::path dejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void replaceAll(std::string& bytes, const std::string& from, const std::string& to)
{
    // The next search starts at at + to.size(), past the replacement just written, so a
    // replacement that contains the search text cannot be matched again and loop forever.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
}

std::string utf16(const std::string& ascii)
{
    std::string wide;
    // Each ASCII byte becomes a zero byte followed by that byte, the two-byte big-endian form in
    // which a font's name table stores some strings; "Ab" becomes the four bytes \0 A \0 b.
    for (const char c : ascii)
        wide += std::string{'\0', c};
    return wide;
}

// A face that only the test's folder knows: the installed bold face under another PostScript name of the
// same length.
void writeRenamedFace(const fs::path& file, const std::string& postScriptName)
{
    // Both the one-byte and the two-byte copies of the name are rewritten. Since "AmbrelTest-Bold"
    // and "AmbrelOtfs-Bold" each have 15 characters, like the name they replace, every length and
    // offset stored in the file stays valid.
    std::string bytes = bytesOf(dejaVuBold);
    replaceAll(bytes, "DejaVuSans-Bold", postScriptName);
    replaceAll(bytes, utf16("DejaVuSans-Bold"), utf16(postScriptName));
    std::ofstream(file, std::ios::binary) << bytes;
}

// Filled only while collect is the installed Qt message handler; the test that reads it clears it
// first.
std::vector<QString> messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    messages.push_back(message);
}

TEST(AxFontTest, OnlyTrueTypeFilesAreAddedWhateverTheirCase)
{
    ASSERT_TRUE(fs::exists(dejaVuBold));
    test::TempFolder fonts;
    // The upper-case .TTF extension is still accepted, while the expected added list shows the
    // .otf file is skipped.
    writeRenamedFace(fonts / "Display.TTF", "AmbrelTest-Bold");
    writeRenamedFace(fonts / "Other.otf", "AmbrelOtfs-Bold");

    const auto found = AxFont::registerFolder(fonts.path(), "AmbrelTest-Bold");
    EXPECT_EQ(found.added, (std::vector<fs::path>{fonts / "Display.TTF"}));
    ASSERT_TRUE(found.face);
    // Only the PostScript name was rewritten, so the added face keeps the family and style of the
    // file it was copied from.
    EXPECT_EQ(QFontInfo(*found.face).family(), "DejaVu Sans");
    EXPECT_EQ(found.face->styleName(), "Bold");

    // The .otf file was never added, and nothing installed carries its name.
    EXPECT_FALSE(AxFont::registerFolder(fonts / "none", "AmbrelOtfs-Bold").face);
}

TEST(AxFontTest, InstalledFacesAreFoundByPostScriptName)
{
    test::TempFolder empty;
    // An empty folder adds nothing, so a face found here can only come from the fonts already
    // installed.
    const auto installed = AxFont::registerFolder(empty.path(), "DejaVuSans-Bold");
    EXPECT_TRUE(installed.added.empty());
    ASSERT_TRUE(installed.face);
    EXPECT_EQ(QFontInfo(*installed.face).family(), "DejaVu Sans");
    EXPECT_FALSE(AxFont::registerFolder(empty.path(), "NoSuchFace-Regular").face);
}

TEST(AxFontTest, NoFolderAddsNothingAndSaysNothing)
{
    messages.clear();
    // The previous handler is restored straight after the one call, so collect sees no output from
    // later tests.
    const auto previous = qInstallMessageHandler(collect);
    const auto found = AxFont::registerFolder("/nonexistent/ambrel/Fonts", "Fredoka-SemiBold");
    qInstallMessageHandler(previous);
    EXPECT_TRUE(found.added.empty());
    // Google Test evaluates the streamed message only when the expectation fails, that is when
    // messages has an entry, so front() is never called on an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

TEST(AxFontTest, WithoutTheDisplayFaceHeadingsUseTheApplicationFontDemiBold)
{
    // No face ships with the program.
    ASSERT_FALSE(AxFont::displayAvailable());
    // With no display face, display gives the application font at the requested pixel size and
    // DemiBold weight; system keeps whatever weight it is asked for.
    const QFont heading = AxFont::display(30);
    EXPECT_EQ(heading.pixelSize(), 30);
    EXPECT_EQ(heading.weight(), QFont::DemiBold);
    const QFont body = AxFont::system(14, QFont::ExtraBold);
    EXPECT_EQ(body.pixelSize(), 14);
    EXPECT_EQ(body.weight(), QFont::ExtraBold);
}

} // namespace
} // namespace amb
