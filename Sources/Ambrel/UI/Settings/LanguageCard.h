#pragma once

#include "Ambrel/UI/Settings/SettingsCard.h"

#include <filesystem>
#include <functional>
#include <string>

class QComboBox;
class QAbstractButton;

namespace amb {

class AppModel;
class DefaultsStore;

// Ambrel's own language: a menu of "Same as the system" and the five languages, stored for the next start,
// and a restart offered once the user changed it. Read-only runs show the menu but cannot change it.
class LanguageCard : public SettingsCard {
public:
    LanguageCard(AppModel& model, QWidget* parent = nullptr);

    // The stored choice's code, "" for the system's language.
    static std::string current(const DefaultsStore& defaults);
    // Starts `program` again once this process has ended, then quits through the normal quit path (also when
    // the restart could not be started: the user then opens Ambrel by hand).
    static void relaunch(const std::filesystem::path& program, const std::function<void()>& quit);

    QComboBox* picker() const { return picker_; }
    QAbstractButton* restartButton() const { return restart_; }
    bool changed() const { return changed_; }

private:
    void choose(const std::string& code);

    AppModel& model_;
    QComboBox* picker_;
    QWidget* restartRow_;
    QAbstractButton* restart_;
    QWidget* caption_;
    std::string choice_;
    bool changed_ = false;
};

} // namespace amb
