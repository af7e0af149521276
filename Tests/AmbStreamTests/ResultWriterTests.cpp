/*
 * Checks that ResultWriter creates missing folders, names each file from its prefix plus a suffix,
 * writes CSV as a header line followed by rows that each end in a newline, and writes text exactly
 * as given. A second write to the same name replaces the file, and file-system errors surface as
 * exceptions.
 */
#include "AmbStream/Measure/ResultWriter.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Reads in binary mode so that line endings and non-ASCII bytes come back exactly as they were
// written.
std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ResultWriter, WritesCsvAndTextFilesNamedFromThePrefix)
{
    amb::test::TempFolder temp;
    const amb::ResultWriter writer{temp / "results" / "nested", "run1"};
    const auto csv = writer.write("fps", "frame,ms", {"1,16.6", "2,16.7"});
    EXPECT_EQ(csv, temp / "results" / "nested" / "run1-fps.csv");
    EXPECT_EQ(read(csv), "frame,ms\n1,16.6\n2,16.7\n");
    // A second write replaces the first.
    EXPECT_EQ(read(writer.write("fps", "only", {})), "only\n");

    // The non-ASCII bytes and the missing final newline show that writeText neither adds nor
    // changes anything.
    const std::string summary = "# Summary\n\n\xC3\xA9 no final newline";
    const auto text = writer.writeText("summary.md", summary);
    EXPECT_EQ(text.filename(), "run1-summary.md");
    EXPECT_EQ(read(text), summary);
}

TEST(ResultWriter, FileSystemFailuresReachTheCaller)
{
    amb::test::TempFolder temp;
    // A regular file stands where a folder is needed, so creating any folder below it has to fail.
    std::ofstream(temp / "file") << "x";
    const amb::ResultWriter writer{temp / "file" / "below", "run"};
    EXPECT_ANY_THROW(writer.write("fps", "h", {}));
    EXPECT_ANY_THROW(writer.writeText("summary.md", "t"));
}
