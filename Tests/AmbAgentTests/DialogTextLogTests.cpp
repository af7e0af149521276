/*
 * Tests DialogTextLog. While a marker file exists, it schedules a delayed read of dialog-like
 * guest windows and appends one line per read to its log file. The fixture stores scheduled work
 * in a list that the test runs by hand, and fixes the clock. Windows come from a FakeAXTree whose
 * elements count what was read, so tests can check which elements were touched. Further tests
 * cover collect's limits on text count and depth, and how append extends an existing file until
 * its size limit.
 */
#include "FakeAXTree.h"
#include "Support/GuestWindows.h"
#include "Support/TempFolder.h"

#include "AmbAgent/DialogTextLog.h"
#include "AmbCore/Support/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::shared_ptr<FakeElement> text(std::string value)
{
    auto e = element(AXRole::staticText);
    e->text = std::move(value);
    return e;
}

class DialogTextLogTest : public testing::Test {
protected:
    TempFolder folder;
    std::shared_ptr<FakeAXTree> tree = std::make_shared<FakeAXTree>();
    // Each later() call lands here instead of running; a test fires the read by calling the stored
    // function, so nothing is read before that.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    std::filesystem::path marker = folder.path() / "support" / "AmbrelAgent" / "log-dialog-text";
    std::filesystem::path logFile = folder.path() / "state" / "AmbrelAgent-dialogs.log";
    // Declared after marker and logFile because make() reads them and members are initialised in
    // declaration order.
    std::shared_ptr<DialogTextLog> log = make();

    std::shared_ptr<DialogTextLog> make()
    {
        DialogTextLog::Options options;
        options.marker = marker;
        options.logFile = logFile;
        // Pid 7 is the agent's own; the case using pid 7 checks that such windows are skipped.
        options.ownPID = 7;
        options.later = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            scheduled.emplace_back(delay, std::move(work));
        };
        // A fixed instant so the expected log lines can spell out the timestamp exactly.
        options.now = [] { return Timestamp {} + std::chrono::seconds(1772357400); };
        return std::make_shared<DialogTextLog>(tree, options);
    }

    void switchOn()
    {
        std::filesystem::create_directories(marker.parent_path());
        // The marker is an empty-looking file of one newline; the cases below depend only on its
        // presence.
        std::ofstream(marker).put('\n');
    }

    static GuestWindow window(std::optional<std::string> bundle, std::int64_t layer, std::int32_t pid = 50)
    {
        // Every window gets id 9 and title Save, which reappear in the expected lines as "window
        // 9" and the quoted title.
        GuestWindow w = test::guestWindow(9, pid, std::move(bundle), layer);
        w.title = "Save";
        return w;
    }
};

TEST_F(DialogTextLogTest, OnlyDialogLikeWindowsAreReadAndOnlyWhileTheMarkerExists)
{
    struct Case {
        const char* what;
        GuestWindow window;
        bool read;
    };
    // An ordinary app's window is read at layers such as 3 and 24 but not at 0, 25 or 101; the
    // system dialog service is read at layer 0; a missing bundle or the agent's own pid rules a
    // window out.
    const std::vector<Case> cases = {
        {"system dialog service at layer 0", window("com.apple.SecurityAgent", 0), true},
        {"ordinary window", window("com.example.editor", 0), false},
        {"floating panel", window("com.example.editor", 3), true},
        {"layer 24", window("com.example.editor", 24), true},
        {"notice", window("com.example.editor", 25), false},
        {"menu", window("com.example.editor", 101), false},
        {"no bundle", window(std::nullopt, 3), false},
        {"the agent's own panel", window("com.example.agent", 3, 7), false},
    };
    for (const auto& c : cases) {
        log->windowCreated(c.window);
        EXPECT_TRUE(scheduled.empty()) << c.what << ": no marker";
    }
    switchOn();
    for (const auto& c : cases) {
        scheduled.clear();
        log->windowCreated(c.window);
        // Each qualifying window schedules exactly one read, delayed by 600 ms.
        EXPECT_EQ(scheduled.size(), c.read ? 1u : 0u) << c.what;
        if (!scheduled.empty())
            EXPECT_EQ(scheduled[0].first, 600ms);
    }
    EXPECT_FALSE(std::filesystem::exists(logFile)); // nothing is read before the delay
}

TEST_F(DialogTextLogTest, TheLineHoldsTheTextsAndButtonsOfEveryWindowButNeverFieldContents)
{
    auto password = element(AXRole::secureTextField, "Password");
    password->text = "hunter2";
    password->kids = {text("inside the field")};
    auto field = element(AXRole::textField);
    field->text = "typed";
    auto area = element(AXRole::textArea);
    area->text = "notes";
    // The tree mixes static texts, an empty text, a secure field with a child, plain text fields
    // and buttons nested under another element, so the line shows which roles are kept.
    auto dialog = element(AXRole::window, "Save",
                          {text("Save changes?"), text(""), password, field, area,
                           element(AXRole::other, std::nullopt, {element(AXRole::button, "Cancel"), element(AXRole::button, "")}),
                           element(AXRole::button, "Save")});
    tree->appWindows[50] = {dialog, element(AXRole::window, "Other", {text("second window")})};
    switchOn();
    log->windowCreated(window("com.example.editor", 3));
    ASSERT_EQ(scheduled.size(), 1u);
    scheduled[0].second();

    // Empty texts and the empty button are dropped, buttons are bracketed, field contents never
    // appear, and texts from every window of pid 50 are joined with " | ".
    EXPECT_EQ(contents(logFile), "2026-03-01T09:30:00Z com.example.editor pid 50 window 9 layer 3 \u201CSave\u201D: "
                                 "Save changes? | [Cancel] | [Save] | second window\n");
    EXPECT_FALSE(password->valueRead);
    // The secure field's children are never asked for, so text nested inside it cannot reach the
    // log.
    EXPECT_EQ(password->childReads, 0);
    EXPECT_FALSE(field->valueRead);
    EXPECT_FALSE(area->valueRead);
    struct stat info {};
    ASSERT_EQ(::stat(logFile.c_str(), &info), 0);
    // The newly created log file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A window whose app has gone says so, on a line of its own after the first.
    tree->appWindows.clear();
    // Firing the same stored read again after the app's windows vanish appends a second line.
    scheduled[0].second();
    EXPECT_NE(contents(logFile).find("\n2026-03-01T09:30:00Z com.example.editor pid 50 window 9 layer 3 \u201CSave\u201D: "
                                     "(no text readable)\n"),
              std::string::npos);
}

TEST_F(DialogTextLogTest, CollectingStopsAtFortyTextsAndEightLevels)
{
    std::vector<std::shared_ptr<AXElement>> many;
    for (int i = 0; i < 45; ++i)
        many.push_back(text("t" + std::to_string(i)));
    auto tall = element(AXRole::window, std::nullopt, many);
    // Forty-five texts go in and forty come out in tree order, so the last one kept is t39.
    const auto texts = DialogTextLog::collect(*tall, 0);
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts.back(), "t39");

    // A text at depth 7 is read; one at depth 8 is not.
    auto deep = [](int depth) {
        // Wraps the text in depth elements, counting the returned root as depth 0; deep(7) has
        // seven wrappers above the text.
        std::shared_ptr<AXElement> node = text("depth " + std::to_string(depth));
        for (int level = depth - 1; level >= 0; --level)
            node = element(AXRole::other, std::nullopt, {node});
        return node;
    };
    EXPECT_EQ(DialogTextLog::collect(*deep(7), 0), std::vector<std::string> {"depth 7"});
    EXPECT_TRUE(DialogTextLog::collect(*deep(8), 0).empty());
}

TEST_F(DialogTextLogTest, AppendsToTheExistingLogAndStopsOnceItPassesItsLimit)
{
    std::filesystem::create_directories(logFile.parent_path());
    std::ofstream(logFile) << "earlier line\n";
    ::chmod(logFile.c_str(), 0640);
    log->append("one\n");
    EXPECT_EQ(contents(logFile), "earlier line\none\n");

    std::vector<std::string> logged;
    Log::setSink([&](std::string_view line) { logged.emplace_back(line); });
    // With the file exactly at the limit, "at the limit\n" (13 bytes) is still written because the
    // size is checked before writing; the later lines are dropped, and only one message reaches
    // the log sink across these writes.
    std::filesystem::resize_file(logFile, DialogTextLog::sizeLimit);
    log->append("at the limit\n");
    const auto size = std::filesystem::file_size(logFile);
    EXPECT_EQ(size, DialogTextLog::sizeLimit + 13);
    log->append("past it\n");
    log->append("still past it\n");
    Log::setSink(nullptr);
    EXPECT_EQ(std::filesystem::file_size(logFile), size);
    EXPECT_EQ(logged.size(), 1u);

    // Unwritable: the line is dropped and nothing else happens.
    auto blocked = folder.path() / "blocked";
    // A regular file used as a folder makes the log path unopenable; the file itself is left
    // untouched.
    std::ofstream(blocked) << "x";
    DialogTextLog::Options options;
    options.logFile = blocked / "log";
    DialogTextLog(tree, options).append("lost\n");
    EXPECT_EQ(contents(blocked), "x");
}

} // namespace
} // namespace amb::test
