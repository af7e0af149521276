/*
 * Builds the beta checklist screen as a scrolling column of four freshly made parts: header,
 * progress row, setup card and per-app card. A change published by the app state or by the beta
 * model's pending events or reports schedules a rebuild. The rebuild throws the parts away and
 * makes them again, keeping the scroll position. Only the picked app survives between rebuilds.
 * Answer and report buttons write to the models, not to widgets; the app picker stores its choice
 * and schedules a rebuild itself.
 */
#include "Ambrel/UI/Beta/BetaChecklistView.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/Beta/BetaModel.h"
#include "Ambrel/UI/Beta/ChecklistPresenter.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/ScreenTitle.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Shapes.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/Symbol.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A thin track with the accent fill up to value / maximum.
class LinearBar : public QWidget {
public:
    // A non-positive maximum gives an empty bar. Otherwise value 3 of maximum 4 gives 0.75, and
    // anything past the maximum is held at 1.
    LinearBar(double value, double maximum) : fraction_(maximum > 0 ? std::clamp(value / maximum, 0.0, 1.0) : 0)
    {
        setMaximumWidth(320);
        setMinimumWidth(120);
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Truncated, so 0.756 is read as "75%".
        setAccessibleName(QString::number(int(fraction_ * 100)) + QStringLiteral("%"));
    }
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Shapes::fillCapsule(painter, QRectF(rect()), Ax::deep());
        // The fill is never narrower than the bar's height, so a tiny fraction still shows a round
        // cap: 320 × 0.01 = 3.2 widens to 6.
        if (fraction_ > 0)
            Shapes::fillCapsule(painter, QRectF(0, 0, std::max(qreal(height()), width() * fraction_), height()),
                                Ax::vulcanico());
    }

private:
    double fraction_;
};

StatusChip* chip(const ChecklistPresenter::Chip& shown, const char* name)
{
    auto* made = new StatusChip(q(shown.text), shown.kind, std::nullopt, shown.dot);
    made->setObjectName(name);
    return made;
}

// Puts a zero-margin column widget into the card's own layout, which is cast to a vertical one.
// Returns that column so the caller can add its rows.
QVBoxLayout* cardColumn(Card& card, int spacing)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    static_cast<QVBoxLayout*>(card.layout())->addWidget(inner);
    return column;
}

// Looks the step up again by id. Callers pass ids from the step lists, and the click handlers keep
// a copied id rather than the step.
BetaChecklist::Step stepOf(std::string_view id) { return *BetaChecklist::step(id); }

} // namespace

BetaChecklistView::BetaChecklistView(AppModel& model, BetaModel& beta, QWidget* parent)
    : QWidget(parent), model_(model), beta_(beta)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(32, 26, 32, 24);
    stack_->setSpacing(16);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // The first build runs at once; later ones go through scheduleRebuild.
    rebuild();
    const auto changed = [this](const auto&) { scheduleRebuild(); };
    // Kept in observed_ so the subscriptions last as long as the view.
    observed_.push_back(model_.state.observe(changed));
    observed_.push_back(beta_.pendingEvents.observe(changed));
    observed_.push_back(beta_.pendingReports.observe(changed));
}

void BetaChecklistView::scheduleRebuild()
{
    // Several changes in one turn of the event loop give a single rebuild. The timer's context is
    // this view, so a pending rebuild is dropped if the view is destroyed first.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuild();
    });
}

void BetaChecklistView::rebuild()
{
    // Read before the old parts go and set again once the new content is sized, so a rebuild does
    // not jump back to the top.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // Empties the layout, deleting each part and the trailing stretch item, whose widget() is
    // null.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Shown now: a widget added to a shown layout would otherwise wait for the event loop.
    for (QWidget* part : {header(), progressRow(), setupCard(), appsCard()}) {
        stack_->addWidget(part);
        part->show();
    }
    stack_->addStretch(1);
    // Sizes the content first, so the scroll bar's range covers the new parts before the old value
    // is put back.
    content_->adjustSize();
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* BetaChecklistView::header()
{
    auto* made = new QWidget;
    auto* row = new QHBoxLayout(made);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new ScreenTitle(q(L("Beta checklist")),
                                   q(L("Do each step. Ambrel records what it can by itself; you answer the rest — a "
                                       "few minutes per app."))),
                   1, Qt::AlignTop);
    auto* report = new AxButton(AxButton::Style::secondary, q(L("Report a problem")));
    report->setObjectName("report");
    row->addWidget(report, 0, Qt::AlignTop);
    // Asks for a general report by publishing a preset with topic other on the app model; this
    // view opens nothing itself.
    connect(report, &QAbstractButton::clicked, this, [this] {
        ReportPreset preset;
        preset.topic = ReportTopic::other;
        model_.reportPreset.set(preset);
    });
    return made;
}

QWidget* BetaChecklistView::progressRow()
{
    std::vector<std::string> kept;
    // Progress is counted from the kept apps' bundle ids together with the recorded facts and the
    // stored answers.
    for (const MigratedApp& app : model_.state->migrated)
        kept.push_back(app.bundleID);
    const auto line = ChecklistPresenter::progress(
        BetaChecklist::progress(kept, beta_.facts(), beta_.stored().checklist));
    auto* made = new QWidget;
    auto* row = new QHBoxLayout(made);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* bar = new LinearBar(line.value, line.maximum);
    bar->setObjectName("progressBar");
    // The bar takes its full width first; the spacer gets what is left.
    row->addWidget(bar, 1);
    QLabel* count = themeLabel(q(line.text), AxFont::system(13, QFont::Bold), Ax::text2());
    count->setObjectName("progressText");
    row->addWidget(count);
    row->addStretch(0);
    row->addWidget(chip(ChecklistPresenter::diagnosticsChip(beta_.diagnosticsOn()), "diagnosticsChip"));
    return made;
}

QWidget* BetaChecklistView::setupCard()
{
    auto* card = new Card({false, false, 18, 16});
    card->setObjectName("setupCard");
    QVBoxLayout* column = cardColumn(*card, 4);
    column->addWidget(new SectionLabel(q(L("Setup — once"))));
    // Setup steps are not tied to an app, so their rows get no app.
    for (const BetaChecklist::Step& step : BetaChecklist::setupSteps())
        column->addWidget(row(step.id, std::nullopt));
    return card;
}

QWidget* BetaChecklistView::appsCard()
{
    auto* card = new Card({false, false, 18, 16});
    card->setObjectName("appsCard");
    QVBoxLayout* column = cardColumn(*card, 10);
    const std::vector<MigratedApp>& kept = model_.state->migrated;
    // Chosen by the presenter from the kept apps and selectedApp_. Without one, the card shows
    // only a hint.
    const auto current = ChecklistPresenter::currentApp(kept, selectedApp_);

    auto* top = new QHBoxLayout;
    top->addWidget(new SectionLabel(q(L("Each kept app"))));
    top->addStretch(1);
    if (!kept.empty()) {
        auto* picker = new QComboBox;
        picker->setObjectName("appPicker");
        picker->setAccessibleName(q(L("App")));
        picker->setMaximumWidth(260);
        for (const MigratedApp& app : kept)
            picker->addItem(q(app.name), q(app.bundleID));
        // Set before the connection is made. QComboBox emits activated only on the user's choice,
        // so setting the index here starts no rebuild.
        picker->setCurrentIndex(picker->findData(q(current.value_or(""))));
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            // Stores the bundle id held as item data. The rebuild is deferred because it deletes
            // this picker.
            selectedApp_ = picker->itemData(index).toString().toStdString();
            scheduleRebuild();
        });
        top->addWidget(picker);
    }
    if (current)
        top->addWidget(chip(ChecklistPresenter::verdictChip(
                                BetaChecklist::verdict(*current, beta_.facts(), beta_.stored().checklist)),
                            "verdictChip"));
    column->addLayout(top);

    if (current) {
        for (const BetaChecklist::Step& step : BetaChecklist::appSteps())
            column->addWidget(row(step.id, current));
    } else {
        QLabel* empty = themeLabel(q(L("Keep an Intel-only app first (Find apps). Then test each app you kept here — at "
                                       "least two you really use.")),
                                   AxFont::system(13, QFont::Normal), Ax::text2());
        empty->setObjectName("noApps");
        empty->setWordWrap(true);
        column->addWidget(empty);
    }
    return card;
}

QWidget* BetaChecklistView::row(std::string_view id, const std::optional<std::string>& app)
{
    const auto shown = ChecklistPresenter::row(stepOf(id), app, beta_.facts(), beta_.stored().checklist);
    auto* made = new QWidget;
    made->setObjectName(q("row:" + shown.id));
    made->setAccessibleName(q(shown.text.title));
    auto* layout = new QHBoxLayout(made);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    auto* icon = new QLabel;
    icon->setObjectName("status");
    // Drawn for this view's device pixel ratio so the symbol is sharp on high-density screens.
    icon->setPixmap(Symbol::pixmap(q(shown.icon.symbol), 18, shown.icon.colour, devicePixelRatioF()));
    icon->setAccessibleName(q(shown.icon.label));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(themeLabel(q(shown.text.title), AxFont::system(14, QFont::Bold), Ax::text()));
    QLabel* how = themeLabel(q(shown.text.how), AxFont::system(12, QFont::Normal), Ax::text2());
    how->setWordWrap(true);
    words->addWidget(how);
    if (shown.askConfirmation) {
        QLabel* confirm = themeLabel(q(L("Ambrel recorded this — does it look right to you?")),
                                     AxFont::system(11, QFont::Bold), Ax::text3());
        confirm->setObjectName("confirm");
        words->addWidget(confirm);
    }
    layout->addLayout(words, 1);

    using Kind = ChecklistPresenter::RowControls::Kind;
    // The answers kind gets the answer buttons, the change kind gets one Change button, and any
    // other kind gets no control.
    if (shown.controls.kind == Kind::answers) {
        layout->addWidget(answerButtons(id, app, shown.controls.notNeeded), 0, Qt::AlignTop);
    } else if (shown.controls.kind == Kind::change) {
        auto* change = new AxButton(AxButton::Style::text, q(L("Change")));
        change->setObjectName("change");
        const std::string stepID(id);
        // The handler keeps copies of the step id and the app, since the string_view id need not
        // outlive this call.
        connect(change, &QAbstractButton::clicked, this, [this, stepID, app] { beta_.clearAnswer(stepOf(stepID), app); });
        layout->addWidget(change, 0, Qt::AlignTop);
    }
    return made;
}

QWidget* BetaChecklistView::answerButtons(std::string_view id, const std::optional<std::string>& app, bool notNeeded)
{
    auto* made = new QWidget;
    auto* layout = new QHBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const std::string stepID(id);
    // Its by-reference captures are used only while this function runs; each action is copied into
    // its button's connection.
    const auto add = [&](AxButton::Style style, const std::string& label, const char* name, auto action) {
        auto* button = new AxButton(style, q(label), AxButtonSize::mini);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, action);
        layout->addWidget(button);
    };
    // Returns a click handler that stores one fixed answer value for this step and app.
    const auto answer = [this, stepID, app](BetaAnswer::Value value) {
        return [this, stepID, app, value] { beta_.answer(stepOf(stepID), app, value); };
    };
    // Button order: Works, Not needed when the step allows it, Problem…, then Skip as a text
    // button.
    add(AxButton::Style::secondary, L("Works"), "works", answer(BetaAnswer::Value::works));
    if (notNeeded)
        add(AxButton::Style::secondary, L("Not needed"), "notNeeded", answer(BetaAnswer::Value::notNeeded));
    add(AxButton::Style::secondary, L("Problem…"), "problem", [this, stepID, app] {
        const BetaChecklist::Step step = stepOf(stepID);
        // Stored first: the answer stays whatever happens in the sheet.
        beta_.answer(step, app, BetaAnswer::Value::problem);
        // Then publishes a report preset built from the step, the app and the kept apps.
        model_.reportPreset.set(ChecklistPresenter::problemPreset(step, app, model_.state->migrated));
    });
    add(AxButton::Style::text, L("Skip"), "skip", answer(BetaAnswer::Value::skipped));
    return made;
}

} // namespace amb
