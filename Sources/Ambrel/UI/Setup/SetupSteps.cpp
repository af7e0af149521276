/*
 * Builds the three step cards of the set-up screen from one SetupProgress snapshot that the
 * constructor takes from the model. Each card gets a numbered Badge, a title, a detail text from
 * SetupPresenter and, for step 2, an optional large percentage. Only the step whose state is
 * current gets control widgets. Those controls capture the model weakly and act only through its
 * own methods, so a click that arrives after the model is gone does nothing. Nothing is updated in
 * place: every widget shows the values read while it was built.
 */
#include "Ambrel/UI/Setup/SetupSteps.h"

#include "AmbCore/Model/GuestSetupFlow.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Setup/DiskSpaceNotice.h"
#include "Ambrel/UI/Setup/LocalImageControls.h"
#include "Ambrel/UI/Setup/SetupWidgets.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/Card.h"
#include "Ambrel/UI/Theme/CrowProgressBar.h"
#include "Ambrel/UI/Theme/Symbol.h"

#include <QCheckBox>
#include <QPainter>

namespace amb {
namespace {

using namespace SetupWidgets;
using StepState = SetupProgress::StepState;

// Paints a step's 36-pixel circle in one of three ways. A done step gets a filled status-colour
// circle with a checkmark. A current step gets an accent-filled circle with its number in the
// on-accent colour. Any other step gets a two-pixel outline with its number in the secondary text
// colour. The number and state are fixed at construction, so a changed step needs a new badge.
class Badge : public QWidget {
public:
    Badge(int number, StepState state) : number_(number), state_(state) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The circle is inset by one pixel so that the two-pixel outline, which is centred on the
        // circle's edge, stays inside the widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (state_ == StepState::done) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Ax::Status::worksDot());
            painter.drawEllipse(circle);
            // The 16-pixel checkmark square at 10,10 is centred in the 36-pixel badge: 10 + 16 +
            // 10 = 36.
            Symbol::paint(painter, "checkmark", QRectF(10, 10, 16, 16), Ax::onAccent());
            // The early return keeps a done badge from also drawing its number over the checkmark.
            return;
        }
        if (state_ == StepState::current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Ax::vulcanico());
        } else {
            painter.setPen(QPen(Ax::controlLine(), 2));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawEllipse(circle);
        painter.setFont(AxFont::system(16, QFont::Black));
        painter.setPen(state_ == StepState::current ? Ax::onAccent() : Ax::text2());
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    const int number_;
    const StepState state_;
};

// Does nothing if the model is already gone when the task starts. Otherwise the strong pointer
// keeps the model alive until the awaited refresh finishes.
QCoro::Task<void> refreshStatus(std::weak_ptr<AppModel> weak)
{
    if (auto model = weak.lock())
        co_await model->refreshAgentStatus();
}

} // namespace

QWidget* SetupSteps::badge(int number, StepState state) { return new Badge(number, state); }

SetupSteps::SetupSteps(AppModel& model, GuestSession& session, bool preview, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), preview_(preview)
{
    // All three steps read this one snapshot, so their states, details and controls agree with
    // each other.
    const SetupProgress progress =
        SetupProgress::make(preview, model.vmInstalled.get(), model.restoreImageURL->has_value(), model.setupStep(),
                            model.downloadFraction.get(), model.installFraction.get());
    auto* layout = column(12, this);
    layout->addWidget(step(1, L("Download macOS 27 from Apple"),
                           SetupPresenter::downloadDetail(progress, model.localImage.get(), model.restoreImageURL.get(),
                                                          model.catalogEntry.get()),
                           progress.download, std::nullopt, downloadControls(progress)));
    // Only a current install with a known fraction shows the large percentage. Steps 1 and 3
    // always pass none.
    std::optional<double> percent;
    if (progress.install == StepState::current && progress.installFraction)
        percent = *progress.installFraction;
    layout->addWidget(step(2, L("Install macOS in the virtual Mac"), SetupPresenter::installDetail(progress),
                           progress.install, percent, installControls(progress)));
    layout->addWidget(step(3, L("First start"),
                           L("The virtual Mac’s window opens once: set up macOS there (a local account — no Apple "
                             "Account), then double-click “Ambrel Guest Tools” in its shared folder. They install "
                             "Rosetta and Ambrel’s background agent and turn off sleep and automatic updates in the "
                             "virtual Mac. Ambrel continues by itself as soon as the agent is running."),
                           progress.firstStart, std::nullopt, firstStartControls(progress)));
}

QWidget* SetupSteps::step(int number, const std::string& title, const std::string& detail, StepState state,
                          std::optional<double> percent, const std::vector<QWidget*>& extra)
{
    auto* content = column(14);
    auto* head = row(14);
    head->addWidget(badge(number, state));
    auto* words = column(2);
    words->addWidget(wrapped(title, AxFont::system(15, QFont::Black), state == StepState::upcoming ? Ax::textSoft() : Ax::text()));
    words->addWidget(wrapped(detail, AxFont::system(13, QFont::Normal), Ax::text2()));
    head->addLayout(words, 1);
    if (percent) {
        head->addSpacing(8);
        // The large figure comes after the title column, which has a stretch of 1, so it stays at
        // the right edge of the row.
        auto* figure = new QLabel(text(SetupPresenter::percentText(*percent)));
        figure->setFont(AxFont::display(26));
        QPalette palette = figure->palette();
        palette.setColor(QPalette::WindowText, Ax::vulcanico());
        figure->setPalette(palette);
        head->addWidget(figure);
    }
    // As a widget of its own, so that its wrapped texts get the height their width needs.
    content->addWidget(holder(head));
    for (QWidget* widget : extra)
        content->addWidget(widget);
    auto* inner = holder(content);
    inner->setContentsMargins(18, 16, 18, 16);
    // The card's first two flags follow the step's state: the first is set only for the current
    // step, the second only for an upcoming one.
    auto* card = new Card({state == StepState::current, state == StepState::upcoming, 18, 0}, inner);
    // The accessible name comes from the number, the title and the state, so a screen reader also
    // hears where the step stands.
    card->setAccessibleName(text(SetupPresenter::stepLabel(number, title, state)));
    return card;
}

std::vector<QWidget*> SetupSteps::downloadControls(const SetupProgress& progress)
{
    // Any step that is not current gets no download controls.
    if (progress.download != StepState::current)
        return {};
    std::vector<QWidget*> widgets;
    // Each button captures only this weak pointer, so a click after the model is gone is ignored.
    std::weak_ptr<AppModel> weak = model_.weak_from_this();
    // Picks one of three cases. With no catalog entry yet, a check button is shown, disabled while
    // the model is busy. During a download, a progress bar is shown. Otherwise the disk notice,
    // the consent box and the start button are shown.
    if (!model_.catalogEntry.get()) {
        auto* check = button(false, L("Check Apple’s catalog"), AxButtonSize::small, [weak] {
            if (auto m = weak.lock())
                m->fetchCatalog();
        });
        check->setEnabled(!model_.busy.get());
        widgets.push_back(check);
    } else if (model_.isDownloading.get()) {
        // An unknown download fraction draws the bar at 0.
        widgets.push_back(new CrowProgressBar(model_.downloadFraction.get().value_or(0)));
    } else {
        auto* notice = new DiskSpaceNotice(model_);
        // A notice with nothing to say is deleted here rather than added, because it has no parent
        // yet and would otherwise leak.
        if (!notice->isEmpty())
            widgets.push_back(notice);
        else
            delete notice;
        auto* consent = new QCheckBox(text(L("Download this restore image from Apple’s servers to this computer (about "
                                             "15–30 GB)")));
        consent->setFont(AxFont::system(13, QFont::Normal));
        consent->setChecked(model_.downloadConsent.get());
        // The toggle only writes the consent into the model. The start button's enabled state
        // below is computed once, from the consent at build time.
        QObject::connect(consent, &QCheckBox::toggled, consent, [weak](bool on) {
            if (auto m = weak.lock())
                m->downloadConsent.set(on);
        });
        widgets.push_back(consent);
        auto* start = button(true, L("Download from Apple"), AxButtonSize::regular, [weak] {
            if (auto m = weak.lock())
                m->downloadRestoreImage();
        });
        // Starting needs three things together: consent, enough disk space, and no local-image
        // check in progress.
        start->setEnabled(model_.downloadConsent.get() && model_.diskSpaceAllowsSetup() && !model_.localImageCheck.get());
        widgets.push_back(start);
    }
    // Local images can be offered in every case except during a download, including before the
    // catalog has been checked. `false` selects the non-Simulation form.
    if (!model_.isDownloading.get())
        widgets.push_back(new LocalImageControls(model_, false));
    return widgets;
}

std::vector<QWidget*> SetupSteps::installControls(const SetupProgress& progress)
{
    if (progress.install != StepState::current)
        return {};
    // While an install reports a fraction, its step shows only the bar: no notice and no button.
    if (progress.installFraction)
        return {new CrowProgressBar(*progress.installFraction)};
    std::vector<QWidget*> widgets;
    auto* notice = new DiskSpaceNotice(model_);
    if (!notice->isEmpty())
        widgets.push_back(notice);
    else
        delete notice;
    std::weak_ptr<AppModel> weak = model_.weak_from_this();
    auto* install = button(true, L("Install macOS in the virtual Mac"), AxButtonSize::regular, [weak] {
        if (auto m = weak.lock())
            m->installVM();
    });
    // A running install also refuses a second start in the model; the button says so at once.
    install->setEnabled(model_.diskSpaceAllowsSetup() && !model_.isInstalling());
    widgets.push_back(install);
    return widgets;
}

std::vector<QWidget*> SetupSteps::firstStartControls(const SetupProgress& progress)
{
    std::weak_ptr<AppModel> weak = model_.weak_from_this();
    // Does nothing unless the model still exists and its showGuestWindow callback is set.
    auto showWindow = [weak] {
        if (auto m = weak.lock(); m && m->showGuestWindow)
            m->showGuestWindow();
    };
    // The block is chosen by SetupPresenter from the step state, preview, the model's setup step
    // and the session phase. This method does not check progress.firstStart itself.
    switch (SetupPresenter::firstStartBlock(progress.firstStart, preview_, model_.setupStep(), session_.phase())) {
    case SetupPresenter::FirstStartBlock::nothing: return {};
    case SetupPresenter::FirstStartBlock::startButton:
        return {button(true, L("Start the virtual Mac for setup"), AxButtonSize::regular, [weak] {
            if (auto m = weak.lock())
                m->beginGuestSetup();
        })};
    case SetupPresenter::FirstStartBlock::guide: {
        auto* guide = column(8);
        // The pre-increment numbers the instructions from 1: the first reads "1.", the second
        // "2.".
        int position = 0;
        for (const std::string& instruction : GuestSetupFlow::setupAssistantGuide()) {
            auto* line = row(8);
            line->setAlignment(Qt::AlignTop);
            line->addWidget(wrapped(L("{}.", ++position), AxFont::system(13, QFont::Black), Ax::accentText()));
            line->addWidget(wrapped(instruction, AxFont::system(13, QFont::Normal), Ax::textSoft()), 1);
            guide->addWidget(holder(line));
        }
        guide->addWidget(button(false, L("Show the virtual Mac’s window"), AxButtonSize::regular, showWindow));
        return {holder(guide)};
    }
    // The checklist case leaves the switch and is built by the code that follows it.
    case SetupPresenter::FirstStartBlock::checklist: break;
    }
    auto* list = column(8);
    list->addWidget(wrapped(L("Ambrel is connected to the virtual Mac. A few settings there are still missing:"),
                            AxFont::system(13, QFont::Bold), Ax::textSoft()));
    // Without an agent status yet, the list shows only its heading and the buttons.
    if (const auto& status = model_.agentStatus.get()) {
        for (const GuestSetupChecklistItem& item : GuestSetupFlow::checklist(*status)) {
            auto* line = row(8);
            line->setAlignment(Qt::AlignTop);
            auto* mark = new QLabel;
            mark->setPixmap(Symbol::pixmap(item.done ? "checkmark.circle.fill" : "circle", 14,
                                           item.done ? Ax::Status::worksDot() : Ax::text3()));
            line->addWidget(mark);
            auto* words = column(1);
            words->addWidget(wrapped(item.title, AxFont::system(13, QFont::Bold), Ax::text()));
            if (item.instruction)
                words->addWidget(wrapped(*item.instruction, AxFont::system(12, QFont::Normal), Ax::text2()));
            line->addLayout(words, 1);
            auto* holderWidget = holder(line);
            holderWidget->setAccessibleName(text(item.title));
            // Each item's state is also given to assistive technology as "done" or "to do", beside
            // its title.
            holderWidget->setAccessibleDescription(text(item.done ? L("done") : L("to do")));
            list->addWidget(holderWidget);
        }
    }
    auto* buttons = row(10);
    buttons->addWidget(button(false, L("Check again"), AxButtonSize::regular,
                              [weak] { startDetached(refreshStatus(weak), "refresh the agent's status"); }));
    buttons->addWidget(button(false, L("Show the virtual Mac’s window"), AxButtonSize::regular, showWindow));
    buttons->addStretch();
    list->addLayout(buttons);
    return {holder(list)};
}

} // namespace amb
