/*
 * Pure functions that turn the report sheet's state into what it shows, plus its small texts. None
 * of them touch widgets, so a Look can be compared whole with ==. present() derives each button
 * flag and the message from the kind of the last result and from the sending flag. Graphemes
 * decide whether the text is sendable, while ProblemReport's length measure drives the counter and
 * the clipping.
 */
#include "Ambrel/UI/Beta/ReportSheetPresenter.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Scanner/Graphemes.h"
#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"

#include <fmt/format.h>

namespace amb::ReportSheetPresenter {
namespace {

using Kind = BetaModel::ReportResult::Kind;

// Text that is all white space gives an empty view; for example, "  ab \n" gives "ab".
std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

Look present(const State& state)
{
    Look look;
    // Before any result the kind is empty, and every comparison with it is false. So the label is
    // Cancel, Send is shown, Email is hidden and the colour is the working one.
    const auto kind = state.result ? std::optional(state.result->kind) : std::nullopt;
    if (state.result)
        look.message = message(*state.result);
    look.messageColour = kind == Kind::failed ? Ax::Status::noText() : Ax::Status::worksText();
    // needsEmail counts as neither done nor failed. Send stays visible, Email stays hidden and no
    // message is shown.
    const bool done = kind == Kind::sent || kind == Kind::queued;
    look.closeLabel = done ? L("Close") : L("Cancel");
    look.emailShown = kind == Kind::failed;
    look.sendShown = !done;
    // All three conditions must hold. For example, "ok" has two graphemes and keeps Send disabled;
    // "ok!" enables it.
    look.sendEnabled = look.sendShown && !state.sending && sendable(state.text);
    // A count of zero or below gives no waiting line.
    if (state.pendingReports == 1)
        look.waitingLine = L("1 report waiting to be sent");
    else if (state.pendingReports > 1)
        look.waitingLine = L("{} reports waiting to be sent", state.pendingReports);
    return look;
}

std::optional<std::string> message(const BetaModel::ReportResult& result)
{
    switch (result.kind) {
    case Kind::sent:
        if (result.reference)
            return L("Thank you — your report was sent (reference {}). We read every one.", *result.reference);
        return L("Thank you — your report was sent. We read every one.");
    case Kind::queued:
        return L("You seem to be offline. Ambrel keeps your report and sends it as soon as it can.");
    case Kind::failed:
        return L("Ambrel couldn’t send this report. Please email it to support@ambrel.app instead.");
    case Kind::needsEmail:
        break;
    }
    return std::nullopt;
}

bool sendable(std::string_view text)
{
    // Graphemes are counted, so a character made of several scalars counts once. Text that is only
    // white space counts zero.
    return Graphemes::count(trimmed(text)) >= 3;
}

std::optional<std::string> clipped(std::string_view text)
{
    // A text exactly at the limit is not clipped.
    if (ProblemReport::length(text) <= maxText)
        return std::nullopt;
    return ProblemReport::clip(text);
}

std::string counter(std::string_view text)
{
    return fmt::format("{}/{}", ProblemReport::length(text), maxText);
}

std::string includeLabel(std::size_t events)
{
    if (events == 1)
        return L("Include diagnostics (1 recent item)");
    return L("Include diagnostics ({} recent items)", events);
}

std::string pretty(const std::vector<DiagnosticEvent>& events)
{
    try {
        auto list = nlohmann::json::array();
        for (const DiagnosticEvent& event : events)
            list.push_back(writeJson(event));
        // If DiagnosticsJson::pretty gives nothing, or any std::exception is thrown while
        // encoding, the result is an empty string.
        return DiagnosticsJson::pretty(list).value_or(std::string());
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace amb::ReportSheetPresenter
