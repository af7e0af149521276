/*
 * Keeps at most one window-modal sheet open so that it matches the model. Observers on the Dock
 * offer, the report preset, the persisted state and the preview sheet all call update. update asks
 * RootRules which sheet is wanted and replaces the open one when the sheet, the report's preset id
 * or the dialog's presence differs. Closing that the presenter starts goes through dismissQuietly
 * and leaves the model as it is. A dialog that finishes on its own goes through closedByUser,
 * which clears the model's request and looks again on the next event-loop turn.
 */
#include "Ambrel/UI/SheetPresenter.h"

#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/Beta/BetaModel.h"

#include <QDialog>
#include <QTimer>

namespace amb {

using RootRules::Sheet;

SheetPresenter::SheetPresenter(QWidget& window, AppModel& model, Navigation& nav, bool isPreview,
                               SheetFactories factories)
    : window_(window), model_(model), nav_(nav), isPreview_(isPreview), factories_(std::move(factories))
{
    subscriptions_.push_back(model.dockOffer.observe([this](const auto&) { update(); }));
    subscriptions_.push_back(model.reportPreset.observe([this](const auto&) { update(); }));
    subscriptions_.push_back(model.state.observe([this](const auto&) { update(); }));
    subscriptions_.push_back(nav.previewSheet.observe([this](const auto&) { update(); }));
}

SheetPresenter::~SheetPresenter()
{
    // The observers are removed first, so no model change can call update while the presenter is
    // being torn down.
    subscriptions_.clear();
    dismissQuietly();
}

bool SheetPresenter::betaNoticeDue() const
{
    const auto& beta = model_.beta();
    return RootRules::showBetaOnboarding({nav_.previewSheet.get(), isPreview_, beta && beta->needsOnboarding(),
                                          model_.state->acceptedPersonalUseTerms, model_.dockOffer->empty()});
}

void SheetPresenter::update()
{
    // A sheet's own buttons change the model while it closes: the last look decides.
    if (updating_)
        return;
    updating_ = true;
    const auto& preset = model_.reportPreset.get();
    const std::optional<Sheet> wanted =
        RootRules::sheetUp(!model_.dockOffer->empty(), preset.has_value(), betaNoticeDue());
    // The preset id is compared as well, so a different report preset replaces a report sheet that
    // is already open.
    const std::optional<std::string> wantedPreset = wanted == Sheet::report ? std::optional(preset->id) : std::nullopt;
    // The last condition covers a sheet that is recorded but has no dialog. That happens when the
    // factory returned none or when the QPointer cleared after deletion. In that case the sheet is
    // opened again.
    if (wanted != shown_ || wantedPreset != shownPreset_ || (shown_ && !dialog_)) {
        dismissQuietly();
        if (wanted)
            open(*wanted);
    }
    updating_ = false;
}

void SheetPresenter::open(Sheet sheet)
{
    QDialog* dialog = nullptr;
    const auto& beta = model_.beta();
    switch (sheet) {
    case Sheet::dockOffer:
        if (factories_.dockOffer)
            dialog = factories_.dockOffer(model_, &window_);
        break;
    case Sheet::report:
        if (factories_.report && beta)
            dialog = factories_.report(*beta, *model_.reportPreset.get(), &window_);
        break;
    case Sheet::betaOnboarding:
        if (factories_.betaOnboarding && beta)
            dialog = factories_.betaOnboarding(*beta, &window_);
        break;
    }
    // The sheet is recorded even when no dialog could be built, so the next update tries again.
    shown_ = sheet;
    shownPreset_ = sheet == Sheet::report ? std::optional(model_.reportPreset.get()->id) : std::nullopt;
    dialog_ = dialog;
    if (!dialog)
        return;
    // The dialog deletes itself on close. dialog_ is a QPointer, so it then becomes null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Only a dialog that is still the current one reports a user close. One that dismissQuietly or
    // a newer sheet has already replaced is ignored.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, sheet, dialog] {
        if (dialog_ == dialog)
            closedByUser(sheet);
    });
    dialog->open();
}

void SheetPresenter::dismissQuietly()
{
    shown_.reset();
    shownPreset_.reset();
    if (QDialog* dialog = dialog_) {
        // dialog_ is cleared before close so that the finished handler does not take this
        // dismissal for the user's.
        dialog_ = nullptr;
        dialog->close();
    }
}

void SheetPresenter::closedByUser(Sheet sheet)
{
    dialog_ = nullptr;
    shown_.reset();
    shownPreset_.reset();
    // Setting updating_ makes the observers that fire on the model changes below return at once,
    // instead of reopening the sheet mid-close.
    updating_ = true;
    if (sheet == Sheet::dockOffer && !model_.dockOffer->empty())
        model_.dockOffer.set({});
    else if (sheet == Sheet::report && model_.reportPreset.get())
        model_.reportPreset.set(std::nullopt);
    updating_ = false;
    // The beta notice stays until the beta model no longer asks for it; the next sheet follows once this one
    // has gone.
    QTimer::singleShot(0, &context_, [this] { update(); });
}

} // namespace amb
