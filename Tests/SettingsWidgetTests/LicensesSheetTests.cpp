/*
 * Checks how licence notices are loaded from a resources folder and shown. With the build's own
 * resources, every entry has text and a description, Qt comes first and the updates entry last.
 * With a temporary folder, a missing notice or one with invalid bytes gets a placeholder naming
 * where it belongs. The sheet's labels are selectable, and Return closes it as accepted.
 */
#include "Ambrel/UI/Settings/LicensesSheet.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <fstream>

namespace amb {
namespace {

namespace fs = std::filesystem;

// The build's resources, beside the test program's folder as beside the application's.
fs::path builtResources() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "ambrel"; }

TEST(LicensesSheetTest, EveryLinkedLibraryHasItsNoticeFromTheBuild)
{
    const auto entries = LicensesSheet::entries(builtResources());
    ASSERT_GE(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.text.find("licence text not found"), std::string::npos) << entry.id;
        EXPECT_FALSE(entry.what.empty());
    }
    EXPECT_EQ(entries.front().id, "Qt");
    EXPECT_NE(entries.front().text.find("Copyright"), std::string::npos);
    EXPECT_EQ(entries.back().id, "Ambrel updates");
}

// Only the QCoro and curl notices exist: Qt's is absent and curl's holds bytes that aren't valid
// UTF-8, and both get the same placeholder.
TEST(LicensesSheetTest, AMissingOrBrokenNoticeShowsWhereItShouldBe)
{
    test::TempFolder resources;
    fs::create_directories(resources / "Licenses");
    std::ofstream(resources / "Licenses/QCoro-LICENSE.txt", std::ios::binary) << "MIT\n";
    std::ofstream(resources / "Licenses/curl-LICENSE.txt", std::ios::binary) << "bad \xff\xfe bytes";

    const auto entries = LicensesSheet::entries(resources.path());
    EXPECT_EQ(entries[0].text, "(licence text not found in this build — see app/Resources/Licenses/Qt-LICENSE.txt)");
    // entries[1] is QCoro, so the entry order is fixed regardless of which files exist.
    EXPECT_EQ(entries[1].text, "MIT\n");
    const auto curl = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.id == "curl"; });
    ASSERT_NE(curl, entries.end());
    EXPECT_EQ(curl->text, "(licence text not found in this build — see app/Resources/Licenses/curl-LICENSE.txt)");
    // An empty root still yields the placeholder rather than failing.
    EXPECT_EQ(LicensesSheet::readNotice({}, "Licenses/Qt-LICENSE.txt"),
              "(licence text not found in this build — see app/Resources/Licenses/Qt-LICENSE.txt)");
}

TEST(LicensesSheetTest, TextsAreSelectableAndReturnCloses)
{
    LicensesSheet sheet(builtResources());
    sheet.open();
    // Each notice's label is named after its entry's id.
    auto* qt = sheet.findChild<QLabel*>("Qt");
    ASSERT_NE(qt, nullptr);
    EXPECT_TRUE(qt->textInteractionFlags() & Qt::TextSelectableByMouse);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

} // namespace
} // namespace amb
