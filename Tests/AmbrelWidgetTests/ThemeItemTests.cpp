/*
 * Builds theme widgets, grabs them as images and checks their colours, sizes and layout against
 * the Ax palette. It covers card borders, the icon button, the wrapping of an empty state, the
 * layout of the guest status card and a disabled popup menu item. Pixel checks go through near
 * with a small tolerance. Widgets are found by class through dynamic_cast, or by the exact text of
 * a label. The menu test does its work from a zero-delay timer, because it expects PopupMenu::show
 * to return only after the menu has closed.
 */
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxMetric.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/EmptyState.h"
#include "Ambrel/UI/Theme/GuestStatusCard.h"
#include "Ambrel/UI/Theme/IconButton.h"
#include "Ambrel/UI/Theme/PopupMenu.h"
#include "Ambrel/UI/Theme/Spinner.h"
#include "Ambrel/UI/Theme/StatusChip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace amb {
namespace {

// Compares red, green and blue, each within the tolerance, and ignores alpha; with the default of
// 6, (100,100,100) is near (105,94,100).
bool near(const QColor& shown, const QColor& expected, int tolerance = 6)
{
    return std::abs(shown.red() - expected.red()) <= tolerance &&
           std::abs(shown.green() - expected.green()) <= tolerance &&
           std::abs(shown.blue() - expected.blue()) <= tolerance;
}

// Counts the pixels in column x, top to bottom, that are near the colour.
int countAlong(const QImage& image, int x, const QColor& colour)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        found += near(image.pixelColor(x, y), colour);
    return found;
}

// Greyed text stands out less from its background, whichever palette draws it.
int contrast(const QImage& image)
{
    // Returns the gap between the lightness of the lightest and the darkest pixel; an image of one
    // flat colour gives 0.
    int most = 0;
    int least = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, image.pixelColor(x, y).lightness());
            least = std::min(least, image.pixelColor(x, y).lightness());
        }
    return most - least;
}

// Returns the first child, in findChildren order, that dynamic_casts to T, or nullptr if none
// does.
template <class T>
T* descendant(const QWidget& parent)
{
    // The theme's widgets carry no meta-object of their own: findChild would match any widget.
    for (QWidget* child : parent.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

QLabel* labelReading(const QWidget& parent, const QString& text)
{
    // Matches the whole text exactly; if several labels match, the first one found wins.
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

TEST(ThemeItemTest, CardBordersFollowTheirLook)
{
    // Each row pairs a look with the fill expected at the centre, the border colour and whether
    // the border is dashed.
    const struct {
        Card::Look look;
        QColor fill, border;
        bool gaps;
    } cases[] = {
        {{}, Ax::card(), Ax::cardLine(), false},
        {{.highlighted = true}, Ax::card(), Ax::vulcanico(), false},
        {{.dashed = true}, Ax::noturno(), Ax::controlLine(), true},
        {{.highlighted = true, .dashed = true}, Ax::noturno(), Ax::vulcanico(), true},
    };
    for (const auto& c : cases) {
        QWidget window;
        AxMetric::style(window);
        // The card is parented to window, so it is destroyed along with window at the end of each
        // iteration.
        auto* card = new Card(c.look, nullptr, &window);
        card->setGeometry(0, 0, 200, 200);
        window.resize(200, 200);
        const QImage image = window.grab().toImage();
        SCOPED_TRACE(testing::Message() << c.look.highlighted << c.look.dashed);
        EXPECT_TRUE(near(image.pixelColor(100, 100), c.fill)) << image.pixelColor(100, 100).name().toStdString();
        // Along the left edge, between the corners: solid, or drawn with gaps.
        const int drawn = countAlong(image.copy(0, 30, 200, 140), 1, c.border);
        // The strip is 140 pixels tall. A solid border covers nearly all of it, so fewer than 130
        // border pixels means a dashed border, and more than 40 shows a border is drawn at all.
        EXPECT_GT(drawn, 40);
        EXPECT_EQ(drawn < 130, c.gaps) << drawn;
    }
}

TEST(ThemeItemTest, IconButtonIsLabelledAndShowsItsLabelAsWrittenInTheTooltip)
{
    int clicks = 0;
    IconButton button("xmark", "<b>Close</b>");
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(40, 40));
    EXPECT_EQ(button.accessibleName(), "<b>Close</b>");
    // The label is HTML-escaped in the tooltip, so its markup shows as written instead of turning
    // the text bold.
    EXPECT_TRUE(button.toolTip().contains("&lt;b&gt;Close")) << button.toolTip().toStdString();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
    const QImage image = button.grab().toImage();
    // Pixel (3,20) lies on the left edge at mid-height, where the outline is drawn in controlLine.
    EXPECT_TRUE(near(image.pixelColor(3, 20), Ax::controlLine())) << image.pixelColor(3, 20).name().toStdString();
}

TEST(ThemeItemTest, EmptyStateWrapsALongMessageWithinItsWidthWithoutCuttingIt)
{
    // Four copies of the sentence make a message far wider than 420 pixels if kept on one line.
    const QString message = QString("Keep an app from Find apps and it shows up here. ").repeated(4);
    EmptyState state("No apps kept yet", message, new QPushButton("Find apps"));
    state.resize(900, 700);
    state.show();
    QLabel* shown = labelReading(state, message);
    ASSERT_NE(shown, nullptr);
    // The label keeps within 420 pixels, yet is tall enough for all its wrapped lines, and at
    // least three.
    EXPECT_LE(shown->width(), 420);
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
    EXPECT_GE(shown->height(), 3 * shown->fontMetrics().lineSpacing());
}

TEST(ThemeItemTest, GuestStatusCardShowsTheSpinnerAfterTheTitleAndTheChipUnderTheDetail)
{
    GuestStatusCard card({.title = "Starting", .detail = "Waiting for the agent", .simulation = true, .busy = true});
    card.resize(232, 120);
    card.show();
    // Processing events lets the layout settle before any geometry is read.
    QApplication::processEvents();
    QLabel* title = labelReading(card, "Starting");
    QLabel* detail = labelReading(card, "Waiting for the agent");
    auto* spinner = descendant<Spinner>(card);
    auto* chip = descendant<StatusChip>(card);
    ASSERT_TRUE(title && detail && spinner && chip);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(chip->isVisible());
    // The widgets may have different parents, so their rectangles are compared in global
    // coordinates.
    const auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    EXPECT_GE(global(spinner).left(), global(title).right());
    EXPECT_GE(global(chip).top(), global(detail).bottom());
    // The accessible name joins the title and the detail with a newline.
    EXPECT_EQ(card.accessibleName(), "Starting\nWaiting for the agent");

    // With simulation and busy both false, the spinner and the chip are both hidden.
    card.setFields({.title = "Stopped", .detail = "", .simulation = false, .busy = false});
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(chip->isVisible());

    // At the sidebar's width a long state wraps instead of being cut.
    card.setFields({.title = "Virtual Mac not running", .detail = "This computer plays the virtual Mac",
                    .simulation = true, .busy = false});
    card.setFixedWidth(204);
    card.adjustSize();
    QApplication::processEvents();
    QLabel* longTitle = labelReading(card, "Virtual Mac not running");
    ASSERT_NE(longTitle, nullptr);
    // Passes if the title has room for the text on one line, or if it wraps and is tall enough for
    // every line.
    const bool fitsOnOneLine =
        longTitle->width() >= longTitle->fontMetrics().horizontalAdvance("Virtual Mac not running");
    EXPECT_TRUE(fitsOnOneLine ||
                (longTitle->wordWrap() && longTitle->height() >= longTitle->heightForWidth(longTitle->width())));
}

TEST(ThemeItemTest, ADisabledMenuItemIsGreyedAndCannotBeChosen)
{
    int removed = 0;
    int opened = 0;
    int greyed = -1;
    int plain = -1;
    // A zero-delay timer fires only once an event loop runs, which here is while PopupMenu::show
    // has the menu up; all checks and clicks happen inside it.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu up";
            return;
        }
        const auto actions = menu->actions();
        const QImage image = menu->grab().toImage();
        // actions[0] is the disabled "Remove from Ambrel" entry and actions[1] is "Open", in the
        // order passed to show.
        greyed = contrast(image.copy(menu->actionGeometry(actions[0])));
        plain = contrast(image.copy(menu->actionGeometry(actions[1])));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
        // Still up: choose the other one.
        if (QApplication::activePopupWidget() == menu)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[1]).center());
        // Closes the menu if neither click did, so show returns and the test fails instead of
        // hanging.
        if (QApplication::activePopupWidget() == menu)
            menu->close();
    });
    // Each entry gives the text, whether it is enabled, and the callback to run when it is chosen.
    PopupMenu::show({{"Remove from Ambrel", false, [&] { ++removed; }}, {"Open", true, [&] { ++opened; }}});
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_LT(greyed, plain);
}

} // namespace
} // namespace amb
