#include "ScreenFixture.h"

#include "AmbCore/Support/Localization.h"

#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/SpacedLabel.h"
#include "Ambrel/UI/WelcomeHero.h"
#include "Ambrel/UI/WelcomeView.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace amb::test {
namespace {

struct WelcomeFixture : ScreenFixture {
    WelcomeFixture()
    {
        model->state.modify([](PersistedState& s) { s.acceptedPersonalUseTerms = false; });
        nav.screen.set(Screen::myApps);
        nav.previewWelcome.set(true);
        view = std::make_unique<WelcomeView>(*model, nav);
        view->resize(1120, 900);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    std::unique_ptr<WelcomeView> view;
};

TEST(WelcomeViewTest, ReturnDoesNothingUntilTheCardIsTicked)
{
    WelcomeFixture fixture;
    EXPECT_FALSE(fixture.view->getStartedButton()->isEnabled());
    EXPECT_FALSE(fixture.view->justScanButton()->isEnabled());
    QTest::keyClick(fixture.view.get(), Qt::Key_Return);
    EXPECT_FALSE(fixture.model->state->acceptedPersonalUseTerms);
    EXPECT_EQ(fixture.nav.screen.get(), Screen::myApps);

    // The card's far corner ticks it as well as its box; ticking alone records nothing.
    QAbstractButton* card = fixture.view->termsCard();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() - 4));
    EXPECT_TRUE(fixture.view->agreed());
    EXPECT_TRUE(fixture.view->getStartedButton()->isEnabled());
    EXPECT_FALSE(fixture.model->state->acceptedPersonalUseTerms);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(fixture.view->justScanButton()->isEnabled());
    QTest::mouseClick(card, Qt::LeftButton);

    QTest::keyClick(fixture.view.get(), Qt::Key_Return);
    EXPECT_TRUE(fixture.model->state->acceptedPersonalUseTerms);
    EXPECT_TRUE(fixture.model->state->onboardingDone);
    EXPECT_FALSE(fixture.nav.previewWelcome.get());
    EXPECT_EQ(fixture.nav.screen.get(), Screen::guest);
}

// Assistive technology ticks the card with its toggle action and then finds both buttons enabled.
TEST(WelcomeViewTest, TheCardsAccessibleToggleEnablesTheButtons)
{
    WelcomeFixture fixture;
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(fixture.view->termsCard());
    ASSERT_TRUE(card && card->actionInterface());
    EXPECT_EQ(card->role(), QAccessible::CheckBox);
    ASSERT_FALSE(card->actionInterface()->actionNames().isEmpty());
    card->actionInterface()->doAction(card->actionInterface()->actionNames().first());
    EXPECT_TRUE(card->state().checked);
    QAccessibleInterface* scan = QAccessible::queryAccessibleInterface(fixture.view->justScanButton());
    EXPECT_FALSE(scan->state().disabled);
    EXPECT_TRUE(fixture.view->agreed());
}

TEST(WelcomeViewTest, JustScanOpensFindAppsAndScansOnlyWithoutAScan)
{
    {
        WelcomeFixture fixture;
        fixture.view->justScan();
        EXPECT_EQ(fixture.nav.screen.get(), Screen::findApps);
        EXPECT_EQ(fixture.model->busy.get(), "Scanning apps…");
        fixture.settle();
        EXPECT_TRUE(fixture.model->scan.get());
    }
    WelcomeFixture fixture;
    fixture.scanned({ScreenFixture::app("Intel", ArchClass::intelOnly)});
    const auto before = fixture.model->scan.get();
    fixture.view->justScan();
    EXPECT_FALSE(fixture.model->busy.get()) << "an existing scan stays";
    EXPECT_EQ(fixture.model->scan.get(), before);
}

// Every accessible element under `root`, itself included, that `wanted` takes, depth first.
std::vector<QAccessibleInterface*> matching(QAccessibleInterface* root,
                                            const std::function<bool(QAccessibleInterface*)>& wanted)
{
    std::vector<QAccessibleInterface*> found;
    if (wanted(root))
        found.push_back(root);
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i)) {
            const auto more = matching(child, wanted);
            found.insert(found.end(), more.begin(), more.end());
        }
    return found;
}

// In every column the headline is one heading element that reads both lines, and the step indicator and each
// feature row one element, their words not read again inside them; the texts keep their extra line spacing, the
// larger one in the full column.
TEST(WelcomeViewTest, TheHeadlineStepAndFeaturesAreOneElementEachAndTheTextsKeepTheirLineSpacing)
{
    WelcomeFixture fixture;
    for (const int height : {1000, 740, 600, 400}) {
        fixture.view->resize(1120, height);
        QCoreApplication::processEvents();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(fixture.view.get());
        const auto headings =
            matching(root, [](QAccessibleInterface* e) { return e->role() == QAccessible::Heading; });
        ASSERT_EQ(headings.size(), 1u) << height;
        EXPECT_EQ(headings.front()->text(QAccessible::Name), "Your old apps. Still working.");
        EXPECT_EQ(headings.front()->childCount(), 0);
        std::vector<QString> elements = {"Step 1 of 3"};
        if (fixture.view->column().features)
            elements.insert(elements.end(), {"Finds the apps that will stop working",
                                             "Runs them in a hidden macOS 27 you never see",
                                             "Opens them from your favourites, like before"});
        for (const QString& name : elements) {
            const auto found =
                matching(root, [&](QAccessibleInterface* e) { return e->text(QAccessible::Name) == name; });
            ASSERT_EQ(found.size(), 1u) << name.toStdString() << " at " << height;
            EXPECT_EQ(found.front()->role(), QAccessible::StaticText) << name.toStdString();
            EXPECT_EQ(found.front()->childCount(), 0) << name.toStdString();
        }

        // The class has no meta-object of its own: told apart by type.
        std::map<std::string, qreal> spacings;
        for (const QLabel* label : fixture.view->findChildren<QLabel*>())
            if (const auto* spaced = dynamic_cast<const SpacedLabel*>(label);
                spaced && spaced->isVisibleTo(fixture.view.get()))
                spacings[spaced->text().left(12).toStdString()] = spaced->spacing();
        const bool compact = fixture.view->column().compact;
        EXPECT_EQ(spacings, (std::map<std::string, qreal> {{"Apple remove", compact ? 2 : 4},
                                                           {"Apple’s lice", 2},
                                                           {"I’ll use Amb", 3}}))
            << height;
    }
}

// The extra room goes between the lines, the same under each: a wrapped text grows by it once per line after the
// first, and a single line not at all. Markdown emphasis is drawn, not shown as asterisks, and spaced alike.
TEST(WelcomeViewTest, ExtraLineSpacingGoesBetweenTheLines)
{
    const QFont font = AxFont::system(16, QFont::Normal);
    const auto label = [&](const QString& text, Qt::TextFormat format, qreal spacing) {
        return std::make_unique<SpacedLabel>(text, format, font, Qt::white, spacing, 300);
    };
    EXPECT_EQ(label("One line", Qt::PlainText, 4)->heightForWidth(300),
              label("One line", Qt::PlainText, 0)->heightForWidth(300));
    EXPECT_LT(label("**One**", Qt::MarkdownText, 0)->sizeHint().width(),
              label("**One**", Qt::PlainText, 0)->sizeHint().width())
        << "no asterisks";

    const QString words = QString("word ").repeated(60).trimmed();
    const std::pair<QString, Qt::TextFormat> texts[] = {{words, Qt::PlainText}, {"**" + words + "**", Qt::MarkdownText}};
    for (const auto& [text, format] : texts) {
        const int plain = label(text, format, 0)->heightForWidth(300);
        const int lines = qRound(plain / QFontMetricsF(font).height());
        ASSERT_GE(lines, 3);
        EXPECT_EQ(label(text, format, 2)->heightForWidth(300) - plain, 2 * (lines - 1));
        EXPECT_EQ(label(text, format, 4)->heightForWidth(300) - plain, 4 * (lines - 1));
    }
}

TEST(WelcomeViewTest, LowerWindowsTakeTheCompactColumnsInTurn)
{
    WelcomeFixture fixture;
    std::vector<WelcomeLayout::Column> seen;
    for (const int height : {1400, 1000, 900, 800, 700, 600, 500, 400}) {
        fixture.view->resize(1120, height);
        if (seen.empty() || !(seen.back() == fixture.view->column()))
            seen.push_back(fixture.view->column());
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (WelcomeLayout::Column {false, true, false}));
    EXPECT_EQ(seen.back(), (WelcomeLayout::Column {true, true, true}));
    EXPECT_GE(seen.size(), 3u);
}

// The full column is not measured where the compact one leaves too little room for it: in every language, a
// window exactly as tall as the full column still shows it, and one point less does not.
TEST(WelcomeViewTest, TheFullColumnIsShownWhereverItFits)
{
    struct English {
        ~English() { Localization::setLanguage("en"); }
    } english;
    using Column = WelcomeLayout::Column;
    for (const char* language : {"en", "de", "fr", "es", "it"}) {
        Localization::setLanguage(language);
        WelcomeFixture fixture;
        fixture.view->resize(1120, 1400);
        ASSERT_EQ(fixture.view->column(), (Column {false, true, false})) << language;
        const auto columns = fixture.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const auto shown = std::find_if(columns.begin(), columns.end(), [](QWidget* w) {
            return w->isVisibleTo(w->parentWidget()) && w->x() == 0 && w->width() == WelcomeLayout::columnWidth;
        });
        ASSERT_NE(shown, columns.end()) << language;
        const int full = (*shown)->height();

        WelcomeFixture fresh;
        // A shown window takes its new size from the platform, not always at once.
        const auto resized = [&](int height) {
            fresh.view->resize(1120, height);
            return QTest::qWaitFor([&] { return fresh.view->height() == height; });
        };
        ASSERT_TRUE(resized(full));
        EXPECT_EQ(fresh.view->column(), (Column {false, true, false})) << language << " at " << full;
        ASSERT_TRUE(resized(full - 1));
        EXPECT_EQ(fresh.view->column(), (Column {true, true, false})) << language << " at " << full - 1;
    }
}

} // namespace
} // namespace amb::test

namespace amb::test {
namespace {

// The picture drawn ahead on a worker thread is what the first paint at its size shows; one drawn for another
// size or ratio is never shown.
TEST(WelcomeHeroTest, APaintTakesThePreparedPictureOnlyAtItsSizeAndRatio)
{
    const QSize space(420, 640);
    const QImage expected = WelcomeHero::renderPicture(space, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(expected.isNull());
    // A picture that is plainly not the hero's.
    const QImage other = WelcomeHero::renderPicture(QSize(200, 300), 1);
    const struct {
        QSize prepared;
        qreal ratio;
    } cases[] = {{space, 1}, {QSize(200, 300), 1}, {space, 2}};
    for (const auto& c : cases) {
        WelcomeHero hero(nullptr);
        hero.resize(space);
        hero.prepare(c.prepared, c.ratio);
        QImage shown(space, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        hero.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(shown, expected) << c.prepared.width() << "x" << c.prepared.height() << " at " << c.ratio;
    }
    EXPECT_NE(WelcomeHero::renderPicture(space, 1).copy(0, 0, 200, 300), other)
        << "the pictures must differ for the test";
}

// Whatever the column, no wrapped text is cut: each label is as tall as its lines at its width.
TEST(WelcomeViewTest, NoTextIsCutInAnyColumn)
{
    WelcomeFixture fixture;
    for (const int height : {1000, 740, 700, 600, 500}) {
        fixture.view->resize(1120, height);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (QLabel* label : fixture.view->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(fixture.view.get()) || !label->wordWrap())
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << height << ": " << label->text().left(30).toStdString();
        }
    }
}

} // namespace
} // namespace amb::test
