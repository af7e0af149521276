/*
 * Reads the beta model's consent state into a plain Inputs value, then turns that into the texts
 * and visibility flags of the diagnostics section and the preview sheet. inputs is the only
 * function that touches the model; present, statusLine and preview are pure and work on hand-made
 * values. Dates are formatted in the application's own language rather than in the system locale.
 */
#include "Ambrel/UI/Beta/ConsentPresenter.h"

#include "AmbCore/Support/Localization.h"

#include <QDateTime>
#include <QLocale>

namespace amb::ConsentPresenter {
namespace {

// An abbreviated date and a short time in the language the application speaks.
std::string when(Timestamp time)
{
    const QLocale locale(QString::fromStdString(Localization::language()));
    // fromMSecsSinceEpoch reads the count as milliseconds since the Unix epoch and yields local
    // time, so the date shown is the tester's wall-clock time.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    // Day, abbreviated month and year, then a comma and the locale's short time format.
    return (locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
            locale.toString(local.time(), QLocale::ShortFormat))
        .toStdString();
}

} // namespace

Inputs inputs(const BetaModel& beta)
{
    // Read once, so the leave timestamp and the refusal both come from the same stored record.
    const BetaRecord stored = beta.stored();
    return {beta.diagnosticsOn(),
            beta.isBeta() && !stored.leftBetaAt,
            stored.diagnosticsUnavailableFor.has_value(),
            beta.pendingEvents.get(),
            beta.pendingReports.get(),
            beta.lastSent.get()};
}

Look present(const Inputs& inputs)
{
    Look look;
    look.headline = inputs.on ? L("Beta diagnostics: sent as part of the beta.") : L("Diagnostics: off.");
    look.perAppCaption = inputs.on;
    // Delete is offered only when at least one report is waiting; a count of zero or below hides
    // it.
    look.deleteShown = inputs.reports >= 1;
    // A tester the server refused can still ask for the deletion of what was sent before.
    look.leaveShown = inputs.on || (inputs.taking && inputs.refused);
    // With diagnostics off, statusLine stays empty and the section hides its status label.
    if (inputs.on)
        look.statusLine = statusLine(inputs.events, inputs.lastSent);
    return look;
}

std::string statusLine(std::int64_t events, const std::optional<Timestamp>& lastSent)
{
    // The singular form is used only for exactly 1, so a count of 0 reads "0 items waiting".
    std::string line = events == 1 ? L("1 item waiting") : L("{} items waiting", events);
    if (lastSent)
        line += " · " + L("last sent {}", when(*lastSent));
    return line;
}

PreviewLook preview(const std::optional<BetaModel::Preview>& preview)
{
    // With no preview there is placeholder text, no size line and Copy is disabled.
    if (!preview)
        return {L("Nothing collected yet."), std::nullopt, false};
    PreviewLook look {preview->pretty, {}, true};
    look.sizeLine = preview->events == 1 ? L("1 item · {} bytes", preview->bytes)
                                         : L("{} items · {} bytes", preview->events, preview->bytes);
    return look;
}

} // namespace amb::ConsentPresenter
