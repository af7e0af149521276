/*
 * Lists the user's shared folders as rows, each with a button to stop sharing, plus an empty-list
 * line, Add and Use-the-Defaults buttons and a refusal message. All changes go through AppModel,
 * and each state change it publishes rebuilds every row from the model. The refusal text lives
 * only in this card: chooseFolder sets or clears it and rebuilds directly, and later rebuilds keep
 * it until the next choice.
 */
#include "Ambrel/UI/Settings/SharedFoldersCard.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/Settings/Caption.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/IconButton.h"
#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/Symbol.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Builds one folder row. The name label ignores its size hint horizontally, with a minimum of 40,
// so a long path cannot widen the card. The full path stays reachable through OutsideText's
// tooltip.
QWidget* folderRow(const std::string& path, bool readOnly, std::function<void()> stopSharing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbol::pixmap("folder.fill", 16, Ax::accentText(), row->devicePixelRatioF()));
    // An empty accessible name leaves the folder icon out of what assistive tools read.
    icon->setAccessibleName({});
    layout->addWidget(icon);
    auto* name = themeLabel(SharedFoldersCard::display(path), AxFont::system(13, QFont::Bold), Ax::text(), row);
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    OutsideText::setToolTip(*name, q(path));
    layout->addWidget(name, 1);
    layout->addSpacing(8);
    // The stop button is named after the last path component: "/home/user/Projects" gives "Stop
    // sharing Projects".
    const std::string last = std::filesystem::path(path).filename().string();
    auto* stop = new IconButton("minus", q(L("Stop sharing {}", last)), row);
    stop->setEnabled(!readOnly);
    // The row is the connection context, so the callback goes away with the row.
    QObject::connect(stop, &QAbstractButton::clicked, row, std::move(stopSharing));
    layout->addWidget(stop);
    return row;
}

} // namespace

// The refusal label starts empty. Rows, the empty line and button visibility are set by rebuild,
// which runs from the state observer and from chooseFolder.
SharedFoldersCard::SharedFoldersCard(AppModel& model, std::optional<QString> refusal, QWidget* parent)
    : SettingsCard(12, parent), model_(model), refusal_(std::move(refusal)), rows_(new QWidget(this)),
      empty_(themeLabel(q(L("No folders yet: every document opens as a copy.")), AxFont::system(13, QFont::Normal),
                        Ax::text2(), this)),
      add_(new AxButton(AxButton::Style::secondary, q(L("Add Folder…")), AxButtonSize::mini, false, this)),
      defaults_(new AxButton(AxButton::Style::secondary, q(L("Use the Defaults")), AxButtonSize::mini, false, this)),
      refusalLabel_(themeLabel({}, AxFont::system(12, QFont::Bold), Ax::Status::noText(), this))
{
    column()->addWidget(new SectionLabel(q(L("Folders the virtual Mac can use")), this));
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(12);
    column()->addWidget(rows_);
    column()->addWidget(empty_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(add_);
    buttons->addWidget(defaults_);
    buttons->addStretch(1);
    column()->addLayout(buttons);
    refusalLabel_->setWordWrap(true);
    column()->addWidget(refusalLabel_);
    column()->addWidget(new Caption(q(L("Kept apps open and save your original documents in these folders — no copies. "
                                        "For a document anywhere else, Ambrel asks first.")),
                                    this));
    QObject::connect(add_, &QAbstractButton::clicked, this, [this] { chooseFolder(); });
    QObject::connect(defaults_, &QAbstractButton::clicked, this, [this] { model_.useDefaultFolders(); });
    // Every state change rebuilds the list, including a change made through this card's own
    // buttons.
    subscription_ = model_.state.observe([this](const PersistedState&) { rebuild(); });
}

// Home itself becomes "~"; a path under home keeps its tail, so "/home/user/Documents" shows as
// "~/Documents". The '/' check keeps a sibling such as "/home/user2" from showing as "~2".
// Anything else is shown unchanged.
QString SharedFoldersCard::display(const std::string& path)
{
    const std::string home = Folders::home().string();
    if (path == home)
        return "~";
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return q("~" + path.substr(home.size()));
    return q(path);
}

// Runs a modal directory-only chooser. It returns nullopt when cancelled or when nothing is
// selected, and otherwise the first selected path.
std::optional<std::filesystem::path> SharedFoldersCard::openPanel(QWidget* parent)
{
    QFileDialog panel(parent, q(L("Choose a folder that kept apps may open and save documents in.")));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, q(L("Share Folder")));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().front().toStdString());
}

void SharedFoldersCard::chooseFolder()
{
    // A cancelled choice returns early and leaves any earlier refusal on show.
    const auto folder = panel(window());
    if (!folder)
        return;
    // addSharedFolder returns a rejection when it refuses the folder; its text is kept for
    // display, and a successful add clears any earlier message.
    if (const auto rejection = model_.addSharedFolder(*folder))
        refusal_ = q(AppModel::rejectionText(*rejection));
    else
        refusal_.reset();
    // Rebuilt explicitly because `refusal_` is not part of the state, and a refused folder may
    // change nothing the observer would see.
    rebuild();
}

void SharedFoldersCard::rebuild()
{
    auto* layout = rows_->layout();
    // A row may be the sender of the click that led here: it goes once the click has been handled.
    while (auto* item = layout->takeAt(0)) {
        if (auto* row = item->widget()) {
            // Hiding and unparenting take the row off screen at once, while deleteLater defers its
            // destruction.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt hands over the layout item, which must be deleted here; the widget it held is
        // handled above.
        delete item;
    }
    const auto folders = model_.userSharedFolders();
    for (const auto& path : folders)
        layout->addWidget(folderRow(path, model_.readOnly, [this, path] { model_.removeSharedFolder(path); }, rows_));
    // The rows container and the empty line are never shown together.
    rows_->setVisible(!folders.empty());
    empty_->setVisible(folders.empty());
    // "Use the Defaults" appears only while the settings hold their own folder list.
    defaults_->setVisible(model_.state->settings.sharedFolders.has_value());
    add_->setEnabled(!model_.readOnly);
    defaults_->setEnabled(!model_.readOnly);
    refusalLabel_->setText(refusal_.value_or(QString()));
    // The refusal label takes up no space unless there is a message.
    refusalLabel_->setVisible(refusal_.has_value());
}

} // namespace amb
