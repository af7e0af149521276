#pragma once

#include "Ambrel/App/Published.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QScrollArea;

namespace amb {

class AppModel;
class AxSegmented;
class AxStepper;
class DiagnosticsCard;
class GuestSession;
class LanguageCard;
class SharedFoldersCard;
class SettingToggle;
class SettingsAutosave;

// Every user setting as cards in two columns, then the Diagnostics and the Remove card. Each control edits the
// model's settings record, which is saved whenever it changes: there is no Apply.
class SettingsView : public QWidget {
public:
    // In a review run, `previewScroll` names the element ("diagnostics") scrolled into view, bottom edge last,
    // a moment after the screen appears; by default the value after "--ui-scroll" on the command line.
    SettingsView(AppModel& model, GuestSession& session, std::optional<std::string> previewSheet,
                 QWidget* parent = nullptr, std::optional<std::string> previewScroll = commandLineScroll());
    ~SettingsView() override;

    // This build's version, "dev" when it has none.
    static std::string version();
    static std::optional<std::string> commandLineScroll();
    // How long after the screen appears the review scroll happens.
    static constexpr std::chrono::milliseconds previewScrollDelay {400};

    AxStepper* coresStepper() const { return cores_; }
    AxStepper* memoryStepper() const { return memory_; }
    AxStepper* sleepStepper() const { return sleep_; }
    AxSegmented* codecChoice() const { return codec_; }
    SettingToggle* dockToggle() const { return dock_; }
    SettingToggle* debugWindowToggle() const { return debugWindow_; }
    // Nothing when the host cannot run the virtual Mac (the "SIMULATION" chip row stands there instead).
    SettingToggle* simulationToggle() const { return simulation_; }
    QAbstractButton* updateButton() const { return update_; }
    QAbstractButton* licencesButton() const { return licences_; }
    QAbstractButton* removeButton() const { return remove_; }
    DiagnosticsCard* diagnostics() const { return diagnostics_; }
    LanguageCard* languageCard() const { return language_; }
    SharedFoldersCard* sharedFoldersCard() const { return sharedFolders_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The sheet on show, if any.
    QDialog* licensesSheet() const { return licensesSheet_; }
    QDialog* uninstallSheet() const { return uninstallSheet_; }

    void showLicenses();
    void showUninstall();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* virtualMacCard();
    QWidget* sleepCard();
    QWidget* videoCard();
    QWidget* dockCard();
    QWidget* advancedCard();
    QWidget* aboutCard();
    QWidget* removeCard();
    void refresh();
    void checkForUpdates();
    // Scrolls so that the element with this id ends at the bottom of the visible area; nothing for an unknown id.
    void scrollToBottomOf(const QString& id);

    AppModel& model_;
    GuestSession& session_;
    const std::optional<std::string> previewSheet_;
    const std::optional<std::string> previewScroll_;
    std::unique_ptr<SettingsAutosave> autosave_;
    QScrollArea* scroll_ = nullptr;
    AxStepper* cores_ = nullptr;
    AxStepper* memory_ = nullptr;
    AxStepper* sleep_ = nullptr;
    AxSegmented* codec_ = nullptr;
    SettingToggle* dock_ = nullptr;
    SettingToggle* debugWindow_ = nullptr;
    SettingToggle* simulation_ = nullptr;
    QAbstractButton* update_ = nullptr;
    QAbstractButton* licences_ = nullptr;
    QAbstractButton* remove_ = nullptr;
    DiagnosticsCard* diagnostics_ = nullptr;
    LanguageCard* language_ = nullptr;
    SharedFoldersCard* sharedFolders_ = nullptr;
    QPointer<QDialog> licensesSheet_;
    QPointer<QDialog> uninstallSheet_;
    Subscription stateSubscription_;
    Subscription hostSubscription_;
};

} // namespace amb
