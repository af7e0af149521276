/*
 * A modal dialog that offers to add the launchers of newly kept apps to the desktop's favourites.
 * It shows up to shownApps of the model's dockOffer, then Not Now and Add buttons. Every exit
 * passes through claim(), so only the first answer counts; claim() also stops observing and
 * empties the offer. notNow() and addAll() store and save the addToDock setting before closing,
 * while dismiss() closes without storing anything. An observer on dockOffer closes the sheet when
 * anyone else empties the offer.
 */
#include "Ambrel/UI/DockOfferSheet.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/UI/MyAppsPresenter.h"
#include "Ambrel/UI/OneLineLabel.h"
#include "Ambrel/UI/Theme/AppIconView.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/AxMetric.h"
#include "Ambrel/UI/Theme/IconTile.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace amb {

DockOfferSheet::DockOfferSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setWindowTitle(QString::fromStdString(L("Add your kept apps to your favourites?")));
    setModal(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Ax::noturno());
    setPalette(palette);
    setFixedWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    // With a fixed width of 520, the dialog takes the layout's size hint, so its height follows
    // the content.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QHBoxLayout;
    title->setSpacing(14);
    title->addWidget(new IconTile("dock.rectangle", 44, 12, Ax::accentText(), Ax::accentWash()));
    auto* heading = themeLabel(windowTitle(), AxFont::display(24), Ax::text());
    heading->setWordWrap(true);
    title->addWidget(heading, 1);
    layout->addLayout(title);

    auto* apps = new QHBoxLayout;
    apps->setSpacing(12);
    const auto& offer = model_.dockOffer.get();
    // The loop stops at shownApps, and cells_ counts the cells made. For example, nine offered
    // apps give six cells.
    for (std::size_t i = 0; i < offer.size() && i < shownApps; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(new AppIconView(MyAppsPresenter::iconPath(offer[i]), 44), 0, Qt::AlignHCenter);
        auto* name = new OneLineLabel(QString::fromStdString(offer[i].name), AxFont::system(11, QFont::Bold), Ax::text2());
        name->setAlignment(Qt::AlignHCenter);
        name->setFixedWidth(72);
        cell->addWidget(name, 0, Qt::AlignHCenter);
        apps->addLayout(cell);
        ++cells_;
    }
    apps->addStretch();
    layout->addLayout(apps);

    auto* text = themeLabel(QString::fromStdString(L("Ambrel puts each kept app’s launcher at the end of your "
                                                     "favourites, so you open it like before. Apps you keep later are "
                                                     "added too; you can change this in Settings.")),
                            AxFont::system(14, QFont::Normal), Ax::textSoft());
    text->setWordWrap(true);
    // The description takes its full height at the sheet's inner width and is never cut.
    text->setFixedWidth(520 - 2 * 28);
    text->setFixedHeight(text->heightForWidth(text->width()));
    layout->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* later = new AxButton(AxButton::Style::secondary, QString::fromStdString(L("Not Now")));
    connect(later, &QAbstractButton::clicked, this, [this] { notNow(); });
    buttons->addWidget(later);
    auto* add = new AxButton(AxButton::Style::primary, QString::fromStdString(L("Add to Favourites")));
    connect(add, &QAbstractButton::clicked, this, [this] { addAll(); });
    buttons->addWidget(add);
    layout->addLayout(buttons);

    // Whoever empties the offer closes the sheet.
    offer_ = model_.dockOffer.observe([this](const std::vector<MigratedApp>& apps) {
        if (apps.empty())
            dismiss();
    });
}

bool DockOfferSheet::claim()
{
    if (finished_)
        return false;
    finished_ = true;
    offer_.cancel();
    // The offer is written only when there is something to clear.
    if (!model_.dockOffer->empty())
        model_.dockOffer.set({});
    return true;
}

void DockOfferSheet::dismiss()
{
    if (claim())
        done(Rejected);
}

void DockOfferSheet::notNow()
{
    if (!claim())
        return;
    model_.state.modify([](PersistedState& state) { state.settings.addToDock = false; });
    model_.save();
    done(Rejected);
}

void DockOfferSheet::addAll()
{
    // The offer is copied before claim(), because claim() empties it.
    const auto offered = model_.dockOffer.get();
    if (!claim())
        return;
    model_.state.modify([](PersistedState& state) { state.settings.addToDock = true; });
    model_.save();
    model_.addToDock(offered);
    done(Accepted);
}

void DockOfferSheet::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter with no modifier accepts. The keypad flag is masked out, so the keypad's
    // Enter counts too. Other keys go to QDialog, where Escape reaches reject() and thus notNow().
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        addAll();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DockOfferSheet::closeEvent(QCloseEvent* event)
{
    // Closed by the window manager: no answer.
    dismiss();
    // If an answer was already given, claim() fails, nothing is stored and the window simply
    // closes.
    event->accept();
}

} // namespace amb
