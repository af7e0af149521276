#pragma once

#include "Ambrel/UI/Settings/SettingsCard.h"

#include "Ambrel/App/Published.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

namespace amb {

class AppModel;

// The host folders the virtual Mac uses directly: a row per folder with its stop-sharing button, "Add
// Folder…" through an open panel, "Use the Defaults", and the model's reason when it refused a folder. The
// list and its rules are the model's; the card only shows and asks.
class SharedFoldersCard : public SettingsCard {
public:
    // The folder the user picked, or nothing when the panel was cancelled.
    using Panel = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

    SharedFoldersCard(AppModel& model, std::optional<QString> refusal = std::nullopt, QWidget* parent = nullptr);

    // The path as shown: the home folder written as "~".
    static QString display(const std::string& path);
    // The open panel for directories with the card's prompt and message.
    static std::optional<std::filesystem::path> openPanel(QWidget* parent);

    // Replaced by tests with a scripted answer.
    Panel panel = &SharedFoldersCard::openPanel;
    void chooseFolder();

    const std::optional<QString>& refusal() const { return refusal_; }
    QAbstractButton* addButton() const { return add_; }
    QAbstractButton* defaultsButton() const { return defaults_; }

private:
    void rebuild();

    AppModel& model_;
    std::optional<QString> refusal_;
    QWidget* rows_;
    QLabel* empty_;
    QAbstractButton* add_;
    QAbstractButton* defaults_;
    QLabel* refusalLabel_;
    Subscription subscription_;
};

} // namespace amb
