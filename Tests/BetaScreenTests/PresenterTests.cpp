/*
 * Checks the three presenters behind the beta screens. ChecklistPresenter turns steps, facts and
 * stored answers into titles, icons, row controls, report presets, the current app and progress.
 * ReportSheetPresenter turns the report sheet's send state and text into a message, colours,
 * buttons, a character counter and clipping. ConsentPresenter turns consent inputs into a layout,
 * a status line and a batch preview. Each call takes plain values and returns a value, compared
 * whole or field by field, so no widget or event loop is involved. Most tests are tables of inputs
 * and expected results, with streamed names to identify a failing row.
 */
#include "Ambrel/UI/Beta/ChecklistPresenter.h"
#include "Ambrel/UI/Beta/ConsentPresenter.h"
#include "Ambrel/UI/Beta/ReportSheetPresenter.h"
#include "Ambrel/UI/Theme/Ax.h"

#include <gtest/gtest.h>

#include <chrono>

namespace amb {
namespace {

using namespace std::chrono_literals;
using BetaChecklist::Status;
using Controls = ChecklistPresenter::RowControls;
using Kind = BetaModel::ReportResult::Kind;
using V = BetaAnswer::Value;

// A fixed timestamp, shared by the stored answers and the status-line test, so no result depends
// on the clock.
const Timestamp someTime = Timestamp(std::chrono::seconds(1'790'000'000));

// Dereferences the lookup, so only ids the checklist knows may be passed.
BetaChecklist::Step step(std::string_view id) { return *BetaChecklist::step(id); }

MigratedApp kept(std::string bundleID, std::string name)
{
    MigratedApp app;
    app.bundleID = std::move(bundleID);
    app.name = std::move(name);
    return app;
}

TEST(ChecklistPresenterTest, EveryStepHasItsTitleAndHowTextInHostWords)
{
    // The first 19 rows must follow the checklist's own order, as checked below; the last two are
    // extra ids the checklist does not have.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases {
        {"mac", "Your computer meets the beta requirements",
         "Apple silicon, macOS 27, 16 GB memory and 100 GB free. Ambrel checks this by itself."},
        {"download", "Download macOS 27 from Apple",
         "Virtual Mac → Download from Apple. About 20 GB; Ambrel notes how long it takes."},
        {"install", "Install the Ambrel virtual Mac", "Virtual Mac → Install. It takes 15–30 minutes."},
        {"firstStart", "First start and Guest Tools",
         "Start the virtual Mac for setup, finish setting up macOS, then open Ambrel Guest Tools in it."},
        {"permissions", "Allow Screen Recording and Accessibility",
         "In the virtual Mac, allow both for AmbrelAgent when asked. Ambrel sees when they are on."},
        {"keepApp", "Keep your first Intel-only app",
         "Find apps → choose an app → Keep. Keep at least two apps you really use."},
        {"open", "Open it from its launcher",
         "Click the app in your favourites or in the applications overview. Ambrel notes when its window appears."},
        {"sharp", "The window looks right", "Sharp text, the usual size, nothing cut off."},
        {"typing", "Typing and clicking work", "Type a few words; click buttons, fields and lists in the app."},
        {"save", "Save a document",
         "Save into Documents (Ctrl+S), then find the file in the file manager on your computer."},
        {"openPanel", "Open a document", "Press Ctrl+O: the open window appears and you can choose a file."},
        {"contextMenu", "Right-click menus work", "Right-click in the app: the menu appears and its items work."},
        {"menus", "The app’s menus work", "Use the app’s menus from its window’s badge or the desktop’s menu bar."},
        {"minimise", "Minimise and bring back",
         "Press Ctrl+M, then click the app in your favourites: the window comes back."},
        {"resize", "Resize the window", "Drag a window edge: the content follows without zooming or cropping."},
        {"clipboard", "Copy and paste",
         "Copy text in the app and paste it into an app on your computer — and the other way round."},
        {"sleepWake", "Sleep and wake",
         "Ambrel tray icon → Put the virtual Mac to sleep, then open the app again: it comes back as you left it."},
        {"activation", "Activation",
         "If the app asked to be activated or to sign in again in the virtual Mac: did that work?"},
        {"tenMinutes", "10 minutes of normal use",
         "Use the app for at least 10 minutes as you usually do. Ambrel counts the time; tell us how it went."},
        // Unknown ids, letter case included, show themselves.
        {"Mac", "Mac", ""},
        {"newStep", "newStep", ""},
    };
    // The checklist has 19 steps and the table has 21 rows, so indexing cases by i stays in range.
    ASSERT_EQ(BetaChecklist::steps().size(), 19u);
    for (std::size_t i = 0; i < BetaChecklist::steps().size(); ++i)
        EXPECT_EQ(std::get<0>(cases[i]), BetaChecklist::steps()[i].id) << "the table follows the checklist's order";
    for (const auto& [id, title, how] : cases) {
        // An unknown id comes back with the id itself as the title and empty how text; "Mac" shows
        // the lookup tells letter case apart.
        const auto text = ChecklistPresenter::text(id);
        EXPECT_EQ(text.title, title) << id;
        EXPECT_EQ(text.how, how) << id;
    }
}

TEST(ChecklistPresenterTest, StatusIconsAndVerdictChips)
{
    // notNeeded shares the symbol, colour and label of works, so both read "Works".
    const std::vector<std::tuple<Status, std::string, QColor, std::string>> icons {
        {{Status::answered {V::works}}, "checkmark.circle.fill", Ax::Status::worksDot(), "Works"},
        {{Status::answered {V::notNeeded}}, "checkmark.circle.fill", Ax::Status::worksDot(), "Works"},
        {{Status::answered {V::problem}}, "exclamationmark.triangle.fill", Ax::Status::noText(), "Problem"},
        {{Status::answered {V::skipped}}, "minus.circle", Ax::text3(), "Skipped"},
        {{Status::waiting {}}, "circle", Ax::text3(), "Waiting"},
        {{Status::recorded {}}, "checkmark.circle", Ax::Status::worksText(), "Recorded by Ambrel"},
        {{Status::failed {}}, "xmark.octagon.fill", Ax::Status::noText(), "Not met"},
    };
    for (const auto& [status, symbol, colour, label] : icons)
        EXPECT_EQ(ChecklistPresenter::statusIcon(status), (ChecklistPresenter::StatusIcon {symbol, colour, label})) << label;

    using Chip = ChecklistPresenter::Chip;
    // The third field is true only for "Passes" and "Diagnostics on", and false for every other
    // chip.
    EXPECT_EQ(ChecklistPresenter::verdictChip(BetaChecklist::Verdict::pass), (Chip {"Passes", StatusChipKind::works, true}));
    EXPECT_EQ(ChecklistPresenter::verdictChip(BetaChecklist::Verdict::fail),
              (Chip {"Has problems", StatusChipKind::wontRun, false}));
    EXPECT_EQ(ChecklistPresenter::verdictChip(BetaChecklist::Verdict::incomplete),
              (Chip {"In progress", StatusChipKind::untested, false}));
    EXPECT_EQ(ChecklistPresenter::diagnosticsChip(true), (Chip {"Diagnostics on", StatusChipKind::works, true}));
    EXPECT_EQ(ChecklistPresenter::diagnosticsChip(false), (Chip {"Diagnostics off", StatusChipKind::untested, false}));
}

TEST(ChecklistPresenterTest, RowControlsFollowTheChecklistRules)
{
    const std::string app = "com.example.editor";
    // The host check fails, the app was opened and resumed, and it has 599 seconds of use, one
    // short of ten minutes.
    BetaChecklist::Facts facts;
    facts.hostOK = false;
    facts.appsOpened = {app};
    facts.appsResumed = {app};
    facts.appUseSeconds = {{app, 599}};
    BetaChecklistRecord record;
    // For the app, typing is answered not needed and save problem; download is answered skipped
    // globally.
    record.apps[app]["typing"] = {V::notNeeded, someTime};
    record.apps[app]["save"] = {V::problem, someTime};
    record.global["download"] = {V::skipped, someTime};

    struct Case {
        std::string id;
        std::optional<std::string> app;
        // Pairs the kind of controls with whether a "Not needed" button is shown.
        Controls controls;
        bool askConfirmation;
        std::string label;
    };
    // Traced through the facts: mac shows "Not met" because hostOK is false, open shows "Recorded
    // by Ambrel" because the app is in appsOpened, and tenMinutes stays "Waiting" at 599 seconds.
    // Every stored answer, skipped included, offers Change.
    const std::vector<Case> cases {
        // Automatic steps with nothing to confirm show only their image.
        {"mac", std::nullopt, {Controls::Kind::none, false}, false, "Not met"},
        {"install", std::nullopt, {Controls::Kind::none, false}, false, "Waiting"},
        {"open", app, {Controls::Kind::none, false}, false, "Recorded by Ambrel"},
        // An answer, whatever it is, offers "Change".
        {"download", std::nullopt, {Controls::Kind::change, false}, false, "Skipped"},
        {"typing", app, {Controls::Kind::change, false}, false, "Works"},
        {"save", app, {Controls::Kind::change, false}, false, "Problem"},
        // Recorded and still to be confirmed: the line and the answer buttons.
        {"sleepWake", app, {Controls::Kind::answers, false}, true, "Recorded by Ambrel"},
        {"tenMinutes", app, {Controls::Kind::answers, false}, false, "Waiting"},
        // "Not needed" only where the step allows it.
        {"activation", app, {Controls::Kind::answers, true}, false, "Waiting"},
        {"sharp", app, {Controls::Kind::answers, false}, false, "Waiting"},
    };
    for (const Case& c : cases) {
        // Each row also carries the same title and how text that text(id) gives.
        const auto row = ChecklistPresenter::row(step(c.id), c.app, facts, record);
        EXPECT_EQ(row.controls, c.controls) << c.id;
        EXPECT_EQ(row.askConfirmation, c.askConfirmation) << c.id;
        EXPECT_EQ(row.icon.label, c.label) << c.id;
        EXPECT_EQ(row.text, ChecklistPresenter::text(c.id)) << c.id;
    }
}

TEST(ChecklistPresenterTest, ProblemPresetNamesTheAppAndTheStepWithTheTopicOfItsScope)
{
    // com.a appears twice and com.b has an empty name, so the tests can show which entry names the
    // app.
    const std::vector<MigratedApp> apps {kept("com.a", "Editor"), kept("com.b", ""), kept("com.a", "Second")};
    struct Case {
        std::string id;
        std::optional<std::string> app;
        ReportTopic topic;
        std::string text;
    };
    // com.a takes the first entry's name, "Editor", not "Second". An empty name or an app no
    // longer kept drops the prefix. A global step like install uses the setup topic, with no app.
    const std::vector<Case> cases {
        {"typing", "com.a", ReportTopic::appDoesNotWork, "Editor — Typing and clicking work: "},
        {"menus", "com.b", ReportTopic::appDoesNotWork, "The app’s menus work: "},
        {"sharp", "com.gone", ReportTopic::appDoesNotWork, "The window looks right: "},
        {"install", std::nullopt, ReportTopic::setup, "Install the Ambrel virtual Mac: "},
    };
    for (const Case& c : cases) {
        const ReportPreset preset = ChecklistPresenter::problemPreset(step(c.id), c.app, apps);
        EXPECT_EQ(preset.topic, c.topic) << c.id;
        EXPECT_EQ(preset.text, c.text) << c.id;
    }
    // Two calls with the same input give different ids, so each preset is a new request.
    EXPECT_NE(ChecklistPresenter::problemPreset(step("typing"), "com.a", apps).id,
              ChecklistPresenter::problemPreset(step("typing"), "com.a", apps).id);
}

TEST(ChecklistPresenterTest, CurrentAppFallsBackToTheFirstKeptAppAndProgressNeverDividesByZero)
{
    const std::vector<MigratedApp> apps {kept("com.a", "A"), kept("com.b", "B")};
    EXPECT_EQ(ChecklistPresenter::currentApp(apps, "com.b"), "com.b");
    // A picked app that is no longer kept, or no pick at all, falls back to the first kept app; an
    // empty list gives nullopt whatever was picked.
    EXPECT_EQ(ChecklistPresenter::currentApp(apps, "com.removed"), "com.a");
    EXPECT_EQ(ChecklistPresenter::currentApp(apps, std::nullopt), "com.a");
    EXPECT_EQ(ChecklistPresenter::currentApp({}, "com.a"), std::nullopt);

    // A zero total gives a bar total of 1, so a fill computed from it never divides by zero, while
    // the text keeps "0 of 0 steps".
    EXPECT_EQ(ChecklistPresenter::progress({0, 0}), (ChecklistPresenter::ProgressLine {0, 1, "0 of 0 steps"}));
    EXPECT_EQ(ChecklistPresenter::progress({3, 19}), (ChecklistPresenter::ProgressLine {3, 19, "3 of 19 steps"}));
}

TEST(ReportSheetPresenterTest, EachStateShowsItsMessageColourAndButtons)
{
    using Result = BetaModel::ReportResult;
    const std::string failure = "Ambrel couldn’t send this report. Please email it to support@ambrel.app instead.";
    struct Case {
        std::string name;
        ReportSheetPresenter::State state;
        std::optional<std::string> message;
        QColor colour;
        std::string close;
        bool email;
        bool sendShown;
        bool sendEnabled;
    };
    const std::string text = "It crashed";
    // Each state holds the last send result, whether a send is under way and the text being
    // written.
    const std::vector<Case> cases {
        {"writing", {std::nullopt, false, text}, std::nullopt, Ax::Status::worksText(), "Cancel", false, true, true},
        {"sending", {std::nullopt, true, text}, std::nullopt, Ax::Status::worksText(), "Cancel", false, true, false},
        {"sent with a reference", {Result {Kind::sent, "R-42"}, false, text},
         "Thank you — your report was sent (reference R-42). We read every one.", Ax::Status::worksText(), "Close",
         false, false, false},
        {"sent without a reference", {Result {Kind::sent, std::nullopt}, false, text},
         "Thank you — your report was sent. We read every one.", Ax::Status::worksText(), "Close", false, false, false},
        {"sent with an empty reference", {Result {Kind::sent, ""}, false, text},
         "Thank you — your report was sent (reference ). We read every one.", Ax::Status::worksText(), "Close", false,
         false, false},
        {"queued", {Result {Kind::queued, std::nullopt}, false, text},
         "You seem to be offline. Ambrel keeps your report and sends it as soon as it can.", Ax::Status::worksText(),
         "Close", false, false, false},
        {"failed", {Result {Kind::failed, std::nullopt}, false, text}, failure, Ax::Status::noText(), "Cancel", true,
         true, true},
        // A new send after a failure keeps the failure on show until its own result comes.
        {"sending again", {Result {Kind::failed, std::nullopt}, true, text}, failure, Ax::Status::noText(), "Cancel",
         true, true, false},
        {"needs e-mail", {Result {Kind::needsEmail, std::nullopt}, false, text}, std::nullopt, Ax::Status::worksText(),
         "Cancel", false, true, true},
    };
    for (const Case& c : cases) {
        const auto look = ReportSheetPresenter::present(c.state);
        EXPECT_EQ(look.message, c.message) << c.name;
        // The colour is checked only when a message is shown.
        if (c.message) {
            EXPECT_EQ(look.messageColour, c.colour) << c.name;
        }
        EXPECT_EQ(look.closeLabel, c.close) << c.name;
        EXPECT_EQ(look.emailShown, c.email) << c.name;
        EXPECT_EQ(look.sendShown, c.sendShown) << c.name;
        EXPECT_EQ(look.sendEnabled, c.sendEnabled) << c.name;
    }

    // A default State has no pending reports and so no waiting line.
    ReportSheetPresenter::State waiting;
    EXPECT_EQ(ReportSheetPresenter::present(waiting).waitingLine, std::nullopt);
    waiting.pendingReports = 1;
    // One report takes the singular and any other count the plural.
    EXPECT_EQ(ReportSheetPresenter::present(waiting).waitingLine, "1 report waiting to be sent");
    waiting.pendingReports = 3;
    EXPECT_EQ(ReportSheetPresenter::present(waiting).waitingLine, "3 reports waiting to be sent");
}

TEST(ReportSheetPresenterTest, SendNeedsThreeCharactersAndTheTextStopsAtFiveThousandScalars)
{
    // Two scalars that display as one character, so scalar and character counts differ.
    const std::string flag = "\U0001F1E9\U0001F1EA"; // one character of two scalars
    // Traced: "\n a b " passes because "a b" counts three characters, the inner space included,
    // while "   ab\n" counts only two. A flag and "a" make two characters, and two accented e's
    // written as letter plus combining mark also count two.
    const std::vector<std::pair<std::string, bool>> sendable {
        {"", false},         {"ab", false},         {"   ab\n", false},    {"abc", true},
        {"\n a b ", true},   {flag + "a", false},   {flag + flag + "a", true}, {"e\u0301e\u0301", false},
    };
    for (const auto& [text, expected] : sendable)
        EXPECT_EQ(ReportSheetPresenter::sendable(text), expected) << text;

    EXPECT_EQ(ReportSheetPresenter::counter(""), "0/5000");
    // The counter counts scalars, not characters, so the two-scalar flag reads 2.
    EXPECT_EQ(ReportSheetPresenter::counter(flag), "2/5000");
    // At exactly 5000 nothing is clipped and nullopt comes back; longer text is cut to its first
    // 5000.
    EXPECT_EQ(ReportSheetPresenter::clipped(std::string(5000, 'x')), std::nullopt);
    EXPECT_EQ(ReportSheetPresenter::clipped(std::string(6000, 'x')), std::string(5000, 'x'));
    std::string mixed;
    for (int i = 0; i < 3000; ++i)
        mixed += "é";
    // Each "é" takes more than one UTF-8 byte, so a counter of exactly 5000 shows that clipping
    // counts scalars, not bytes.
    EXPECT_EQ(ReportSheetPresenter::counter(*ReportSheetPresenter::clipped(mixed + mixed)), "5000/5000");

    // One item takes the singular and three the plural.
    EXPECT_EQ(ReportSheetPresenter::includeLabel(1), "Include diagnostics (1 recent item)");
    EXPECT_EQ(ReportSheetPresenter::includeLabel(3), "Include diagnostics (3 recent items)");
}

TEST(ConsentPresenterTest, OnOffAndRefusedLayouts)
{
    using Look = ConsentPresenter::Look;
    struct Case {
        std::string name;
        ConsentPresenter::Inputs inputs;
        Look look;
    };
    const std::string on = "Beta diagnostics: sent as part of the beta.";
    const std::string off = "Diagnostics: off.";
    // The waiting line appears only in the two "on" rows, where it repeats the count from the
    // inputs: 7 gives "7 items waiting". A refused consent shows the off text, and its fourth flag
    // depends on whether the tester has left.
    const std::vector<Case> cases {
        {"on", {true, true, false, 0, 0, std::nullopt}, {on, true, false, true, "0 items waiting"}},
        {"on with a report", {true, true, false, 7, 1, std::nullopt}, {on, true, true, true, "7 items waiting"}},
        {"off", {false, true, false, 2, 0, std::nullopt}, {off, false, false, false, std::nullopt}},
        {"off with reports", {false, false, false, 0, 2, std::nullopt}, {off, false, true, false, std::nullopt}},
        // Refused by the server, the tester can still leave and have the sent data deleted.
        {"refused", {false, true, true, 0, 0, std::nullopt}, {off, false, false, true, std::nullopt}},
        {"refused and left", {false, false, true, 0, 0, std::nullopt}, {off, false, false, false, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsentPresenter::present(c.inputs), c.look) << c.name;
}

TEST(ConsentPresenterTest, StatusLineCountsAndNamesTheLastBatch)
{
    // Without a last batch, the line gives only the count.
    EXPECT_EQ(ConsentPresenter::statusLine(0, std::nullopt), "0 items waiting");
    EXPECT_EQ(ConsentPresenter::statusLine(7, std::nullopt), "7 items waiting");
    const std::string line = ConsentPresenter::statusLine(1, someTime);
    // Only the prefix is fixed; the time text that follows depends on formatting, so just one
    // expected fragment of it is searched for.
    EXPECT_TRUE(line.starts_with("1 item waiting · last sent ")) << line;
    EXPECT_NE(line.find("2026"), std::string::npos) << line;
}

TEST(ConsentPresenterTest, PreviewShowsTheBatchAndItsUploadSize)
{
    using PreviewLook = ConsentPresenter::PreviewLook;
    // With no batch, the preview shows a placeholder, no size line and a false flag.
    EXPECT_EQ(ConsentPresenter::preview(std::nullopt), (PreviewLook {"Nothing collected yet.", std::nullopt, false}));
    // The size line is built from the item count and the byte count, with "item" singular for one.
    EXPECT_EQ(ConsentPresenter::preview(BetaModel::Preview {"{\n}", 311, 1}), (PreviewLook {"{\n}", "1 item · 311 bytes", true}));
    EXPECT_EQ(ConsentPresenter::preview(BetaModel::Preview {"[]", 2048, 4}), (PreviewLook {"[]", "4 items · 2048 bytes", true}));
}

} // namespace
} // namespace amb
