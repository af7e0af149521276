/*
 * Checks the JSON form of the guest setup record, the provision report and the setup step enum.
 * Each value is encoded through writeJson and JsonText::write and decoded with decodeJsonText. The
 * tests fix which keys are written and show that an absent optional leaves no key. Dates travel as
 * whole-second UTC text, and a bad value or shape throws JsonError for the whole record instead of
 * dropping one field.
 */
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Model/GuestSetupRecord.h"
#include "AmbCore/Model/GuestSetupStep.h"
#include "AmbCore/Model/ProvisionReport.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using namespace std::chrono;

// Encodes to compact text so expected strings can be compared exactly; keys come out sorted, which
// is why agentFirstHelloAt precedes firstBootAt below.
template <class T>
std::string encode(const T& value)
{
    return JsonText::write(writeJson(value));
}

TEST(GuestSetupRecord, EmptyRecordIsEmptyObject)
{
    EXPECT_EQ(encode(GuestSetupRecord{}), "{}");
    EXPECT_EQ(decodeJsonText<GuestSetupRecord>("{}"), GuestSetupRecord{});
    // A null value counts as an absent key and unknown keys are ignored, so this still decodes to
    // the empty record.
    EXPECT_EQ(decodeJsonText<GuestSetupRecord>(R"({"completedAt":null,"other":1})"), GuestSetupRecord{});
}

TEST(GuestSetupRecord, DatesRoundTripInWholeSeconds)
{
    const Timestamp boot = sys_days{2026y / January / 2} + 3h + 4min + 5s;
    // The first and third fields are firstBootAt and agentFirstHelloAt, as the expected keys show;
    // boot + 90s gives 03:05:35.
    GuestSetupRecord record{boot, std::nullopt, boot + 90s, std::nullopt};
    EXPECT_EQ(encode(record), R"({"agentFirstHelloAt":"2026-01-02T03:05:35Z","firstBootAt":"2026-01-02T03:04:05Z"})");
    EXPECT_EQ(decodeJsonText<GuestSetupRecord>(encode(record)), record);

    GuestSetupRecord fractional = record;
    fractional.completedAt = boot + 250ms;
    auto back = decodeJsonText<GuestSetupRecord>(encode(fractional));
    // The 250 ms part is dropped when writing, so 03:04:05.250 comes back as exactly boot.
    EXPECT_EQ(back.completedAt, boot);
}

TEST(GuestSetupRecord, BadDateOrShapeFailsWholeRecord)
{
    // A date without a time, an epoch number, a fractional-second date, an array and a bare string
    // must each make decoding throw.
    for (const char* text : {R"({"firstBootAt":"2026-01-02"})", R"({"firstBootAt":1767322800})",
                             R"({"completedAt":"2026-01-02T03:04:05.5Z"})", "[]", "\"x\""})
        EXPECT_THROW(decodeJsonText<GuestSetupRecord>(text), JsonError) << text;
}

TEST(ProvisionReport, RequiredAndOptionalKeys)
{
    const char* full = R"({"schema":1,"installedAt":"today","toolsVersion":"1.2","rosetta":true,"autoUpdatesOff":true,)"
                       R"("sleepOff":false,"fileVault":false,"autoLoginUser":"amb","consoleUser":"amb","x":[]})";
    const ProvisionReport report = decodeJsonText<ProvisionReport>(full);
    // The unknown key x is skipped; positional fields run schema, installedAt, toolsVersion, the
    // four flags, then autoLoginUser and consoleUser.
    EXPECT_EQ(report, (ProvisionReport{1, "today", "1.2", true, true, false, false, "amb", "amb"}));
    EXPECT_TRUE(report.autoLoginOn());

    const ProvisionReport minimal{7, {}, {}, false, true, true, true, {}, {}};
    // Only the five required keys are written when all four string fields are empty optionals.
    EXPECT_EQ(encode(minimal), R"({"autoUpdatesOff":true,"fileVault":true,"rosetta":false,"schema":7,"sleepOff":true})");
    EXPECT_EQ(decodeJsonText<ProvisionReport>(
                  R"({"schema":7,"rosetta":false,"autoUpdatesOff":true,"sleepOff":true,"fileVault":true,"consoleUser":null})"),
              minimal);
    EXPECT_FALSE(minimal.autoLoginOn());
    ProvisionReport emptyLogin = minimal;
    emptyLogin.autoLoginUser = "";
    // An auto-login user that is present but empty still counts as off.
    EXPECT_FALSE(emptyLogin.autoLoginOn());
    ProvisionReport otherConsole = minimal;
    otherConsole.consoleUser = "root";
    EXPECT_NE(otherConsole, minimal);
    EXPECT_EQ(std::string(ProvisionReport::path), "/Library/Application Support/Ambrel/provision-status.json");
}

TEST(ProvisionReport, RefusesMissingRequiredOrWrongTypes)
{
    // A missing sleepOff, a quoted or fractional schema, a numeric flag and a wrong-typed optional
    // field each fail.
    for (const char* text : {
             R"({"schema":1,"rosetta":true,"autoUpdatesOff":true,"fileVault":false})",
             R"({"schema":"1","rosetta":true,"autoUpdatesOff":true,"sleepOff":true,"fileVault":false})",
             R"({"schema":1.5,"rosetta":true,"autoUpdatesOff":true,"sleepOff":true,"fileVault":false})",
             R"({"schema":1,"rosetta":1,"autoUpdatesOff":true,"sleepOff":true,"fileVault":false})",
             R"({"schema":1,"rosetta":true,"autoUpdatesOff":true,"sleepOff":true,"fileVault":false,"toolsVersion":2})",
         })
        EXPECT_THROW(decodeJsonText<ProvisionReport>(text), JsonError) << text;
}

TEST(GuestSetupStep, RawValuesAreExact)
{
    const char* raws[] = {"download", "install", "firstStart", "permissions", "done"};
    for (size_t i = 0; i < GuestSetupSteps::all.size(); ++i) {
        EXPECT_EQ(GuestSetupSteps::rawValue(GuestSetupSteps::all[i]), raws[i]);
        EXPECT_EQ(decodeJsonText<GuestSetupStep>(encode(GuestSetupSteps::all[i])), GuestSetupSteps::all[i]);
    }
    // fromRaw matches case-sensitively, so neither a capitalised nor a lowercased variant is
    // accepted.
    EXPECT_EQ(GuestSetupSteps::fromRaw("Done"), std::nullopt);
    EXPECT_EQ(GuestSetupSteps::fromRaw("firststart"), std::nullopt);
    EXPECT_THROW(decodeJsonText<GuestSetupStep>("\"Done\""), JsonError);
}

} // namespace
} // namespace amb
