/*
 * Builds the confirm-removal dialog and drives its three states. The constructor lays out a
 * measuring row and a confirming block, then measure() works out the plan on a background thread
 * and hands it back through planned(), which adds the rows and stores the plan. refresh() derives
 * visibility, texts and enabled buttons from plan_ and working_ alone, so each change to those two
 * is followed by a refresh. remove() sets working_ and starts the model's removal detached; after
 * that the buttons stay disabled and reject() ignores Escape.
 */
#include "Ambrel/UI/Settings/UninstallSheet.h"

#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Uninstaller.h"
#include "Ambrel/UI/Settings/SettingsPresenter.h"
#include "Ambrel/UI/Settings/SheetFrame.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/OutsideText.h"
#include "Ambrel/UI/Theme/Spinner.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr int sheetWidth = 560;
// What is left of the sheet's width between its two margins: 560 − 2 × 22 = 516 px, the width
// every wrapped label is fitted to.
constexpr int textWidth = sheetWidth - 2 * sheetMargin;
// The tallest the item list's scroll area gets; a longer list scrolls inside it.
constexpr int listLimit = 220;

// A box layout gives a wrapped label the height of its size hint, worked out at another width: sized here at the
// sheet's text width, every line of the text shows.
void fitToText(QLabel& label)
{
    label.setFixedWidth(textWidth);
    label.setFixedHeight(label.heightForWidth(textWidth));
}

QString sizeText(std::uint64_t bytes)
{
    // Shown as the largest signed 64-bit value at most, as the system's formatter takes.
    constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // For example, a count of 2^64 − 1 bytes is passed on as 2^63 − 1; anything smaller is passed
    // unchanged.
    return q(SettingsPresenter::fileSize(std::min(bytes, largest)));
}

QWidget* itemRow(const UninstallPlan::Item& item, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = themeLabel(q(item.label), AxFont::system(13, QFont::Bold), Ax::text(), row);
    // Ignored lets the name take whatever width the row leaves it, so a long name does not widen
    // the row and push the size out of view.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label, 1);
    // A zero-byte item gets no size column, only its name.
    if (item.bytes > 0)
        layout->addWidget(themeLabel(sizeText(item.bytes), AxFont::system(12, QFont::Black), Ax::text2(), row));
    // The tooltip is set on the whole row and carries the item's full path.
    OutsideText::setToolTip(*row, q(item.url.string()));
    return row;
}

} // namespace

UninstallSheet::UninstallSheet(AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model), measuring_(new QWidget(this)), confirming_(new QWidget(this)),
      vmLine_(themeLabel({}, AxFont::system(13, QFont::Black), Ax::accentText(), confirming_)),
      list_(new QWidget), total_(themeLabel({}, AxFont::system(12, QFont::Normal), Ax::text2(), confirming_)),
      cancel_(new AxButton(AxButton::Style::secondary, q(L("Cancel")), AxButtonSize::small, false, this)),
      remove_(new AxButton(AxButton::Style::primary, q(L("Remove Ambrel")), AxButtonSize::regular, false, this))
{
    setFixedWidth(sheetWidth);
    // Everything below is added to this column in display order, under the heading sheetFrame
    // already placed.
    QVBoxLayout* column = sheetFrame(*this, q(L("Remove Ambrel completely?")));

    auto* spinnerRow = new QHBoxLayout(measuring_);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->setSpacing(10);
    spinnerRow->addWidget(new Spinner(12, measuring_));
    spinnerRow->addWidget(themeLabel(q(L("Measuring…")), AxFont::system(13, QFont::Normal), Ax::text(), measuring_));
    spinnerRow->addStretch(1);
    column->addWidget(measuring_);

    auto* details = new QVBoxLayout(confirming_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(14);
    explanation_ = themeLabel(
        q(L("This stops the virtual Mac and deletes everything Ambrel created on this computer. Your own apps and "
            "documents are not touched — kept apps saved them in place. Copies you chose to open go to the Trash; "
            "anything saved only inside the virtual Mac is deleted with it.")),
        AxFont::system(13, QFont::Normal), Ax::textSoft(), confirming_);
    explanation_->setWordWrap(true);
    // The explanation's text never changes, so it is fitted once here; vmLine_ and total_ are
    // refitted in refresh() because their texts depend on the plan.
    fitToText(*explanation_);
    details->addWidget(explanation_);
    vmLine_->setWordWrap(true);
    details->addWidget(vmLine_);
    scroll_ = new QScrollArea(confirming_);
    // Lets list_ follow the area's width, so each row spans the visible width and the list only
    // scrolls vertically.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    rows->setAlignment(Qt::AlignTop);
    scroll_->setWidget(list_);
    details->addWidget(scroll_);
    // "Also move Ambrel itself to the Trash" has no place here: Ambrel is installed as files, not one bundle.
    total_->setWordWrap(true);
    details->addWidget(total_);
    column->addWidget(confirming_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(remove_);
    column->addLayout(buttons);
    // The buttons go through the sheet's own reject() and remove(), so a click meets the same
    // guards as Escape and a direct call.
    QObject::connect(cancel_, &QAbstractButton::clicked, this, [this] { reject(); });
    QObject::connect(remove_, &QAbstractButton::clicked, this, [this] { remove(); });
    // refresh() runs before measure(), so the sheet first appears measuring, with the confirming
    // block hidden and Remove disabled.
    refresh();
    measure();
}

UninstallSheet::State UninstallSheet::state() const
{
    // working_ outranks plan_: once a removal starts, the state stays removing whatever plan_
    // holds.
    return working_ ? State::removing : plan_ ? State::confirming : State::measuring;
}

void UninstallSheet::measure()
{
    // Copied, so the background task works on its own list of apps and never reads the model off
    // the main thread.
    std::vector<MigratedApp> migrated = model_.state->migrated;
    // Shared between the two lambdas: the background one fills it, the completion one moves it
    // into planned().
    auto result = std::make_shared<UninstallPlan>();
    // Becomes null if the sheet is deleted before the measurement ends, which the completion
    // checks.
    const QPointer<UninstallSheet> self(this);
    detail::runInBackground(
        [migrated, result] { *result = Uninstaller::plan(Uninstaller::Locations::system(), migrated); },
        [self, result] {
            // A sheet closed meanwhile drops the measurement.
            if (self)
                self->planned(std::move(*result));
        });
}

void UninstallSheet::planned(UninstallPlan plan)
{
    for (const auto& item : plan.items)
        list_->layout()->addWidget(itemRow(item, list_));
    // As high as its rows, up to a limit; the scroll area remembers the size its list had when empty.
    scroll_->setFixedHeight(std::min(listLimit, list_->sizeHint().height()));
    plan_ = std::move(plan);
    refresh();
}

void UninstallSheet::refresh()
{
    // Exactly one of the two blocks is visible, chosen only by whether a plan exists.
    measuring_->setVisible(!plan_);
    confirming_->setVisible(plan_.has_value());
    if (plan_) {
        const auto vmBytes = plan_->vmBytes();
        vmLine_->setText(q(L("The virtual Mac uses {}. It is deleted for good (not moved to the Trash).",
                             sizeText(vmBytes).toStdString())));
        // With a zero-byte virtual Mac the line is hidden, though its text is still set.
        vmLine_->setVisible(vmBytes > 0);
        total_->setText(q(L("Frees {}.", sizeText(plan_->totalBytes()).toStdString())));
        fitToText(*vmLine_);
        fitToText(*total_);
    }
    cancel_->setEnabled(!working_);
    // Remove needs both a plan and no running removal; Cancel only needs the latter.
    remove_->setEnabled(plan_ && !working_);
    remove_->setText(q(working_ ? L("Removing…") : L("Remove Ambrel")));
    // The label may have changed to "Removing…", so the button re-measures before adjustSize()
    // fits the fixed-width sheet to its new height.
    remove_->updateGeometry();
    adjustSize();
}

void UninstallSheet::remove()
{
    // Ignores a click before the plan exists, in a read-only model, and any second click while a
    // removal runs.
    if (!plan_ || model_.readOnly || working_)
        return;
    // working_ is never cleared in this file, so the sheet stays in removing from here on.
    working_ = true;
    refresh();
    // The removal task is started without being awaited; the string describes it to startDetached.
    startDetached(model_.removeAndQuit(*plan_), "the removal of Ambrel");
}

void UninstallSheet::reject()
{
    // Escape and Cancel both end here, so the sheet cannot be closed while removing.
    if (working_)
        return;
    QDialog::reject();
}

} // namespace amb
