/*
 * Offers a menu with an entry for the system's language, which has an empty code, followed by
 * LanguagePreference::languages. A user's pick is stored in the defaults store through choose.
 * After a successful store the restart row replaces the caption, and the restart button relaunches
 * the program and quits. choice_ holds the code last stored or first shown, so picking it again
 * does nothing.
 */
#include "Ambrel/UI/Settings/LanguageCard.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/LanguagePreference.h"
#include "Ambrel/App/Relaunch.h"
#include "Ambrel/UI/Settings/Caption.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/SectionLabel.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

LanguageCard::LanguageCard(AppModel& model, QWidget* parent)
    : SettingsCard(12, parent), model_(model), picker_(new QComboBox(this)), restartRow_(new QWidget(this)),
      restart_(new AxButton(AxButton::Style::secondary, q(L("Restart Now")), AxButtonSize::mini, false, restartRow_)),
      caption_(new Caption(q(L("Ambrel follows the system's language unless you choose one here.")), this))
{
    column()->addWidget(new SectionLabel(q(L("Language")), this));
    picker_->setAccessibleName(q(L("Language")));
    // The empty data is the system-language code; findData of "" finds this index 0.
    picker_->addItem(q(L("Same as the system")), QString());
    // Names and codes are converted with explicit lengths, so they need no terminating zero.
    for (const auto& language : LanguagePreference::languages)
        picker_->addItem(QString::fromUtf8(language.name.data(), int(language.name.size())),
                         QString::fromUtf8(language.code.data(), int(language.code.size())));
    picker_->setMaximumWidth(240);
    // Without a defaults store the menu shows the system language.
    const std::string chosen = model_.world().defaults ? current(*model_.world().defaults) : std::string();
    choice_ = chosen;
    // A stored code missing from the menu makes findData return -1, which is clamped to 0, the
    // system entry.
    picker_->setCurrentIndex(std::max(0, picker_->findData(q(chosen))));
    // A review run shows the stored choice but must not change it.
    picker_->setEnabled(!model_.readOnly);
    column()->addWidget(picker_, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout(restartRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* note = themeLabel(q(L("Ambrel switches language when it restarts.")), AxFont::system(12, QFont::Bold),
                            Ax::text2(), restartRow_);
    note->setWordWrap(true);
    row->addWidget(note, 1);
    row->addWidget(restart_);
    column()->addWidget(restartRow_);
    restartRow_->setVisible(false);
    column()->addWidget(caption_);

    // activated fires only on a user's choice, not on setCurrentIndex, so the initial selection
    // never calls choose.
    QObject::connect(picker_, &QComboBox::activated, this,
                     [this](int index) { choose(picker_->itemData(index).toString().toStdString()); });
    QObject::connect(restart_, &QAbstractButton::clicked, this, [this] {
        relaunch(model_.world().program, model_.quitApplication);
    });
}

std::string LanguageCard::current(const DefaultsStore& defaults) { return LanguagePreference::current(defaults); }

void LanguageCard::relaunch(const std::filesystem::path& program, const std::function<void()>& quit)
{
    // quit runs after start returns, whatever start achieved; an empty quit function is skipped.
    Relaunch::start(program);
    if (quit)
        quit();
}

void LanguageCard::choose(const std::string& code)
{
    // Nothing happens in read-only runs, without a defaults store, or when the code equals the
    // current choice.
    if (model_.readOnly || !model_.world().defaults || code == choice_)
        return;
    choice_ = code;
    try {
        LanguagePreference::store(*model_.world().defaults, code);
    } catch (const std::exception& error) {
        // A failed store is noted in the model and leaves the restart row hidden.
        model_.note(L("Could not store the language: {}", error.what()));
        return;
    }
    // Any stored change, including a return to the system's language, swaps the caption for the
    // restart offer.
    changed_ = true;
    restartRow_->setVisible(true);
    caption_->setVisible(false);
}

} // namespace amb
