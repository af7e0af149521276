/*
 * Exercises what the model does when asked to open documents from folders the virtual Mac can't
 * reach yet. It asks one question through the askAboutOutside hook, then does one of three things:
 * adds the folder to the shared folders, copies the documents into a new folder under the share's
 * "Copies", or gives up. The fixture puts a SharingBackend over a temporary share into the model
 * before the model is built. It records every question and revealed file and answers with whatever
 * the test set. Separate tests cover which files OutsideDocuments::open refuses, its size limit,
 * and how uniqueName numbers names that are already taken.
 */
#include "ModelFixture.h"
#include "SharingBackend.h"

#include "AmbCore/Migration/ShareIO.h"
#include "AmbCore/Support/SafePaths.h"
#include "Ambrel/Sharing/OutsideDocuments.h"

#include <gtest/gtest.h>

#include <regex>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

class OutsideDocumentsTest : public ::testing::Test {
protected:
    // The hooks are set after the model is built. The question hook records the question, runs
    // whileAsking so a test can act while the question is still open, then returns the preset
    // answer.
    OutsideDocumentsTest()
    {
        model->askAboutOutside = [this](const OutsideQuestion& question) {
            questions.push_back(question);
            if (whileAsking)
                whileAsking();
            return answer;
        };
        model->revealFiles = [this](const std::vector<fs::path>& files) { revealed = files; };
    }
    fs::path document(const fs::path& path, const std::string& text = "content")
    {
        writeText(path, text);
        return path;
    }
    // Awaiting resolveOutside means each call has finished before the test reads questions or the
    // model. "Editor" is the app name that appears in the question's text.
    std::optional<std::vector<fs::path>> resolve(std::vector<fs::path> files)
    {
        return await(model->resolveOutside(std::move(files), "Editor"));
    }

    ModelFixture fixture;
    fs::path home = Folders::home();
    fs::path outside = fixture.root / "Volumes/External";
    fs::path share = fixture.root / "share";
    std::shared_ptr<SharingBackend> backend = std::make_shared<SharingBackend>(share);
    // The comma operator puts the sharing backend into the fixture before make() builds the model.
    // That is why backend must be declared above model.
    std::shared_ptr<AppModel> model = (fixture.simulation = backend, fixture.make());
    // Cancel by default: a test that sets no answer gets nullopt back and no change to the
    // settings.
    OutsideAnswer answer = OutsideAnswer::cancel;
    std::function<void()> whileAsking;
    std::vector<OutsideQuestion> questions;
    std::vector<fs::path> revealed;
};

TEST_F(OutsideDocumentsTest, OneDocumentInAFolderThatMayBeSharedIsSharedOnRequest)
{
    const fs::path report = document(outside / "Report.pdf");
    answer = OutsideAnswer::useThisFolder;
    // Sharing the folder hands back the original path unchanged.
    EXPECT_EQ(resolve({report}), std::vector<fs::path>{report});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "“Report.pdf” is in a folder the virtual Mac can’t use yet");
    EXPECT_TRUE(questions[0].canShare);
    EXPECT_EQ(questions[0].informativeText,
              "To let Editor work on the original, let the virtual Mac use the folder “" + outside.string()
                  + "” — it stays shared until you remove it in Settings. Or open a copy: your changes then stay in "
                    "the copy, in Ambrel’s “Copies” folder.");
    const auto folders = *model->state->settings.sharedFolders;
    // The folder is stored in resolved form and appended at the end of the list.
    EXPECT_EQ(folders.back(), SafePaths::resolvedPath(outside.string()));
    EXPECT_FALSE(model->askingAboutFolders);
}

TEST_F(OutsideDocumentsTest, SeveralDocumentsAreCountedAndTheirFoldersListedInOrder)
{
    const std::vector<fs::path> files = {document(outside / "b/1.txt"), document(outside / "a/2.txt"),
                                         document(outside / "b/3.txt")};
    // The three files sit in two folders, given as b, a, b. The text must list each folder once,
    // sorted as "a, b".
    EXPECT_EQ(resolve(files), std::nullopt) << "cancelled";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "3 documents are in folders the virtual Mac can’t use yet");
    EXPECT_NE(questions[0].informativeText.find("“" + (outside / "a").string() + ", " + (outside / "b").string() + "”"),
              std::string::npos)
        << questions[0].informativeText;
    // Cancelling leaves sharedFolders without a value, not merely empty.
    EXPECT_FALSE(model->state->settings.sharedFolders);
}

TEST_F(OutsideDocumentsTest, ASecondRequestWhileTheQuestionIsOpenIsRefusedAtOnce)
{
    const fs::path report = document(outside / "Report.pdf");
    std::optional<std::optional<std::vector<fs::path>>> second;
    // This nested request runs inside the question hook while the first question is open. It must
    // return nullopt at once rather than ask a second question.
    whileAsking = [&] { second = resolve({report}); };
    resolve({report});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::nullopt);
    EXPECT_EQ(questions.size(), 1u) << "no second question";
    whileAsking = {};
    resolve({report});
    EXPECT_EQ(questions.size(), 2u) << "after the first closed, the next asks again";
}

TEST_F(OutsideDocumentsTest, CopiesGetUniqueNamesInOneNewFolderOfTheShare)
{
    // There are two Report.pdf files and two Notes files, each pair from different folders. The
    // later one of each pair is the one that gets renamed, as the contents read back below show.
    const std::vector<fs::path> files = {document(outside / "one/Report.pdf", "first"),
                                         document(outside / "two/Report.pdf", "second"),
                                         document(outside / "Notes", "n1"), document(outside / "three/Notes", "n2")};
    answer = OutsideAnswer::openACopy;
    const auto copies = resolve(files);
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 4u);
    const fs::path folder = copies->front().parent_path();
    EXPECT_EQ(folder.parent_path(), share / "Copies");
    // The copy folder's name must match the regex: a timestamp followed by four hex digits.
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex(R"(\d{4}-\d\d-\d\dT\d{6}-[0-9A-F]{4})")))
        << folder.filename();
    // The copies come back sorted by name, not in the order given. "Report 2.pdf" sorts before
    // "Report.pdf" because a space sorts before a dot.
    EXPECT_EQ(*copies, (std::vector<fs::path>{folder / "Notes", folder / "Notes 2.", folder / "Report 2.pdf",
                                              folder / "Report.pdf"}));
    EXPECT_EQ(readText(folder / "Report.pdf"), "first");
    EXPECT_EQ(readText(folder / "Report 2.pdf"), "second");
    EXPECT_EQ(readText(folder / "Notes 2."), "n2");
    EXPECT_EQ(revealed, *copies);
    EXPECT_EQ(model->log->back(), "Opened copies in " + folder.string() + ".");
    EXPECT_FALSE(model->lastError.get());
    // The work folder is gone: only the finished folder reached the share.
    EXPECT_TRUE(fs::is_empty(ShareIO::hostFolder(share)));
}

// What is checked is what is copied: each document is opened once, without following a link, and copied from
// that descriptor.
TEST_F(OutsideDocumentsTest, OnlyPlainVisibleFilesOutsideTheLibraryAreCopied)
{
    fs::create_directories(outside / "real");
    fs::create_directories(home / ".hidden");
    fs::create_symlink(home / ".hidden", outside / "link");
    const fs::path plain = document(outside / "plain.txt", "plain");
    document(home / ".hidden/secret.txt", "secret");
    document(outside / "c", "the lexical c");
    const struct {
        const char* name;
        fs::path path;
    } refused[] = {
        {"a link inside the path", outside / "link/secret.txt"},
        {"a hidden file", document(outside / ".profile")},
        {"a file in a hidden folder", home / ".hidden/secret.txt"},
        {"a Library file", document(home / "Library/Mail/inbox")},
        {"a folder", outside / "real"},
        {"a link to a file", (fs::create_symlink(plain, outside / "plain-link"), outside / "plain-link")},
        {"nothing there", outside / "missing.txt"},
    };
    // Each refused path must fail open() on its own. The same paths are then sent through the
    // whole resolve below.
    for (const auto& c : refused)
        EXPECT_FALSE(OutsideDocuments::open(c.path, home)) << c.name;

    // "link/../c" names "c" when read as written, and the hidden folder's parent when followed.
    const auto lexical = OutsideDocuments::open(outside / "link/../c", home);
    ASSERT_TRUE(lexical);
    // The zero-filled buffer is larger than the 13-byte content, so the text read into it stays
    // null-terminated for the string comparison.
    char buffer[64] = {};
    ASSERT_GT(::read(lexical->file.get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), "the lexical c");

    answer = OutsideAnswer::openACopy;
    std::vector<fs::path> given = {plain};
    for (const auto& c : refused)
        given.push_back(c.path);
    // The plain file goes in together with all seven refused paths. Only the plain one is copied,
    // and the refusal of the others is reported in lastError while the copy still succeeds.
    const auto copies = resolve(given);
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 1u);
    EXPECT_EQ(readText(copies->front()), "plain");
    EXPECT_EQ(model->lastError.get(),
              "Some items can’t be copied into the virtual Mac (folders, hidden files or files from your Library).");
}

TEST_F(OutsideDocumentsTest, ALibraryDocumentCannotBeSharedNorCopied)
{
    const fs::path mail = document(home / "Library/Mail/inbox");
    answer = OutsideAnswer::openACopy;
    // When the only document is a Library file, the copy answer yields an empty list rather than
    // nullopt, and the question offers no sharing.
    EXPECT_EQ(resolve({mail}), std::vector<fs::path>{});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_FALSE(questions[0].canShare);
    EXPECT_EQ(questions[0].informativeText,
              "This folder can’t be shared with the virtual Mac. You can open a copy instead: your changes then stay in "
              "the copy, in Ambrel’s “Copies” folder.");
    EXPECT_EQ(model->log->back(),
              "Some items can’t be copied into the virtual Mac (folders, hidden files or files from your Library).");
    EXPECT_FALSE(fs::exists(share / "Copies")) << "nothing is created";
}

// Sparse: the sizes cost no disk space.
TEST(OutsideDocumentsSizeTest, FourGiBPassesAndOneByteMoreDoesNot)
{
    TempFolder temp;
    // The limit itself decides: exactly maximumSize opens, and one byte more is refused. The home
    // folder passed in is never created by this test.
    for (const auto& [size, passes] : {std::pair{OutsideDocuments::maximumSize, true},
                                       std::pair{OutsideDocuments::maximumSize + 1, false}}) {
        const fs::path file = temp / ("sparse-" + std::to_string(size));
        writeText(file, "");
        fs::resize_file(file, size);
        EXPECT_EQ(OutsideDocuments::open(file, temp / "home").has_value(), passes) << size;
    }
}

TEST(OutsideDocumentsNameTest, TakenNamesGetANumberBeforeTheirExtension)
{
    std::set<std::string> used;
    const std::pair<const char*, const char*> cases[] = {
        {"Report.pdf", "Report.pdf"}, {"Report.pdf", "Report 2.pdf"}, {"Report.pdf", "Report 3.pdf"},
        {"Notes", "Notes"},           {"Notes", "Notes 2."},          {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar 2.gz"},
    };
    // uniqueName records each name it hands out in used, so a repeated name gets the next number.
    // The number goes before the last extension only, as in "archive.tar 2.gz", and a name with no
    // extension gains a trailing dot, as in "Notes 2.".
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(OutsideDocuments::uniqueName(name, used), expected);
}

} // namespace
} // namespace amb::test
