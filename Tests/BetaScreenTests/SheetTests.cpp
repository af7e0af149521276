/*
 * Widget tests for the beta sheets: reporting a problem, leaving the beta, onboarding, the
 * diagnostics consent section, its batch preview and the beta badge. Each fixture shows a
 * top-level window, builds the sheet under test against the shared beta model and a scripted
 * service, then drives it through named child widgets and compares texts, visibility, enabled
 * state and geometry. Service answers are scripted, and can be held, before the action that
 * triggers them. The test then spins the event loop until the resulting UI state appears.
 */
#include "BetaFixture.h"

#include "Ambrel/UI/Beta/BetaBadge.h"
#include "Ambrel/UI/Beta/BetaOnboardingSheet.h"
#include "Ambrel/UI/Beta/DiagnosticsConsentSection.h"
#include "Ambrel/UI/Beta/DiagnosticsPreviewSheet.h"
#include "Ambrel/UI/Beta/LeaveBetaSheet.h"
#include "Ambrel/UI/Beta/ReportProblemSheet.h"
#include "Ambrel/UI/Beta/ReportSheetPresenter.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <memory>

namespace amb {
namespace {

using test::ScriptedService;
using test::spinUntil;

// Looks up a named descendant of the given type, defaulting to a themed button. A missing child
// records a non-fatal failure naming the object, and the test goes on.
template <class T = AxButton>
T* part(QWidget& in, const char* name)
{
    T* found = in.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString labelText(QWidget& in, const char* name) { return part<QLabel>(in, name)->text(); }

// Shown means its own flag, so a sheet never on screen still answers.
bool shown(QWidget* widget) { return widget && !widget->isHidden(); }

// The window is shown up front because a child sheet only reports isVisible() while every ancestor
// is visible.
struct SheetFixture : testing::Test, test::BetaFixture {
    QWidget window;
    SheetFixture() { window.show(); }
};

// Fixture for the report sheet. Links the sheet would open are collected in `opened` instead.
struct ReportSheetTest : SheetFixture {
    std::vector<std::string> opened;
    std::unique_ptr<ReportProblemSheet> open(ReportPreset preset = {})
    {
        auto sheet = std::make_unique<ReportProblemSheet>(*beta, std::move(preset), &window);
        // Replaces the sheet's link opener, so the mail link is recorded rather than launched.
        sheet->openLink = [this](const std::string& url) { opened.push_back(url); };
        sheet->show();
        return sheet;
    }
    static void type(ReportProblemSheet& sheet, const QString& text)
    {
        part<QPlainTextEdit>(sheet, "text")->setPlainText(text);
    }
    // Presses Send and waits for the result to show.
    static void send(ReportProblemSheet& sheet)
    {
        part(sheet, "send")->click();
        EXPECT_TRUE(spinUntil([&] { return shown(part<QLabel>(sheet, "message")); }));
    }
};

TEST_F(ReportSheetTest, OpensWithThePresetAndTheSixTopicsInOrder)
{
    ReportPreset preset;
    preset.topic = ReportTopic::other;
    preset.text = "Editor — Save a document: ";
    const auto sheet = open(preset);
    auto* topic = part<QComboBox>(*sheet, "topic");
    ASSERT_EQ(topic->count(), 6);
    const std::vector<std::string> titles {"Setting up Ambrel", "An app doesn’t work", "Windows look wrong",
                                           "Typing or mouse", "Speed", "Something else"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(topic->itemText(i).toStdString(), titles[std::size_t(i)]);
    EXPECT_EQ(topic->currentText().toStdString(), "Something else");
    EXPECT_EQ(part<QPlainTextEdit>(*sheet, "text")->toPlainText().toStdString(), preset.text);
    // The preset text has 26 characters; the em dash is one UTF-16 unit. That gives 26 out of the
    // 5000 limit.
    EXPECT_EQ(labelText(*sheet, "counter").toStdString(), "26/5000");
    // Diagnostics are off: the row holds only the counter.
    EXPECT_EQ(sheet->findChild<QCheckBox*>("include"), nullptr);
    EXPECT_EQ(part(*sheet, "close")->text().toStdString(), "Cancel");
    EXPECT_FALSE(shown(part(*sheet, "email")));
    EXPECT_TRUE(part(*sheet, "send")->isEnabled());
}

TEST_F(ReportSheetTest, SendNeedsThreeCharactersAndTypingStopsAtTheLimitWithTheCursorInPlace)
{
    const auto sheet = open();
    auto* text = part<QPlainTextEdit>(*sheet, "text");
    // Send is decided on the trimmed text. "   ab\n" leaves two characters and stays disabled. The
    // last input is four UTF-16 units yet still disabled, so the count is not in code units.
    for (const auto& [typed, enabled] : std::vector<std::pair<QString, bool>> {
             {"ab", false}, {"   ab\n", false}, {"abc", true}, {QString::fromUtf8("\U0001F1E9\U0001F1EAa"), false}}) {
        type(*sheet, typed);
        EXPECT_EQ(part(*sheet, "send")->isEnabled(), enabled) << typed.toStdString();
    }

    // Text set in one go is cut to the first 5000 characters.
    type(*sheet, QString(6000, 'x'));
    EXPECT_EQ(text->toPlainText(), QString(5000, 'x'));
    EXPECT_EQ(labelText(*sheet, "counter").toStdString(), "5000/5000");

    // Inserting 20 characters at position 10 into 4990 gives 5010. All the inserted 'y's survive
    // at 10..29, the excess is taken from the 'x's, and the cursor ends right after the insertion
    // at 30.
    type(*sheet, QString(4990, 'x'));
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(10);
    text->setTextCursor(cursor);
    text->insertPlainText(QString(20, 'y'));
    EXPECT_EQ(text->toPlainText().size(), 5000);
    EXPECT_EQ(text->toPlainText().mid(10, 20), QString(20, 'y'));
    EXPECT_EQ(text->textCursor().position(), 30);
}

// Each case scripts the report endpoint, opens a fresh sheet and sends. Success, offline and
// refusal each produce their own message, close-button wording, mail button, Send button and
// waiting line.
TEST_F(ReportSheetTest, EachServerAnswerShowsItsState)
{
    struct Case {
        std::string name;
        ScriptedService::Answer answer;
        std::string message;
        std::string close;
        bool email;
        bool send;
        std::string waiting;
    };
    const std::vector<Case> cases {
        {"sent", ScriptedService::accepted("R-7"),
         "Thank you — your report was sent (reference R-7). We read every one.", "Close", false, false, ""},
        {"queued", ScriptedService::status(503),
         "You seem to be offline. Ambrel keeps your report and sends it as soon as it can.", "Close", false, false,
         "1 report waiting to be sent"},
        {"failed", ScriptedService::status(400, "bad_request"),
         "Ambrel couldn’t send this report. Please email it to support@ambrel.app instead.", "Cancel", true, true,
         "1 report waiting to be sent"},
    };
    for (const Case& c : cases) {
        // The answer is scripted before the sheet sends, so the service replies with it on the
        // first call.
        service->script(test::reportPath, c.answer);
        const auto sheet = open();
        type(*sheet, "The window stays black");
        send(*sheet);
        EXPECT_EQ(labelText(*sheet, "message").toStdString(), c.message) << c.name;
        EXPECT_EQ(part(*sheet, "close")->text().toStdString(), c.close) << c.name;
        EXPECT_EQ(shown(part(*sheet, "email")), c.email) << c.name;
        EXPECT_EQ(shown(part(*sheet, "send")), c.send) << c.name;
        EXPECT_EQ(labelText(*sheet, "waiting").toStdString(), c.waiting) << c.name;
        // The waiting label is visible exactly when it has text; for "sent" it is empty and
        // hidden.
        EXPECT_EQ(shown(part<QLabel>(*sheet, "waiting")), !c.waiting.empty()) << c.name;
    }

    // The failed sheet mails the same text instead, and stays as it was.
    const auto sheet = open();
    part<QComboBox>(*sheet, "topic")->setCurrentIndex(2);
    type(*sheet, "It flickers + goes black");
    service->script(test::reportPath, ScriptedService::status(400));
    send(*sheet);
    part(*sheet, "email")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("mailto:support@ambrel.app?subject=")) << opened[0];
    // The '+' in the report text is percent-encoded as %2B in the mailto link, so the mail client
    // does not read it as a space.
    EXPECT_NE(opened[0].find("%2B"), std::string::npos) << opened[0];
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(part<QPlainTextEdit>(*sheet, "text")->toPlainText().toStdString(), "It flickers + goes black");
}

TEST_F(ReportSheetTest, TheResultGrowsTheSheetBelowTheText)
{
    service->script(test::reportPath, ScriptedService::accepted("R-7"));
    const auto sheet = open();
    // Lets the layout settle before the starting sizes and positions are recorded.
    QCoreApplication::processEvents();
    const QWidget* editor = part<QPlainTextEdit>(*sheet, "text")->parentWidget();
    const int editorHeight = editor->height();
    const int height = sheet->height();
    const QPoint titleAt = part<QLabel>(*sheet, "title")->pos();
    type(*sheet, "The window stays black");
    send(*sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->height(), editorHeight);
    EXPECT_GT(sheet->height(), height);
    EXPECT_EQ(part<QLabel>(*sheet, "title")->pos(), titleAt);
    // Qt's geometry().bottom() is top + height − 1, hence the +1. The last 22 pixels are the
    // sheet's bottom margin below the close button.
    EXPECT_EQ(part(*sheet, "close")->geometry().bottom() + 1 + 22, sheet->height());
}

TEST_F(ReportSheetTest, ClosingDuringASendLetsTheModelFinishIt)
{
    // Holding the report path parks the request until release(), so the sheet can be closed while
    // the send is in flight.
    service->hold(test::reportPath);
    service->script(test::reportPath, ScriptedService::status(503));
    // Ownership moves out of the unique_ptr so the sheet can be deleted mid-send. QPointer then
    // turns null instead of dangling.
    QPointer<ReportProblemSheet> sheet = open().release();
    type(*sheet, "Closed while sending");
    part(*sheet, "send")->click();
    ASSERT_TRUE(service->waitUntilHeld());
    EXPECT_FALSE(part(*sheet, "send")->isEnabled());
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    delete sheet.data();
    service->release();
    // The 503 answer arrives after the sheet is gone. The model still queues the report, which
    // raises the pending count to 1.
    EXPECT_TRUE(spinUntil([&] { return beta->pendingReports.get() == 1; }));
}

TEST_F(ReportSheetTest, RecentDiagnosticsCanBeShownAndGoWithTheReport)
{
    beta->acknowledgeNotice();
    // After acknowledging the notice, three queued launches give three recent diagnostics items.
    // The checkbox then exists, is checked by default and counts them.
    queueLaunches(3);
    const auto sheet = open();
    auto* include = part<QCheckBox>(*sheet, "include");
    EXPECT_EQ(include->text().toStdString(), "Include diagnostics (3 recent items)");
    EXPECT_TRUE(include->isChecked());
    auto* events = part<QPlainTextEdit>(*sheet, "events");
    // isVisibleTo is used because the event list is hidden only within the sheet. It stays hidden
    // until "showDiagnostics" is pressed.
    EXPECT_FALSE(events->isVisibleTo(sheet.get()));
    part(*sheet, "showDiagnostics")->click();
    EXPECT_TRUE(events->isVisibleTo(sheet.get()));
    EXPECT_EQ(part(*sheet, "showDiagnostics")->text().toStdString(), "Hide");
    EXPECT_EQ(events->toPlainText().toStdString(), ReportSheetPresenter::pretty(beta->reportDiagnostics()));

    type(*sheet, "With the events");
    send(*sheet);
    ASSERT_EQ(service->count(test::reportPath), 1u);
    // The sent body carries a "diagnostics" key only because the checkbox stayed checked.
    EXPECT_NE(service->calls().back().body.find("\"diagnostics\""), std::string::npos);
}

struct LeaveSheetTest : SheetFixture {
    std::unique_ptr<LeaveBetaSheet> open()
    {
        auto sheet = std::make_unique<LeaveBetaSheet>(*beta, &window);
        sheet->show();
        return sheet;
    }
};

TEST_F(LeaveSheetTest, ASecondPressStartsNoSecondLeaveAndSuccessClosesTheSheet)
{
    beta->acknowledgeNotice();
    service->hold(test::deletePath);
    const auto sheet = open();
    part(*sheet, "leave")->click();
    // The first click disables the button while the delete request is held, so the second click
    // starts nothing. The service count later confirms a single call.
    part(*sheet, "leave")->click();
    EXPECT_FALSE(part(*sheet, "leave")->isEnabled());
    ASSERT_TRUE(service->waitUntilHeld());
    service->release();
    EXPECT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    // A completed leave accepts the dialog and turns diagnostics off in the model.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(service->count(test::deletePath), 1u);
    EXPECT_FALSE(beta->diagnosticsOn());
}

TEST_F(LeaveSheetTest, AServerFailureKeepsTheSheetWithItsTextAndEscapeClosesItInEveryState)
{
    // Ready.
    auto sheet = open();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());

    // Leaving, the server still thinking.
    service->hold(test::deletePath);
    service->script(test::deletePath, ScriptedService::network());
    sheet = open();
    part(*sheet, "leave")->click();
    ASSERT_TRUE(service->waitUntilHeld());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    service->release();
    ASSERT_TRUE(spinUntil([&] { return shown(part<QLabel>(*sheet, "failure")); }));
    EXPECT_FALSE(sheet->isVisible());

    // Left, the deletion on the server still owed.
    service->script(test::deletePath, ScriptedService::status(500, "server_error"));
    sheet = open();
    part(*sheet, "leave")->click();
    ASSERT_TRUE(spinUntil([&] { return shown(part<QLabel>(*sheet, "failure")); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(part(*sheet, "leave")->isEnabled());
    EXPECT_TRUE(labelText(*sheet, "failure").startsWith("You left the beta and your data on this computer is deleted."));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(LeaveSheetTest, TheFailureTextGrowsTheSheetBelowItsContent)
{
    service->script(test::deletePath, ScriptedService::network());
    const auto sheet = open();
    QCoreApplication::processEvents();
    auto* title = part<QLabel>(*sheet, "title");
    auto* explanation = part<QLabel>(*sheet, "explanation");
    const QPoint titleAt = title->pos();
    const QPoint explanationAt = explanation->pos();
    const int ready = sheet->height();
    // Exactly as tall as its content at its width: nothing to spread above the title.
    EXPECT_EQ(ready, sheet->heightForWidth(sheet->width()));

    part(*sheet, "leave")->click();
    ASSERT_TRUE(spinUntil([&] { return shown(part<QLabel>(*sheet, "failure")); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(title->pos(), titleAt);
    EXPECT_EQ(explanation->pos(), explanationAt);
    EXPECT_GT(sheet->height(), ready);
    EXPECT_EQ(sheet->height(), sheet->heightForWidth(sheet->width()));
    EXPECT_EQ(sheet->width(), 520);
    // The failure text sits right under the explanation, the buttons right under it.
    auto* failure = part<QLabel>(*sheet, "failure");
    // A 12-pixel gap separates the explanation and the failure text. The last 22 pixels are again
    // the bottom margin under the buttons.
    EXPECT_EQ(failure->y(), explanation->geometry().bottom() + 1 + 12);
    EXPECT_EQ(part(*sheet, "leave")->geometry().bottom() + 1 + 22, sheet->height());
}

struct OnboardingTest : SheetFixture {
    // The onboarding sheet is built during member initialisation and shown in the constructor.
    // Every test starts with it visible.
    std::unique_ptr<BetaOnboardingSheet> sheet = std::make_unique<BetaOnboardingSheet>(*beta, &window);
    OnboardingTest() { sheet->show(); }
    LeaveBetaSheet* openLeave()
    {
        part(*sheet, "leave")->click();
        // The leave sheet opens as a child of the onboarding sheet, so findChild reaches it.
        auto* leave = sheet->findChild<LeaveBetaSheet*>();
        EXPECT_TRUE(leave && leave->isVisible());
        return leave;
    }
};

TEST_F(OnboardingTest, OnlyStartTestingOrALeaveEndsIt)
{
    ASSERT_TRUE(beta->needsOnboarding());
    // Escape, close() and reject() all leave the sheet open while onboarding is needed. Only
    // Return, the default start action, accepts it, which turns diagnostics on.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->close());
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(beta->diagnosticsOn());
    EXPECT_FALSE(beta->needsOnboarding());
}

TEST_F(OnboardingTest, ACancelledLeaveKeepsTheNotice)
{
    QPointer<LeaveBetaSheet> leave = openLeave();
    part(*leave, "cancel")->click();
    // The leave sheet deletes itself once cancelled; the QPointer turning null shows that.
    EXPECT_TRUE(spinUntil([&] { return !leave; }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(beta->needsOnboarding());
}

TEST_F(OnboardingTest, ALeaveClosesBothSheets)
{
    QPointer<LeaveBetaSheet> leave = openLeave();
    part(*leave, "leave")->click();
    EXPECT_TRUE(spinUntil([&] { return !leave; }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(beta->needsOnboarding());
}

TEST_F(OnboardingTest, ALeaveTheServerStillOwesClosesBothOnCancel)
{
    // After a network failure the leave is still owed to the server. Cancelling the leave sheet
    // then also closes onboarding, unlike the plain cancel test.
    service->script(test::deletePath, ScriptedService::network());
    QPointer<LeaveBetaSheet> leave = openLeave();
    part(*leave, "leave")->click();
    ASSERT_TRUE(spinUntil([&] { return leave && shown(part<QLabel>(*leave, "failure")); }));
    EXPECT_TRUE(sheet->isVisible());
    part(*leave, "cancel")->click();
    EXPECT_TRUE(spinUntil([&] { return !leave; }));
    EXPECT_FALSE(sheet->isVisible());
}

TEST(BetaBadgeTest, ReadsBetaAndSaysBetaVersion)
{
    BetaBadge badge;
    EXPECT_EQ(badge.accessibleName().toStdString(), "Beta version");
    const QImage drawn = badge.grab().toImage();
    // The drawn badge is wider than tall.
    EXPECT_GT(drawn.width(), drawn.height());
}

struct ConsentTest : SheetFixture {
    std::unique_ptr<DiagnosticsConsentSection> section = std::make_unique<DiagnosticsConsentSection>(*model, *beta);
    ConsentTest() { section->show(); }
    void settle() { QCoreApplication::processEvents(); }
};

// The consent section is followed through three states. First diagnostics are off. Then it is on
// after the notice, with seven waiting items. Last, it is refused by the server via
// diagnosticsUnavailableFor. A completed leave hides the leave button.
TEST_F(ConsentTest, OnOffAndRefusedLayoutsAndTheDeleteButtonFollowTheModel)
{
    EXPECT_EQ(labelText(*section, "headline").toStdString(), "Diagnostics: off.");
    EXPECT_FALSE(shown(part(*section, "leave")));
    EXPECT_FALSE(shown(part<QLabel>(*section, "status")));
    EXPECT_TRUE(shown(part(*section, "showPreview")));

    beta->acknowledgeNotice();
    queueLaunches(7);
    EXPECT_EQ(labelText(*section, "headline").toStdString(), "Beta diagnostics: sent as part of the beta.");
    EXPECT_TRUE(shown(part<QLabel>(*section, "perApp")));
    EXPECT_TRUE(shown(part(*section, "leave")));
    EXPECT_EQ(labelText(*section, "status").toStdString(), "7 items waiting");

    // The server refused diagnostics for good: off, but the tester can still leave and have the data deleted.
    BetaRecord refused = beta->stored();
    refused.diagnosticsUnavailableFor = "not_available";
    beta->setStored(refused);
    EXPECT_EQ(labelText(*section, "headline").toStdString(), "Diagnostics: off.");
    EXPECT_TRUE(shown(part(*section, "leave")));
    part(*section, "leave")->click();
    auto* leave = section->findChild<LeaveBetaSheet*>();
    ASSERT_NE(leave, nullptr);
    part(*leave, "leave")->click();
    // The spin waits for both the single delete call and the leave button hiding, since the
    // section updates asynchronously.
    EXPECT_TRUE(spinUntil([&] { return service->count(test::deletePath) == 1 && !shown(part(*section, "leave")); }));

    EXPECT_FALSE(shown(part(*section, "deleteReports")));
    service->script(test::reportPath, ScriptedService::status(503));
    // A 503 queues the report. That makes "deleteReports" appear; pressing it empties the queue
    // and hides the button again.
    EXPECT_EQ(test::await(beta->send(beta->makeReport(ReportTopic::other, "queued report", false))).kind,
              BetaModel::ReportResult::Kind::queued);
    EXPECT_TRUE(shown(part(*section, "deleteReports")));
    part(*section, "deleteReports")->click();
    EXPECT_EQ(beta->pendingReports.get(), 0);
    EXPECT_FALSE(shown(part(*section, "deleteReports")));
}

TEST_F(ConsentTest, PreviewShowsTheNextBatchAndCopiesExactlyIt)
{
    part(*section, "showPreview")->click();
    QPointer<DiagnosticsPreviewSheet> preview = section->findChild<DiagnosticsPreviewSheet*>();
    ASSERT_TRUE(preview);
    // With nothing collected, Copy is disabled and the size line hidden, while Done still works.
    EXPECT_EQ(part<QPlainTextEdit>(*preview, "batch")->toPlainText().toStdString(), "Nothing collected yet.");
    EXPECT_FALSE(part(*preview, "copy")->isEnabled());
    EXPECT_FALSE(shown(part<QLabel>(*preview, "size")));
    EXPECT_TRUE(part(*preview, "done")->isEnabled());

    // The sheet follows the queue while it is open.
    beta->acknowledgeNotice();
    queueLaunches(1);
    const auto next = beta->preview();
    ASSERT_TRUE(next);
    // A batch not yet on its way gets a fresh identifier each time it is built; the rest is the same.
    const QString batch = part<QPlainTextEdit>(*preview, "batch")->toPlainText();
    // Strips the line holding the batch identifier before comparing texts. If that line is the
    // last one with no newline, find returns npos and erase removes everything from the identifier
    // to the end.
    const auto withoutID = [](std::string text) {
        const auto at = text.find("\"batch\" : \"");
        return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(withoutID(batch.toStdString()), withoutID(next->pretty));
    EXPECT_NE(batch.indexOf("com.example.editor"), -1);
    EXPECT_EQ(labelText(*preview, "size").toStdString(), fmt::format("1 item · {} bytes", next->bytes));
    // The clipboard is set to other text first, so the comparison can only pass if Copy wrote the
    // shown batch.
    QGuiApplication::clipboard()->setText("something else");
    part(*preview, "copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), batch);

    QTest::keyClick(preview.data(), Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return !preview; }));
    // Closing the preview leaves the one queued event in place and makes no batch request.
    EXPECT_EQ(beta->pendingEvents.get(), 1) << "looking sends nothing";
    EXPECT_EQ(service->count(test::batchPath), 0u);
}

} // namespace
} // namespace amb
