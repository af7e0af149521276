/*
 * Tests GuestSetupFlow, which picks the current setup step for the virtual Mac and builds the
 * permission and settings checklist from an AgentStatus and its optional ProvisionReport. Step
 * tests show that install state comes first, that a completed record ends the flow, and that the
 * status decides between the permissions and done steps. Checklist tests pin the order of the
 * items, their English texts and instructions, and which status or report value decides each item.
 * The last test switches the global Localization language, so it resets it to English at the end.
 */
#include "AmbCore/Model/GuestSetupFlow.h"
#include "AmbCore/Support/Localization.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using namespace std::chrono;
using ID = GuestSetupChecklistItem::ID;

// A fixed instant used for every recorded time, so records differ only in which fields are set.
const Timestamp someTime = sys_days{2026y / March / 1} + 9h + 30min;

// Fills ProvisionReport positionally; the arguments land in the fourth and following slots, and
// the other slots stay fixed.
ProvisionReport reportWith(bool rosetta, bool autoUpdatesOff, bool fileVault, std::optional<std::string> autoLogin,
                           std::optional<std::string> consoleUser = std::nullopt)
{
    return {1, std::nullopt, std::nullopt, rosetta, autoUpdatesOff, true, fileVault, std::move(autoLogin),
            std::move(consoleUser)};
}

AgentStatus statusWith(bool screen, bool accessibility, std::optional<bool> rosetta,
                       std::optional<ProvisionReport> report)
{
    AgentStatus status;
    status.screenRecordingGranted = screen;
    status.accessibilityGranted = accessibility;
    status.rosettaInstalled = rosetta;
    status.provision = std::move(report);
    return status;
}

// The only difference between these two is accessibility, so "incomplete" means exactly one
// checklist item is open.
const AgentStatus completeStatus = statusWith(true, true, true, reportWith(true, true, false, "alex"));
const AgentStatus incompleteStatus = statusWith(true, false, true, reportWith(true, true, false, "alex"));

TEST(GuestSetupFlow, StepDecision)
{
    const GuestSetupRecord empty;
    const GuestSetupRecord completed{someTime, someTime, std::nullopt, someTime};
    const GuestSetupRecord helloOnly{someTime, someTime, someTime, std::nullopt};
    struct Case {
        const char* name;
        GuestSetupFlow::Input input;
        GuestSetupStep expected;
    };
    // Being not installed wins over everything: with an image the step is install, without one it
    // is download, whatever the record says. A completed record gives done even with no status or
    // an incomplete one. An empty record gives firstStart even with a complete status. A record
    // holding only its third time needs a complete status for done and is otherwise at
    // permissions.
    const Case cases[] = {
        {"not installed, image at hand, completed record", {false, true, completed, completeStatus}, GuestSetupStep::install},
        {"not installed, no image", {false, false, completed, std::nullopt}, GuestSetupStep::download},
        {"completed without hello or status", {true, false, completed, std::nullopt}, GuestSetupStep::done},
        {"completed with an incomplete status", {true, true, completed, incompleteStatus}, GuestSetupStep::done},
        {"no hello recorded, complete status", {true, false, empty, completeStatus}, GuestSetupStep::firstStart},
        {"hello, no status", {true, false, helloOnly, std::nullopt}, GuestSetupStep::permissions},
        {"hello, complete status, not stamped", {true, false, helloOnly, completeStatus}, GuestSetupStep::done},
        {"hello, incomplete status", {true, false, helloOnly, incompleteStatus}, GuestSetupStep::permissions},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuestSetupFlow::step(c.input), c.expected) << c.name;
}

TEST(GuestSetupFlow, ChecklistOrderTextsAndInstructions)
{
    // With no report and no Rosetta value, Rosetta counts as not done. FileVault still counts as
    // done, while automatic login and automatic updates do not.
    const auto items = GuestSetupFlow::checklist(statusWith(false, true, std::nullopt, std::nullopt));
    struct Row {
        ID id;
        const char* title;
        bool done;
    };
    const Row expected[] = {
        {ID::rosetta, "Rosetta installed in the virtual Mac", false},
        {ID::screenRecording, "Screen Recording for AmbrelAgent", false},
        {ID::accessibility, "Accessibility for AmbrelAgent", true},
        {ID::fileVaultOff, "FileVault off in the virtual Mac", true},
        {ID::autoLogin, "Automatic login in the virtual Mac", false},
        {ID::autoUpdatesOff, "Automatic macOS updates off", false},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].done, expected[i].done);
        // An instruction exactly when something is left to do.
        EXPECT_EQ(items[i].instruction.has_value(), !expected[i].done);
    }
    // Instructions exist only for items that are not done, so these dereferences depend on the
    // done flags set above.
    EXPECT_EQ(*items[0].instruction, "Open “Ambrel Guest Tools” again from the shared folder (it installs Rosetta; "
                                     "the virtual Mac needs internet for it).");
    EXPECT_EQ(*items[1].instruction, "In the virtual Mac: System Settings → Privacy & Security → Screen & System "
                                     "Audio Recording → turn on AmbrelAgent.");
    EXPECT_EQ(*items[4].instruction,
              "In the virtual Mac: System Settings → Users & Groups → Automatically log in as → your user.");
    EXPECT_EQ(*items[5].instruction,
              "Open “Ambrel Guest Tools” again (an update to macOS 28 would remove Rosetta from the virtual Mac).");

    // With a complete status every item is done and has no instruction.
    const auto allDone = GuestSetupFlow::checklist(completeStatus);
    for (const auto& item : allDone) {
        EXPECT_TRUE(item.done) << GuestSetupChecklistItem::rawValue(item.id);
        EXPECT_EQ(item.instruction, std::nullopt);
    }
}

TEST(GuestSetupFlow, ReportAndStatusRules)
{
    struct Case {
        const char* name;
        AgentStatus status;
        ID id;
        bool done;
    };
    // For Rosetta a value in the status takes precedence over the report in both directions, and
    // the report is used only when the status has none. FileVault on, an empty login user or
    // automatic updates left on each mark their own item as not done.
    const Case cases[] = {
        {"status rosetta false beats report true", statusWith(true, true, false, reportWith(true, true, false, "a")),
         ID::rosetta, false},
        {"status rosetta true beats report false", statusWith(true, true, true, reportWith(false, true, false, "a")),
         ID::rosetta, true},
        {"report rosetta used without status value", statusWith(true, true, std::nullopt, reportWith(true, true, false, "a")),
         ID::rosetta, true},
        {"report says FileVault on", statusWith(true, true, true, reportWith(true, true, true, "a")), ID::fileVaultOff,
         false},
        {"empty automatic login user", statusWith(true, true, true, reportWith(true, true, false, "")), ID::autoLogin,
         false},
        {"automatic updates still on", statusWith(true, true, true, reportWith(true, false, false, "a")),
         ID::autoUpdatesOff, false},
    };
    for (const Case& c : cases) {
        const auto items = GuestSetupFlow::checklist(c.status);
        const auto found = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == c.id; });
        ASSERT_NE(found, items.end());
        EXPECT_EQ(found->done, c.done) << c.name;
    }
}

TEST(GuestSetupFlow, AutoLoginInstructionNamesTheConsoleUser)
{
    // The console user is inserted verbatim between curly quotes, blanks and empty string
    // included, and only a missing user falls back to "your user.".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"alex", "\u201Calex\u201D."},
        {" alex ", "\u201C alex \u201D."},
        {"", "\u201C\u201D."},
        {std::nullopt, "your user."},
    };
    for (const auto& [consoleUser, ending] : cases) {
        const auto items =
            GuestSetupFlow::checklist(statusWith(true, true, true, reportWith(true, true, false, "", consoleUser)));
        // The auto-login name is empty in every case, so item 4 is open and has an instruction.
        ASSERT_TRUE(items[4].instruction);
        EXPECT_EQ(*items[4].instruction,
                  "In the virtual Mac: System Settings → Users & Groups → Automatically log in as → " + ending);
        // The title stays the same for every user; only the instruction names them.
        EXPECT_EQ(items[4].title.find("alex"), std::string::npos);
    }
}

TEST(GuestSetupFlow, ChecklistItemIDs)
{
    EXPECT_EQ(GuestSetupChecklistItem::idFromRaw("fileVaultOff"), ID::fileVaultOff);
    // Raw ids match case-sensitively.
    EXPECT_EQ(GuestSetupChecklistItem::idFromRaw("FileVaultOff"), std::nullopt);
    EXPECT_EQ(GuestSetupChecklistItem::rawValue(ID::screenRecording), "screenRecording");
}

TEST(GuestSetupFlow, TextsFollowTheLanguage)
{
    const auto guide = GuestSetupFlow::setupAssistantGuide();
    ASSERT_EQ(guide.size(), 4u);
    EXPECT_EQ(guide[2], "When the desktop appears, open “My Shared Files” → “Ambrel” in the virtual Mac’s Finder and "
                        "double-click “Ambrel Guest Tools”. They install Rosetta and Ambrel’s background agent, and "
                        "turn off sleep and automatic updates in the virtual Mac.");

    // This status leaves all six items open, so every instruction exists and the comparisons below
    // compare actual texts, not two empty optionals.
    const AgentStatus status = statusWith(false, false, std::nullopt, reportWith(false, false, true, "", "alex"));
    // Taken before any language switch, so these and `guide` are the texts in the default
    // language.
    const auto english = GuestSetupFlow::checklist(status);
    for (const char* language : {"de", "fr", "es", "it"}) {
        Localization::setLanguage(language);
        const auto items = GuestSetupFlow::checklist(status);
        const auto translatedGuide = GuestSetupFlow::setupAssistantGuide();
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_NE(items[i].title, english[i].title) << language << " " << english[i].title;
            EXPECT_NE(items[i].instruction, english[i].instruction) << language << " " << english[i].title;
        }
        for (size_t i = 0; i < guide.size(); ++i)
            EXPECT_NE(translatedGuide[i], guide[i]) << language << " " << guide[i];
        // The inserted name is never translated.
        EXPECT_NE(items[4].instruction->find("\u201Calex\u201D"), std::string::npos) << language;
        const auto noName = GuestSetupFlow::checklist(statusWith(false, false, std::nullopt, std::nullopt));
        // Without a report there is no user name, and the English fallback phrase must not appear
        // in the translated instruction.
        EXPECT_EQ(noName[4].instruction->find("your user"), std::string::npos) << language;
    }
    // The language is global state, so it is reset for any tests that run after this one.
    Localization::setLanguage("en");
}

} // namespace
} // namespace amb
