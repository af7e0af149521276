/*
 * Tests for AgentService::provisionReport, which reads a provisioning JSON file into a report. The
 * report is refused if the file is over 16383 bytes, missing, not JSON, or lacks a required key of
 * the right type. When its second argument is true, the live settings object overrides the
 * recorded auto-login user and FileVault state.
 */
#include "FakeWorkers.h"

#include "AmbAgent/AgentService.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace amb {
namespace {

const std::string fullReport = R"({"schema":1,"installedAt":"2026-01-02T03:04:05Z","toolsVersion":"1.2","rosetta":true,)"
                               R"("autoUpdatesOff":true,"sleepOff":false,"fileVault":true,"autoLoginUser":"ada","consoleUser":"ada"})";

class ProvisionReportTest : public ::testing::Test {
protected:
    // Writes `text` to the same file in the private folder each time and returns its path, so each
    // call replaces the previous report.
    std::string write(const std::string& text)
    {
        const auto path = (folder / "provision-status.json").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    test::PrivateFolder folder;
    test::FakeLiveSettings live;
};

TEST_F(ProvisionReportTest, ReadsAtMost16383Bytes)
{
    // Padding with white space keeps the JSON valid at any size.
    const std::string atLimit = fullReport + std::string(16383 - fullReport.size(), ' ');
    const auto report = AgentService::provisionReport(write(atLimit), false, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->toolsVersion, "1.2");
    EXPECT_EQ(report->autoLoginUser, "ada");
    EXPECT_FALSE(AgentService::provisionReport(write(atLimit + " "), false, nullptr));
    EXPECT_FALSE(AgentService::provisionReport(write(atLimit + std::string(1 << 20, ' ')), false, nullptr));
    EXPECT_FALSE(AgentService::provisionReport((folder / "missing.json").string(), false, nullptr));
}

TEST_F(ProvisionReportTest, AMissingRequiredKeyRejectsTheWholeReport)
{
    // The first text lacks fileVault, the second gives schema as a string, then text that is not
    // JSON and an empty file; all are refused.
    for (const char* text : {R"({"schema":1,"rosetta":true,"autoUpdatesOff":true,"sleepOff":false})",
                             R"({"schema":"1","rosetta":true,"autoUpdatesOff":true,"sleepOff":false,"fileVault":true})",
                             "not json", ""})
        EXPECT_FALSE(AgentService::provisionReport(write(text), false, nullptr)) << text;
    const auto minimal = AgentService::provisionReport(
        write(R"({"schema":1,"rosetta":true,"autoUpdatesOff":true,"sleepOff":false,"fileVault":true})"), false, nullptr);
    ASSERT_TRUE(minimal);
    // installedAt is optional, and the minimal report is accepted without it.
    EXPECT_FALSE(minimal->installedAt);
}

TEST_F(ProvisionReportTest, LiveSettingsReplaceTheRecordedOnes)
{
    struct Case {
        std::optional<std::string> liveUser;
        std::optional<bool> liveFileVault;
        std::optional<std::string> user;
        bool fileVault;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true}, // no live user clears the recorded one
        {"grace", true, "grace", true},
        {"grace", false, "grace", false},
    };
    const auto path = write(fullReport);
    for (const auto& c : cases) {
        live.user = c.liveUser;
        live.fileVault = c.liveFileVault;
        const auto report = AgentService::provisionReport(path, true, &live);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->autoLoginUser, c.user);
        EXPECT_EQ(report->fileVault, c.fileVault);
        EXPECT_EQ(report->consoleUser, "ada");
    }
    // This platform's settings answer nothing: the recorded user goes, the recorded encryption state stays.
    const auto report = AgentService::provisionReport(write(fullReport), true, GuestLiveSettings::makeDefault().get());
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->autoLoginUser);
    EXPECT_TRUE(report->fileVault);
}

} // namespace
} // namespace amb
