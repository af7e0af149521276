/*
 * Tests the settings helpers: SettingsPresenter's ranges derived from the host, stepper button
 * states and value texts; SettingsAutosave's rule of one save per real change of the settings
 * record; and LanguagePreference reading and writing the language list in a DefaultsStore. Each
 * case feeds plain values and compares the results.
 */
#include "Ambrel/App/LanguagePreference.h"
#include "Ambrel/UI/Settings/SettingsAutosave.h"
#include "Ambrel/UI/Settings/SettingsPresenter.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

using SettingsPresenter::Range;
using SettingsPresenter::Stepper;

HostCapabilities hostWith(std::int64_t cores, std::uint64_t gibibytes)
{
    HostCapabilities host;
    host.cpuCount = cores;
    // Shifting by 30 multiplies by 2^30, turning GiB into bytes.
    host.memoryBytes = gibibytes << 30;
    return host;
}

TEST(SettingsPresenterTest, RangesFollowTheHost)
{
    // From the rows: cores run from 2 up to the host's count but never below 2; memory runs from 4
    // GB up to host GiB minus 4 but never below 4, so 9 → 5, 16 → 12 and 64 → 60, while 8 and 4
    // both give {4, 4}.
    const struct {
        std::int64_t cores;
        std::uint64_t gibibytes;
        Range cpu;
        Range memory;
    } cases[] = {
        {2, 8, {2, 2}, {4, 4}},
        {1, 4, {2, 2}, {4, 4}},
        {10, 9, {2, 10}, {4, 5}},
        {4, 16, {2, 4}, {4, 12}},
        {12, 64, {2, 12}, {4, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cores);
        EXPECT_EQ(SettingsPresenter::cores(hostWith(c.cores, c.gibibytes)), c.cpu);
        EXPECT_EQ(SettingsPresenter::memory(hostWith(c.cores, c.gibibytes)), c.memory);
    }
    // 8.5 GiB counts as 8 whole GiB.
    HostCapabilities odd = hostWith(4, 8);
    // 1 << 29 bytes is half a GiB; the memory maximum still comes out 4, showing the size is
    // floored to whole GiB.
    odd.memoryBytes += std::uint64_t(1) << 29;
    EXPECT_EQ(SettingsPresenter::memory(odd), (Range {4, 4}));
}

TEST(SettingsPresenterTest, StepperButtonsStepTowardTheRange)
{
    const Range sleep = SettingsPresenter::sleepRange;
    // Per the rows, a Stepper holds down-enabled, up-enabled, the down target and the up target.
    // Targets are one step away but pulled into the range: 238 in [0, 240] with step 5 gives 233
    // and 240, and 3 gives 0 and 8. A value above the range (8 in [2, 4]) can only step down, to
    // 7, with the up target at 4; a value below it can only go up, to the range's lower end.
    const struct {
        std::int64_t value;
        Range range;
        std::int64_t step;
        Stepper expected;
    } cases[] = {
        {2, {2, 2}, 1, {false, false, 2, 2}},
        {8, {2, 4}, 1, {true, false, 7, 4}},
        {1, {2, 4}, 1, {false, true, 2, 2}},
        {0, sleep, 5, {false, true, 0, 5}},
        {240, sleep, 5, {true, false, 235, 240}},
        {238, sleep, 5, {true, true, 233, 240}},
        {3, sleep, 5, {true, true, 0, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPresenter::stepper(c.value, c.range, c.step), c.expected) << c.value;
}

TEST(SettingsPresenterTest, ValueTexts)
{
    // Zero minutes reads as "never", matching the no-sleep rule.
    EXPECT_EQ(SettingsPresenter::sleepText(0), "never");
    EXPECT_EQ(SettingsPresenter::sleepText(240), "240 min");
    EXPECT_EQ(SettingsPresenter::coresText(8), "8 cores");
    EXPECT_EQ(SettingsPresenter::memoryText(12), "12 GB");
}

TEST(SettingsAutosaveTest, SavesOncePerChangeOfTheSettingsRecord)
{
    Published<PersistedState> state;
    int saves = 0;
    SettingsAutosave autosave(state, [&] { ++saves; });
    // Setting up the autosave must not count as a change.
    EXPECT_EQ(saves, 0) << "appearing saves nothing";

    state.modify([](PersistedState& s) { s.onboardingDone = true; });
    // Changes outside settings, and a modify that changes nothing, must not save.
    state.modify([](PersistedState&) {});
    EXPECT_EQ(saves, 0) << "no settings change";

    state.modify([](PersistedState& s) { s.settings.cpuCount += 1; });
    state.modify([](PersistedState& s) { s.settings.idleSuspendMinutes = 0; });
    EXPECT_EQ(saves, 2);
    // Writing the same value again is no change, so no save.
    state.modify([](PersistedState& s) { s.settings.idleSuspendMinutes = 0; });
    EXPECT_EQ(saves, 2) << "the same value again";
}

TEST(LanguagePreferenceTest, CurrentReadsTheFirstStoredLanguage)
{
    test::TempFolder folder;
    DefaultsStore defaults(folder / "defaults.json");
    // Per the rows, only the first entry is read and only its language part before "-"; "pt-BR"
    // still yields empty, as do a missing key, an empty array, a non-array and an array holding a
    // non-string.
    const struct {
        std::optional<nlohmann::json> stored;
        std::string current;
    } cases[] = {
        {std::nullopt, ""},
        {nlohmann::json::array({"fr-CA", "en"}), "fr"},
        {nlohmann::json::array({"de-CH"}), "de"},
        {nlohmann::json::array({"pt-BR", "de"}), ""},
        {nlohmann::json::array({"it"}), "it"},
        {nlohmann::json::array(), ""},
        {nlohmann::json("de"), ""},
        {nlohmann::json::array({"de", 4}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "none");
        // Each case overwrites or removes the same key, so the cases share one store without
        // leaking into each other.
        if (c.stored)
            defaults.set(LanguagePreference::key, *c.stored);
        else
            defaults.remove(LanguagePreference::key);
        EXPECT_EQ(LanguagePreference::current(defaults), c.current);
    }

    // store writes a one-entry array; an empty language removes the key.
    LanguagePreference::store(defaults, "de");
    EXPECT_EQ(defaults.value(LanguagePreference::key), nlohmann::json::array({"de"}));
    LanguagePreference::store(defaults, "");
    EXPECT_EQ(defaults.value(LanguagePreference::key), std::nullopt);
}

} // namespace
} // namespace amb
