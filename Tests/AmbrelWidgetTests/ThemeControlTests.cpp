/*
 * Tests of the theme's controls. Each test draws a control into an image and compares pixels with
 * the theme's named colours, and also checks its text, font, accessibility and shortcuts. Stage
 * places a control alone in a window styled by AxMetric, so grabs include the theme's background.
 * over blends a translucent colour onto that background to give the pixel a test expects, and near
 * and count compare colours within a small tolerance. The symbol test walks every file in the
 * symbol resources and compares the pixmap path with the painter path. The last test checks that
 * OutsideText shows text as written rather than as markup.
 */
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxMetric.h"
#include "Ambrel/UI/Theme/AxSegmented.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/SidebarNavItem.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTest>
#include <QTextDocument>

#include <cstdlib>

namespace amb {
namespace {

// Blends top onto an opaque bottom channel by channel, and the result is opaque. For example, a
// channel of 1.0 at alpha 0.45 over 0.0 gives 0.45, while an opaque top comes back unchanged.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The tolerance applies to each channel, in steps of 0 to 255; alpha is ignored.
bool near(const QColor& shown, const QColor& expected, int tolerance = 3)
{
    return std::abs(shown.red() - expected.red()) <= tolerance &&
           std::abs(shown.green() - expected.green()) <= tolerance &&
           std::abs(shown.blue() - expected.blue()) <= tolerance;
}

// The control inside a window of the theme's background, grabbed with it.
struct Stage {
    QWidget window;
    explicit Stage(QWidget* control, QSize size = {})
    {
        // AxMetric::style gives the window the theme's background. The blended expectations in
        // these tests take that background to be Ax::noturno().
        AxMetric::style(window);
        window.setMinimumSize(0, 0);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        // Without a valid size, the window takes the control's size hint.
        window.resize(size.isValid() ? size : control->sizeHint());
        window.show();
        // activate() lays the control out at once, so a grab right after construction sees its
        // final geometry.
        layout->activate();
    }
};

// Counts the pixels within 6 of the colour on each channel, looser than near's default of 3.
int count(const QImage& image, const QColor& colour)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += near(image.pixelColor(x, y), colour, 6);
    return found;
}

// When enabled, the button's face is vulcanico with an ember slab across its second-last row. When
// disabled, the face is vulcanico at alpha 0.45 over the background, and the slab row shows only
// the background.
TEST(ThemeControlTest, DisabledPrimaryButtonIsFadedWithoutItsSlab)
{
    auto* button = new AxButton(AxButton::Style::primary, "Keep");
    Stage stage(button);
    const QImage enabled = button->grab().toImage();
    // The slab runs along the bottom of the button, so the second-last row is read at the centre
    // column.
    const int slabRow = enabled.height() - 2;
    EXPECT_TRUE(near(enabled.pixelColor(enabled.width() / 2, slabRow), Ax::ember()))
        << enabled.pixelColor(enabled.width() / 2, slabRow).name().toStdString();
    EXPECT_TRUE(near(enabled.pixelColor(16, enabled.height() / 2), Ax::vulcanico()));

    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    QColor faded = Ax::vulcanico();
    faded.setAlphaF(0.45f);
    EXPECT_TRUE(near(disabled.pixelColor(16, disabled.height() / 2), over(faded, Ax::noturno())))
        << disabled.pixelColor(16, disabled.height() / 2).name().toStdString();
    EXPECT_TRUE(near(disabled.pixelColor(disabled.width() / 2, slabRow), Ax::noturno()))
        << disabled.pixelColor(disabled.width() / 2, slabRow).name().toStdString();
}

TEST(ThemeControlTest, LimitedChipCarriesTheGreenDotOnAmber)
{
    auto* chip = new StatusChip("Limited", StatusChipKind::limited, std::nullopt, true);
    Stage stage(chip);
    const QImage image = chip->grab().toImage();
    // The green dot is read 13 points in at mid height. The amber fill is read 6 points from the
    // right edge, after blending with over().
    EXPECT_TRUE(near(image.pixelColor(13, image.height() / 2), Ax::Status::worksDot()))
        << image.pixelColor(13, image.height() / 2).name().toStdString();
    EXPECT_TRUE(
        near(image.pixelColor(image.width() - 6, image.height() / 2), over(Ax::Status::limitedBG(), Ax::noturno())));
    // Some pixels must carry the limited text colour, which shows the label was drawn.
    EXPECT_GT(count(image, Ax::Status::limitedText()), 0);
}

TEST(ThemeControlTest, SectionLabelIsInCapitalsWithWideSpacing)
{
    SectionLabel label("Kept apps");
    // The label stores its text already in capitals, not just drawn that way.
    EXPECT_EQ(label.text(), "KEPT APPS");
    EXPECT_EQ(label.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps spacing in 64ths of a pixel.
    EXPECT_NEAR(label.font().letterSpacing(), 0.88, 1.0 / 64);
    // With plain text format, the label's text is never read as markup.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    const QImage image = label.grab().toImage();
    EXPECT_GT(count(image, Ax::text3()), 0);
}

TEST(ThemeControlTest, SegmentedKeepsItsNaturalWidthInAWideParent)
{
    auto* segmented = new AxSegmented({{1, "Auto"}, {2, "H.264"}, {3, "HEVC"}}, 2);
    QWidget parent;
    auto* layout = new QHBoxLayout(&parent);
    layout->addWidget(segmented);
    parent.resize(1000, 200);
    parent.show();
    layout->activate();
    // In a parent 1000 wide, the control keeps its size hint width instead of stretching to fill
    // it.
    EXPECT_EQ(segmented->width(), segmented->sizeHint().width());
    EXPECT_LT(segmented->width(), 400);

    std::optional<QVariant> chosen;
    segmented->selected = [&](const QVariant& value) { chosen = value; };
    const QImage image = segmented->grab().toImage();
    EXPECT_GT(count(image, Ax::elevated()), 0);
    // Some pixels show the elevated colour, and the left edge at x 2 shows deep.
    EXPECT_TRUE(near(image.pixelColor(2, image.height() / 2), Ax::deep()));
    // The child at x 12 is the first option. Clicking it calls selected with value 1 and makes
    // that the selection.
    QTest::mouseClick(segmented->childAt(12, segmented->height() / 2), Qt::LeftButton);
    EXPECT_EQ(chosen, QVariant(1));
    EXPECT_EQ(segmented->selection(), QVariant(1));
}

TEST(ThemeControlTest, SegmentedIsAGroupOfButtonsThatReadWhichIsSelected)
{
    AxSegmented segmented({{1, "Auto"}, {2, "H.264"}, {3, "HEVC"}}, 2);
    std::optional<QVariant> chosen;
    segmented.selected = [&](const QVariant& value) { chosen = value; };
    // Accessibility sees a grouping with one button child per option, and only the selected option
    // reports the selected state.
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&segmented);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    ASSERT_EQ(group->childCount(), 3);
    // Each call also checks that every child is a button, as well as gathering the names of the
    // selected options.
    const auto selectedNames = [&] {
        QStringList names;
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface* option = group->child(i);
            EXPECT_EQ(option->role(), QAccessible::Button);
            if (option->state().selected)
                names << option->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selectedNames(), QStringList {"H.264"});

    // Pressed through accessibility, like a click.
    group->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, QVariant(3));
    EXPECT_EQ(selectedNames(), QStringList {"HEVC"});
    // setSelection changes which option accessibility reads as selected.
    segmented.setSelection(1);
    EXPECT_EQ(selectedNames(), QStringList {"Auto"});
}

TEST(ThemeControlTest, PrimaryButtonSinksOntoItsSlabThroughThePressAnimation)
{
    auto* button = new AxButton(AxButton::Style::primary, "Keep");
    Stage stage(button);
    const QPoint centre(button->width() / 2, button->height() / 2);
    // Returns the first row whose pixel at x 16 has the face colour, plain or hover, or −1 when no
    // row does.
    const auto faceTop = [&] {
        const QImage image = button->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            if (near(image.pixelColor(16, y), Ax::vulcanico()) || near(image.pixelColor(16, y), Ax::vulcanicoHover()))
                return y;
        return -1;
    };
    EXPECT_EQ(faceTop(), 0);
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    // The press runs an animation. QTRY_COMPARE waits up to 10 seconds for pressAmount to reach 1,
    // and at that point the face has sunk 3 rows.
    QTRY_COMPARE_WITH_TIMEOUT(button->pressAmount(), 1.0, 10000);
    EXPECT_EQ(faceTop(), 3);
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    // Releasing animates pressAmount back to 0, and the face returns to the top row.
    QTRY_COMPARE_WITH_TIMEOUT(button->pressAmount(), 0.0, 10000);
    EXPECT_EQ(faceTop(), 0);
}

TEST(ThemeControlTest, SelectedSidebarRowKeepsItsAccentWhileHovered)
{
    auto* row = new SidebarNavItem({.title = "My Apps",
                                    .systemImage = "folder.fill",
                                    .selected = true,
                                    .count = 12,
                                    .badge = 3,
                                    .shortcut = Qt::Key_2},
                                   [] {});
    Stage stage(row, {240, 44});
    // WA_UnderMouse makes the row paint as hovered without moving the mouse.
    row->setAttribute(Qt::WA_UnderMouse, true);
    const QImage image = row->grab().toImage();
    // Under hover, the selected row's fill at x 4 stays elevated.
    EXPECT_TRUE(near(image.pixelColor(4, image.height() / 2), Ax::elevated()))
        << image.pixelColor(4, image.height() / 2).name().toStdString();
    // The symbol stays in the accent, and so does the badge at the row's end.
    const QImage symbol = image.copy(12, 0, 20, image.height());
    EXPECT_GT(count(symbol, Ax::vulcanico()), 4);
    EXPECT_GT(count(image.copy(image.width() - 40, 0, 40, image.height()), Ax::vulcanico()), 10);
    // With a badge of 3, the description takes the badge form rather than the count of 12.
    EXPECT_EQ(row->accessibleDescription(), "3 to keep");
    EXPECT_EQ(row->accessibleName(), "My Apps");

    const auto shortcuts = row->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    // The item's Key_2 becomes a Ctrl+2 QShortcut. A row given no shortcut creates no QShortcut at
    // all.
    EXPECT_EQ(shortcuts.front()->key(), QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_TRUE(SidebarNavItem({.title = "Find Apps"}, [] {}).findChildren<QShortcut*>().isEmpty());
}

TEST(ThemeControlTest, SidebarRowReadsTheBadgeFormWheneverABadgeIsGiven)
{
    // The badge form is used whenever a badge is given, even 0 or −1. Without a badge the count
    // shows alone, and with neither the value is empty.
    EXPECT_EQ(SidebarNavItem::accessibleValue(3, 12), "3 to keep");
    EXPECT_EQ(SidebarNavItem::accessibleValue(0, 12), "0 to keep");
    EXPECT_EQ(SidebarNavItem::accessibleValue(-1, std::nullopt), "-1 to keep");
    EXPECT_EQ(SidebarNavItem::accessibleValue(std::nullopt, 0), "0");
    EXPECT_EQ(SidebarNavItem::accessibleValue(std::nullopt, std::nullopt), "");
}

TEST(ThemeControlTest, MissingBrandImageShowsTheTintedSymbol)
{
    // An image name with no image behind it falls back to the named symbol, tinted vulcanico.
    auto* image = new BrandImage("no-such-image", "bird.fill");
    Stage stage(image, {60, 48});
    const QImage shown = image->grab().toImage();
    EXPECT_GT(count(shown, Ax::vulcanico()), 200);
    // Scaled to fit: nothing drawn outside the centred 48 × 48 square.
    EXPECT_EQ(count(shown.copy(0, 0, 6, 48), Ax::vulcanico()), 0);
}

// Every symbol draws in the caller's colour, as a picture or straight onto a painter, and both ways alike: an
// opaque colour is written into the source instead of filling a picture, a translucent one still fills it.
TEST(ThemeControlTest, EverySymbolDrawsInTheCallersColour)
{
    // Lists the symbol files in the resources. Below, chop(4) strips a four-character extension
    // from each file name to get the symbol's name.
    const QStringList files = QDir(":/ambrel/symbols").entryList();
    ASSERT_FALSE(files.isEmpty());
    // Each symbol is tried with an opaque theme colour and with a blue at alpha 128.
    for (const QColor& colour : {Ax::accentText(), QColor(30, 120, 200, 128)}) {
        for (QString name : files) {
            name.chop(4);
            const QImage pictured = Symbol::pixmap(name, 48, colour).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_GT(count(pictured, colour), 8) << name.toStdString();
            // The painter draws into a premultiplied image, which is then converted so both images
            // are compared in the same straight-alpha format.
            QImage painted(48, 48, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                Symbol::paint(painter, name, QRectF(0, 0, 48, 48), colour);
            }
            painted = painted.convertToFormat(QImage::Format_ARGB32);
            int differing = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    const QColor a = pictured.pixelColor(x, y), b = painted.pixelColor(x, y);
                    // A pixel counts as differing when alpha is off by more than 8, or when the
                    // pictured pixel's alpha is over 64 and its colour channels differ by more
                    // than 12 in sum. Up to 4 differing pixels are allowed per symbol.
                    if (std::abs(a.alpha() - b.alpha()) > 8 ||
                        (a.alpha() > 64 && std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                                   std::abs(a.blue() - b.blue()) > 12))
                        ++differing;
                }
            EXPECT_LE(differing, 4) << name.toStdString() << " in " << colour.name(QColor::HexArgb).toStdString();
        }
    }
    // exists reports false for a name with no symbol file.
    EXPECT_FALSE(Symbol::exists("no.such.symbol"));
}

TEST(ThemeControlTest, OutsideTextShowsAsWritten)
{
    QLabel label;
    label.setText("<i>old</i>");
    // setLabel switches the label to plain text and replaces its earlier rich text, so the tags
    // show as written.
    OutsideText::setLabel(label, "<b>x</b>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>x</b>");

    // Read back as HTML, the tool tip must give the original text, the img tag included. The line
    // break comes back as a line separator, which is mapped to a newline before comparing.
    const QString tip = OutsideText::toolTip("<img src=\"/etc/x.png\">\nline two");
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText().replace(QChar::LineSeparator, '\n'), "<img src=\"/etc/x.png\">\nline two");
    // An empty text gives an empty tool tip.
    EXPECT_TRUE(OutsideText::toolTip("").isEmpty());
}

} // namespace
} // namespace amb
