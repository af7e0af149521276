/*
 * Builds the settings screen in a scroll area: a title, two equal columns of cards, then the
 * Diagnostics and Remove cards at full width. Controls write through editSettings into the model's
 * published state. SettingsAutosave saves whenever the settings record changes, and observers of
 * the state and of the host call refresh, which writes current values back into the controls. The
 * licences and uninstall sheets are tracked through QPointer so each opens once at a time. The
 * update check runs through runInBackground and reports in its completion callback.
 */
#include "Ambrel/UI/Settings/SettingsView.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "Ambrel/App/AppDelegate.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/UpdateController.h"
#include "Ambrel/UI/Settings/AxStepper.h"
#include "Ambrel/UI/Settings/Caption.h"
#include "Ambrel/UI/Settings/DiagnosticsCard.h"
#include "Ambrel/UI/Settings/LanguageCard.h"
#include "Ambrel/UI/Settings/LicensesSheet.h"
#include "Ambrel/UI/Settings/SettingLabel.h"
#include "Ambrel/UI/Settings/SettingToggle.h"
#include "Ambrel/UI/Settings/SettingsAutosave.h"
#include "Ambrel/UI/Settings/SettingsCard.h"
#include "Ambrel/UI/Settings/SettingsPresenter.h"
#include "Ambrel/UI/Settings/SharedFoldersCard.h"
#include "Ambrel/UI/Settings/UninstallSheet.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/AxSegmented.h"
#include "Ambrel/UI/Theme/ScreenTitle.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/StatusChip.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Every edit goes through `state.modify`, so the autosave and refresh observers see it like any
// other state change.
void editSettings(AppModel& model, const std::function<void(AmbrelSettings&)>& change)
{
    model.state.modify([&](PersistedState& state) { change(state.settings); });
}

} // namespace

SettingsView::SettingsView(AppModel& model, GuestSession& session, std::optional<std::string> previewSheet,
                           QWidget* parent, std::optional<std::string> previewScroll)
    : QWidget(parent), model_(model), session_(session), previewSheet_(std::move(previewSheet)),
      previewScroll_(std::move(previewScroll))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Cards only grow vertically; with the widget resizable and no horizontal bar, content width
    // always follows the viewport.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 26, 32, 24);
    column->setSpacing(14);
    column->addWidget(new ScreenTitle(q(L("Settings")), q(L("Changes are saved right away.")), content));
    column->addSpacing(4);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // Both sides get stretch 1, so the two card columns share the width equally.
    for (auto* side : {left, right}) {
        side->setSpacing(14);
        side->setAlignment(Qt::AlignTop);
        columns->addLayout(side, 1);
    }
    columns->setAlignment(Qt::AlignTop);
    left->addWidget(virtualMacCard());
    left->addWidget(sleepCard());
    left->addWidget(videoCard());
    // No initial refusal: the card opens with no error message.
    sharedFolders_ = new SharedFoldersCard(model_, std::nullopt, content);
    left->addWidget(sharedFolders_);
    right->addWidget(dockCard());
    language_ = new LanguageCard(model_, content);
    right->addWidget(language_);
    right->addWidget(advancedCard());
    right->addWidget(aboutCard());
    column->addLayout(columns);
    diagnostics_ = new DiagnosticsCard(model_, session_, content);
    column->addWidget(diagnostics_);
    column->addWidget(removeCard());
    column->addStretch(1);
    // setWidget reparents `content` into the scroll area's viewport.
    scroll_->setWidget(content);

    // Created only after every card exists, so the save callback and the two observers below never
    // reach controls that are still null.
    autosave_ = std::make_unique<SettingsAutosave>(model_.state, [this] { model_.save(); });
    // Host changes matter as well as state changes, because the cores and memory ranges come from
    // the host.
    stateSubscription_ = model_.state.observe([this](const PersistedState&) { refresh(); });
    hostSubscription_ = model_.host.observe([this](const HostCapabilities&) { refresh(); });
}

SettingsView::~SettingsView() = default;

std::string SettingsView::version()
{
    // A build without a version string reports "dev".
    const std::string built = UpdateController::builtIn().version;
    return built.empty() ? "dev" : built;
}

// Used as the constructor's default argument, so it is evaluated anew for each SettingsView built
// without an explicit scroll target.
std::optional<std::string> SettingsView::commandLineScroll() { return AppDelegate::argument("--ui-scroll"); }

QWidget* SettingsView::virtualMacCard()
{
    auto* card = new SettingsCard(14, this);
    card->column()->addWidget(new SectionLabel(q(L("Virtual Mac")), card));
    const auto& settings = model_.state->settings;
    // The value comes straight from settings and may lie outside the host's range;
    // SettingsPresenter::stepper handles such a value by stepping toward the range.
    cores_ = new AxStepper(q(L("Cores")), settings.cpuCount, SettingsPresenter::cores(model_.host.get()), 1,
                           [](std::int64_t v) { return q(SettingsPresenter::coresText(v)); }, card);
    // Each stepper writes only its own field, and the change then reaches disk through
    // SettingsAutosave.
    cores_->changed = [this](std::int64_t v) { editSettings(model_, [v](AmbrelSettings& s) { s.cpuCount = v; }); };
    memory_ = new AxStepper(q(L("Memory")), settings.memoryGB, SettingsPresenter::memory(model_.host.get()), 1,
                            [](std::int64_t v) { return q(SettingsPresenter::memoryText(v)); }, card);
    memory_->changed = [this](std::int64_t v) { editSettings(model_, [v](AmbrelSettings& s) { s.memoryGB = v; }); };
    card->column()->addWidget(cores_);
    card->column()->addWidget(memory_);
    card->column()->addWidget(new Caption(
        q(L("Applies the next time the virtual Mac starts from off (after Stop) — not when it wakes from sleep.")), card));
    return card;
}

QWidget* SettingsView::sleepCard()
{
    auto* card = new SettingsCard(14, this);
    card->column()->addWidget(new SectionLabel(q(L("Sleep")), card));
    // Steps by sleepStep (5) within sleepRange (0 to 240); 0 shows as "never".
    sleep_ = new AxStepper(q(L("Go to sleep after")), model_.state->settings.idleSuspendMinutes,
                           SettingsPresenter::sleepRange, SettingsPresenter::sleepStep,
                           [](std::int64_t v) { return q(SettingsPresenter::sleepText(v)); }, card);
    sleep_->changed = [this](std::int64_t v) {
        editSettings(model_, [v](AmbrelSettings& s) { s.idleSuspendMinutes = v; });
    };
    card->column()->addWidget(sleep_);
    card->column()->addWidget(new Caption(q(L("Without open apps. The virtual Mac saves its state and wakes when you "
                                              "open an app. Applies the next time it starts.")),
                                          card));
    return card;
}

QWidget* SettingsView::videoCard()
{
    auto* card = new SettingsCard(14, this);
    card->column()->addWidget(new SectionLabel(q(L("Video")), card));
    // Segment values are the VideoCodec enum as ints; `selected` converts the QVariant back to the
    // enum before storing it.
    codec_ = new AxSegmented({{int(VideoCodec::h264), "H.264"}, {int(VideoCodec::rawBGRA), q(L("Raw"))}},
                             int(model_.state->settings.codec), card);
    codec_->selected = [this](const QVariant& value) {
        const auto codec = VideoCodec(value.toInt());
        editSettings(model_, [codec](AmbrelSettings& s) { s.codec = codec; });
    };
    card->column()->addWidget(codec_, 0, Qt::AlignLeft);
    card->column()->addWidget(new Caption(
        q(L("H.264 keeps latency low; Raw sends uncompressed frames. Applies the next time the virtual Mac starts.")), card));
    return card;
}

QWidget* SettingsView::dockCard()
{
    auto* card = new SettingsCard(14, this);
    card->column()->addWidget(new SectionLabel(q(L("Favourites")), card));
    dock_ = new SettingToggle(q(L("Add kept apps to favourites")),
                              q(L("Each app’s launcher goes to the end of your favourites.")),
                              model_.state->settings.addToDock.value_or(false), card);
    // Goes through model_.setAddToDock instead of editSettings, so the model handles the change
    // itself.
    dock_->toggled = [this](bool on) { model_.setAddToDock(on); };
    // In read-only mode the switch stays visible but cannot be flipped.
    dock_->setSwitchEnabled(!model_.readOnly);
    card->column()->addWidget(dock_);
    return card;
}

QWidget* SettingsView::advancedCard()
{
    auto* card = new SettingsCard(14, this);
    card->column()->addWidget(new SectionLabel(q(L("Advanced")), card));
    // Starts with an empty detail; refresh fills it depending on whether simulation is on.
    debugWindow_ = new SettingToggle(q(L("Show the virtual Mac’s window")), {}, model_.state->settings.showDebugVMWindow, card);
    debugWindow_->toggled = [this](bool on) { editSettings(model_, [on](AmbrelSettings& s) { s.showDebugVMWindow = on; }); };
    card->column()->addWidget(debugWindow_);
    // Only hosts reporting Apple Silicon get a real switch; elsewhere `simulation_` stays null and
    // a fixed label with a chip stands in its place, which refresh checks for.
    if (model_.host->isAppleSilicon) {
        simulation_ = new SettingToggle(q(L("Simulation mode")), q(L("Testing only: this computer plays the virtual Mac.")),
                                        model_.state->settings.simulationMode, card);
        simulation_->toggled = [this](bool on) { model_.setSimulation(on); };
        card->column()->addWidget(simulation_);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(new SettingLabel(q(L("Simulation mode")), q(L("Always on: this computer can’t run the virtual Mac.")), card), 1);
        row->addWidget(new StatusChip("SIMULATION", StatusChip::Kind::accent, std::nullopt, false, card), 0, Qt::AlignVCenter);
        card->column()->addLayout(row);
    }
    return card;
}

QWidget* SettingsView::aboutCard()
{
    auto* card = new SettingsCard(10, this);
    card->column()->addWidget(new SectionLabel(q(L("About")), card));
    card->column()->addWidget(themeLabel(q("Ambrel " + version()), AxFont::system(14, QFont::Black), Ax::text(), card));
    card->column()->addWidget(
        new Caption(q(L("For personal, non-commercial use, as Apple’s macOS licence allows for virtual machines.")), card));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    licences_ = new AxButton(AxButton::Style::secondary, q(L("Third-party licences…")), AxButtonSize::mini, false, card);
    update_ = new AxButton(AxButton::Style::secondary, q(L("Check for updates")), AxButtonSize::mini, false, card);
    // Both the updates object and its controller must exist before the button is usable; otherwise
    // it is disabled and its tooltip says why.
    const bool offered = model_.updates && model_.updates->controller();
    update_->setEnabled(offered);
    update_->setToolTip(offered ? QString() : q(L("Updates arrive with the first public release.")));
    row->addWidget(licences_);
    row->addWidget(update_);
    row->addStretch(1);
    card->column()->addLayout(row);
    // Both buttons use `this` as the connection context, so the connections end when the view is
    // destroyed.
    QObject::connect(licences_, &QAbstractButton::clicked, this, [this] { showLicenses(); });
    QObject::connect(update_, &QAbstractButton::clicked, this, [this] { checkForUpdates(); });
    return card;
}

QWidget* SettingsView::removeCard()
{
    // Spacing 0 because the column holds a single row, which keeps its own spacing.
    auto* card = new SettingsCard(0, this);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new SectionLabel(q(L("Remove Ambrel")), card));
    auto* line = themeLabel(q(L("Deletes the virtual Mac, the kept apps’ launchers and Ambrel’s data from this computer. "
                                "Your documents stay where they are.")),
                            AxFont::system(13, QFont::Normal), Ax::text2(), card);
    line->setWordWrap(true);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    remove_ = new AxButton(AxButton::Style::secondary, q(L("Remove Ambrel completely…")), AxButtonSize::regular, false, card);
    // Read-only mode disables removal, matching the dock switch and folder controls.
    remove_->setEnabled(!model_.readOnly);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    card->column()->addLayout(row);
    QObject::connect(remove_, &QAbstractButton::clicked, this, [this] { showUninstall(); });
    return card;
}

// Runs on every state or host change and on each show, rewriting every control from the model.
// Toggles change silently through setOn, so they do not echo back as user edits.
void SettingsView::refresh()
{
    const auto& settings = model_.state->settings;
    const auto& host = model_.host.get();
    // Ranges are re-read each time because the host can publish new capabilities.
    cores_->setRange(SettingsPresenter::cores(host));
    cores_->setValue(settings.cpuCount);
    memory_->setRange(SettingsPresenter::memory(host));
    memory_->setValue(settings.memoryGB);
    sleep_->setValue(settings.idleSuspendMinutes);
    codec_->setSelection(int(settings.codec));
    dock_->setOn(settings.addToDock.value_or(false));
    // With simulation on, the debug window switch is disabled and its detail explains why;
    // otherwise it reads as a troubleshooting aid.
    const bool simulation = model_.isSimulation.get();
    debugWindow_->setOn(settings.showDebugVMWindow);
    debugWindow_->setDetail(q(simulation ? L("Not available in Simulation mode.") : L("For troubleshooting only.")));
    debugWindow_->setSwitchEnabled(!simulation);
    // Null on hosts without a simulation switch.
    if (simulation_)
        simulation_->setOn(settings.simulationMode);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshes each time the view is shown, so it shows the current state after any change made
    // while hidden.
    refresh();
    // Opens a preview sheet only if none is already open, so showing the view again does not stack
    // sheets.
    if (previewSheet_ == "licenses" && !licensesSheet_)
        showLicenses();
    else if (previewSheet_ == "uninstall" && !uninstallSheet_)
        showUninstall();
    // The review scroll waits previewScrollDelay instead of running at once, because it reads
    // element positions and heights.
    if (model_.world().isPreview && previewScroll_)
        QTimer::singleShot(previewScrollDelay, this, [this, id = QString::fromStdString(*previewScroll_)] {
            scrollToBottomOf(id);
        });
}

// Finds the element by object name among the content's descendants and maps its bottom edge into
// content coordinates. The scroll value is that bottom minus the viewport height: a bottom at 1200
// with a 700-pixel viewport gives 500. QScrollBar clamps to its range, so an element already in
// view near the top leaves the bar at its minimum.
void SettingsView::scrollToBottomOf(const QString& id)
{
    QWidget* content = scroll_->widget();
    auto* element = content->findChild<QWidget*>(id);
    if (!element)
        return;
    const int bottom = element->mapTo(content, QPoint(0, element->height())).y();
    scroll_->verticalScrollBar()->setValue(bottom - scroll_->viewport()->height());
}

void SettingsView::showLicenses()
{
    // An open sheet blocks a second one. WA_DeleteOnClose deletes the sheet on close and the
    // QPointer then reads null, so the next click opens a new sheet.
    if (licensesSheet_)
        return;
    auto* sheet = new LicensesSheet(model_.world().resources, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    licensesSheet_ = sheet;
    // open() shows the dialog window-modal and returns at once instead of blocking like exec().
    sheet->open();
}

// Same one-at-a-time rule as showLicenses.
void SettingsView::showUninstall()
{
    if (uninstallSheet_)
        return;
    auto* sheet = new UninstallSheet(model_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    uninstallSheet_ = sheet;
    sheet->open();
}

// Does nothing when updates are not offered. The button stays disabled until the completion runs,
// which prevents overlapping checks.
void SettingsView::checkForUpdates()
{
    const auto updates = model_.updates;
    if (!updates || !updates->controller())
        return;
    update_->setEnabled(false);
    // The completion may run after the view is gone; the QPointer turns it into a no-op then.
    const QPointer<SettingsView> self(this);
    // The worker writes the result into this shared slot and the completion reads it, so both
    // closures keep it alive.
    auto result = std::make_shared<UpdateController::Result>();
    detail::runInBackground([updates, result] { *result = updates->controller()->checkForUpdates(); },
                            [self, updates, result] {
                                if (!self)
                                    return;
                                self->update_->setEnabled(true);
                                using Kind = UpdateController::Result::Kind;
                                // Up to date, an install offer with its version, or any other
                                // kind, shown as a failure with the controller's message.
                                const std::string text = result->kind == Kind::upToDate ? L("Ambrel is up to date.")
                                    : result->kind == Kind::install
                                    ? L("Ambrel {} is available and verified. Install it with your system’s package tools.",
                                        result->version)
                                    : L("Could not check for updates: {}", result->message);
                                // The outcome is both passed to the model's note and shown in a
                                // message box.
                                self->model_.note(text);
                                QMessageBox::information(self, q(L("Check for updates")), q(text));
                            });
}

} // namespace amb
