/*
 * Builds the welcome screen: a fixed-width column on the left, with the hero picture filling the
 * space to its right. The column holds the logo, step dots, headline, text, feature rows, terms
 * card and buttons. makeColumn builds a column owned through Built until it is shown. heightOf
 * builds and measures a column only when its height is not cached yet, and keeps the latest such
 * probe in measured_ so showColumn can reuse it. resizeEvent picks the column through
 * WelcomeLayout::choose, swaps it in only when the choice changes, and places both children.
 * Ticking the terms card sets agreed_, which enables both buttons and the Return shortcut; either
 * action records acceptance and moves navigation on.
 */
#include "Ambrel/UI/WelcomeView.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxCheckbox.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/BrandImage.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/OneElement.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/SpacedLabel.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"
#include "Ambrel/UI/WelcomeHero.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace amb {
namespace {

using WelcomeLayout::Column;

// L's strings are converted through QString::fromStdString, which reads them as UTF-8.
QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// The step indicator: the current step's long capsule, two dots, and the words.
class StepDots final : public OneElement {
public:
    explicit StepDots(QWidget* parent) : OneElement(QAccessible::StaticText, qt(L("Step 1 of 3")), parent)
    {
        auto* row = new QHBoxLayout(this);
        // The left margin of 56 clears the painted capsule (0–26) and two dots (32–38 and 44–50);
        // the 8-point spacing then starts the words at 64.
        row->setContentsMargins(26 + 6 + 6 + 6 + 6 + 6, 0, 0, 0);
        row->setSpacing(0);
        row->addSpacing(8);
        row->addWidget(themeLabel(qt(L("Step 1 of 3")), AxFont::system(13, QFont::Bold), Ax::text2(), this));
        row->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // This is the top of the 6-point-high shapes, which puts them centred vertically, 3 above
        // and 3 below the middle.
        const qreal middle = height() / 2.0 - 3;
        Shapes::fillCapsule(painter, QRectF(0, middle, 26, 6), Ax::vulcanico());
        Shapes::fillCapsule(painter, QRectF(32, middle, 6, 6), Ax::controlLine());
        Shapes::fillCapsule(painter, QRectF(44, middle, 6, 6), Ax::controlLine());
    }
};

// The terms card: the whole card is one toggle.
class TermsCard final : public QAbstractButton {
public:
    explicit TermsCard(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMaximumWidth(470);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        const QString plain = qt(L("I’ll use Ambrel for personal, non-commercial use only, as Apple’s macOS licence "
                                   "requires for virtual machines."));
        // The accessible name is the text without the Markdown asterisks that the visible label
        // uses for emphasis.
        setAccessibleName(plain);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        box_ = new AxCheckbox(false, this);
        row->addWidget(box_, 0, Qt::AlignTop);
        box_->setContentsMargins(0, 2, 0, 0);
        auto* text = new SpacedLabel(qt(L("I’ll use Ambrel for **personal, non-commercial use** only, as Apple’s "
                                          "macOS licence requires for virtual machines.")),
                                     Qt::MarkdownText, AxFont::system(14, QFont::Normal), Ax::textSoft(), 3,
                                     QWIDGETSIZE_MAX, this);
        // The label lets mouse events through to the card, so a click anywhere on the card toggles
        // it.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        // Each toggle updates the drawn box and the checked or unchecked description. The initial
        // description is set below because no toggle has happened yet.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            box_->setOn(on);
            setAccessibleDescription(on ? qt(L("checked")) : qt(L("unchecked")));
        });
        setAccessibleDescription(qt(L("unchecked")));
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The width is capped at the 470 maximum, as setMaximumWidth does for the card's real
        // width.
        return layout()->totalHeightForWidth(std::min(width, maximumWidth()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Shapes::fillRounded(painter, QRectF(rect()), 16, Ax::card());
        // The 2-point border is drawn inside the rect, on top of the rounded fill.
        Shapes::insideBorder(painter, QRectF(rect()), 16, 2, Ax::cardLine());
    }

private:
    AxCheckbox* box_;
};

} // namespace

WelcomeView::WelcomeView(AppModel& model, Navigation& nav, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), hero_(new WelcomeHero(this))
{
    // Return is "Get started" once the card is ticked.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // One shortcut is made for each Return key, the main one and the keypad Enter. The window
        // context lets them fire wherever focus is in the window; they do nothing until the terms
        // are agreed.
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (agreed_)
                getStarted();
        });
    }
}

WelcomeView::Built WelcomeView::makeColumn(Column column)
{
    const bool compact = column.compact;
    // The column has no parent until it is shown, so a probe that is never used is deleted with
    // its Built.
    auto owned = std::make_unique<QWidget>();
    QWidget* widget = owned.get();
    widget->setFixedWidth(WelcomeLayout::columnWidth);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(64, 52, 8, 24);
    stack->setSpacing(WelcomeLayout::spacing(compact));

    auto* logo = new BrandImage("logo-horizontal-dark", "bird.fill", widget);
    logo->setAccessibleName(qt(L("Ambrel")));
    logo->setFixedSize(170, 66);
    stack->addWidget(logo);
    auto* dots = new StepDots(widget);
    stack->addWidget(dots);

    const int size = WelcomeLayout::headlineSize(compact);
    auto* headline = new OneElement(QAccessible::Heading, qt(L("Your old apps.")) + ' ' + qt(L("Still working.")), widget);
    auto* lines = new QVBoxLayout(headline);
    // Example: size 56 gives padding (672 + 50) / 100 = 7 and a line height of 57; size 46 gives 6
    // and 47.
    lines->setContentsMargins(0, 0, 0, WelcomeLayout::headlinePadding(size));
    lines->setSpacing(0);
    const QFont face = AxFont::displayAvailable() ? AxFont::display(size) : AxFont::system(size, QFont::DemiBold);
    for (const auto& [text, colour] : {std::pair {L("Your old apps."), Ax::text()}, std::pair {L("Still working."), Ax::vulcanico()}}) {
        QLabel* line = themeLabel(qt(text), face, colour, headline);
        // A fixed line height with bottom alignment keeps the two headline lines at the heights
        // that WelcomeLayout::fullOverCompact counts.
        line->setFixedHeight(WelcomeLayout::headlineLineHeight(size));
        line->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        lines->addWidget(line);
    }
    stack->addWidget(headline);

    stack->addWidget(new SpacedLabel(qt(L("Apple removes Rosetta in macOS 28. Ambrel keeps your Intel-only apps "
                                          "running — you double-click them like always.")),
                                     Qt::PlainText, AxFont::system(compact ? 16 : 18, QFont::Normal), Ax::textSoft(),
                                     compact ? 2 : 4, 460, widget));

    // The bare column leaves the feature rows out completely.
    if (column.features) {
        auto* features = new QVBoxLayout;
        features->setSpacing(WelcomeLayout::featureSpacing(compact));
        const std::pair<const char*, std::string> rows[] = {
            {"magnifyingglass", L("Finds the apps that will stop working")},
            {"macwindow", L("Runs them in a hidden macOS 27 you never see")},
            {"dock.rectangle", L("Opens them from your favourites, like before")},
        };
        for (const auto& [symbol, text] : rows) {
            auto* feature = new OneElement(QAccessible::StaticText, qt(text), widget);
            auto* line = new QHBoxLayout(feature);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            line->addWidget(new IconTile(symbol, 34, 10, Ax::accentText(), Ax::accentWash(), feature));
            line->addWidget(themeLabel(qt(text), AxFont::system(15, QFont::Bold), Ax::text(), feature), 1);
            features->addWidget(feature);
        }
        stack->addLayout(features);
    }

    auto* terms = new QVBoxLayout;
    terms->setSpacing(8);
    auto* card = new TermsCard(widget);
    // A column built after a resize starts with the current agreement, so the tick and the
    // buttons' enabled state survive a column swap.
    card->setChecked(agreed_);
    // Probe columns connect too, but setAgreed only reaches the buttons whose pointers showColumn
    // last stored.
    connect(card, &QAbstractButton::toggled, this, [this](bool on) { setAgreed(on); });
    terms->addWidget(card);
    terms->addWidget(new SpacedLabel(qt(L("Apple’s licence allows macOS virtual machines only for personal, "
                                          "non-commercial use (or development and testing), at most two per Mac. "
                                          "Ambrel is for personal use only — not for businesses — and never ships "
                                          "macOS: it downloads it from Apple when you ask.")),
                                     Qt::PlainText, AxFont::system(12, QFont::Normal), Ax::text2(), 2, 470, widget));
    stack->addLayout(terms);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* start = new AxButton(AxButton::Style::primary, qt(L("Get started")) + QStringLiteral("  →"),
                               AxButtonSize::large, false, widget);
    // The accessible name leaves out the arrow that the visible caption carries.
    start->setAccessibleName(qt(L("Get started")));
    auto* scan = new AxButton(AxButton::Style::secondary, qt(L("Just scan my apps")), AxButtonSize::large, false, widget);
    start->setEnabled(agreed_);
    scan->setEnabled(agreed_);
    connect(start, &QAbstractButton::clicked, this, [this] { getStarted(); });
    connect(scan, &QAbstractButton::clicked, this, [this] { justScan(); });
    buttons->addWidget(start);
    buttons->addWidget(scan);
    buttons->addStretch();
    stack->addLayout(buttons);
    stack->addStretch();

    // Built carries the owned column and plain pointers to its card and buttons, which stay valid
    // while the column's widget lives.
    return Built {std::move(owned), card, start, scan};
}

int WelcomeView::heightOf(const Column& column)
{
    // Slot 0 is the full column, slot 1 the compact one with features, and slot 2 the bare one; a
    // scrolling column shares slot 1.
    std::optional<int>& height = heights_[column.compact ? (column.features ? 1 : 2) : 0];
    if (!height) {
        Built probe = makeColumn(column);
        // The height is measured at the fixed column width, so it stays valid for every later
        // resize.
        height = probe.widget->heightForWidth(WelcomeLayout::columnWidth);
        // emplace replaces any earlier probe, so only the most recently measured column is kept
        // for reuse.
        measured_.emplace(column, std::move(probe));
    }
    return *height;
}

void WelcomeView::showColumn(Column column)
{
    // The same column is already shown, so it is left in place.
    if (shown_ && column == column_)
        return;
    column_ = column;
    // Only a resize changes the column, never a control inside it: the old one can go at once.
    delete shown_;
    // Dropping scrolls lets the probe of the compact column with features serve the scrolling
    // column as well.
    const Column content {column.compact, column.features, false};
    Built built = measured_ && measured_->first == content ? std::move(measured_->second) : makeColumn(content);
    terms_ = built.terms;
    getStarted_ = built.getStarted;
    justScan_ = built.justScan;
    QWidget* widget = built.widget.release();
    // Placed by hand, at the height of its wrapped lines: a layout would make it the window's minimum.
    widget->setFixedHeight(widget->heightForWidth(WelcomeLayout::columnWidth));
    if (column.scrolls) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The area is 14 points wider than the column, leaving room for the vertical scroll bar
        // that is always shown.
        scroll->setFixedWidth(WelcomeLayout::columnWidth + 14);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(widget);
        scroll->setWidgetResizable(true);
        // An unfilled viewport lets the view's own background show behind the column.
        scroll->viewport()->setAutoFillBackground(false);
        shown_ = scroll;
    } else {
        widget->setParent(this);
        shown_ = widget;
    }
    place();
    shown_->show();
}

void WelcomeView::place()
{
    // A plain column keeps its fixed height, which minimumHeight returns; a scrolling one takes
    // the view's full height.
    shown_->setGeometry(0, 0, shown_->width(), column_.scrolls ? height() : shown_->minimumHeight());
    // Example: a 1000×700 view puts the hero at x = 560, 440×700. A view narrower than 560 gives
    // the hero a width of 0.
    hero_->setGeometry(WelcomeLayout::columnWidth, 0, std::max(0, width() - WelcomeLayout::columnWidth), height());
}

// No column is built before the view has its size: the one that fits is the only one shown, and often the only
// one measured.
void WelcomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The first size is the one the window opens with: its picture is drawn while its column is built.
    if (!shown_)
        hero_->prepare(QSize(std::max(0, width() - WelcomeLayout::columnWidth), height()), devicePixelRatioF());
    // The prepare above uses the size that place gives the hero, so the first paint can take the
    // worker's picture. choose measures columns through heightOf, and showColumn may then reuse
    // the last probe.
    showColumn(WelcomeLayout::choose(height(), [this](const Column& c) { return heightOf(c); }));
    // Whatever probe showColumn did not take is deleted now, rather than kept until the next
    // resize.
    measured_.reset();
    // Placing again is needed because showColumn returns early when the column is unchanged but
    // the view's size has changed.
    place();
}

void WelcomeView::setAgreed(bool agreed)
{
    agreed_ = agreed;
    // These are the buttons of the column shown now, since showColumn refreshes the pointers on
    // each swap.
    getStarted_->setEnabled(agreed);
    justScan_->setEnabled(agreed);
}

void WelcomeView::accept()
{
    // Both flags are set in one modify call and then written out by save.
    model_.state.modify([](PersistedState& state) {
        state.acceptedPersonalUseTerms = true;
        state.onboardingDone = true;
    });
    model_.save();
    nav_.previewWelcome.set(false);
}

void WelcomeView::getStarted()
{
    accept();
    nav_.screen.set(Screen::guest);
}

void WelcomeView::justScan()
{
    accept();
    nav_.screen.set(Screen::findApps);
    // A scan starts only when model_.scan.get() is false; otherwise the find-apps screen shows the
    // existing one.
    if (!model_.scan.get())
        model_.runScan();
}

} // namespace amb
