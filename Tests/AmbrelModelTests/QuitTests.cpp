/*
 * Tests how QuitController shuts down. With no running guest the exit callback gets the code at
 * once. Otherwise the guest is first stopped or suspended, and a stop that hangs still ends the
 * program after sixty virtual seconds. QuitFixture builds the model on ModelFixture's fakes and
 * gives the controller a callback that records the exit code instead of exiting.
 */
#include "ModelFixture.h"

#include "Ambrel/App/QuitController.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

struct QuitFixture : ModelFixture {
    std::shared_ptr<AppModel> model = make();
    std::optional<int> exitCode;

    std::shared_ptr<QuitController> controller(QuitController::Mode mode)
    {
        // Each call builds a new controller over the fixture's model. The callback only stores the
        // code, so a test can check it and also check that a second one never comes.
        return std::make_shared<QuitController>(model, mode, [this](int code) { exitCode = code; });
    }
};

TEST(QuitTest, AnIdleGuestQuitsAtOnceWithoutALogLine)
{
    QuitFixture fixture;
    await(fixture.controller(QuitController::Mode::graphical)->requestQuit(0));
    EXPECT_EQ(fixture.exitCode, 0);
    EXPECT_TRUE(fixture.model->log->empty());
    EXPECT_EQ(fixture.simulation->stops, 0);
}

TEST(QuitTest, TheGuestIsPutAwayBeforeTheProgramEnds)
{
    struct Case {
        const char* name;
        bool simulation;
        QuitController::Mode mode;
        int stops;
        int suspends;
        std::vector<std::string> log;
    };
    const std::vector<std::string> lines = {"Ambrel: quitting — stopping the guest first",
                                            "Ambrel: guest stopped; terminating"};
    // Only the graphical Simulation case stops the guest. The virtual Mac in graphical mode and
    // any guest in command-line mode are suspended, and command-line mode writes no log lines.
    const Case cases[] = {
        {"graphical, Simulation: stopped with its grace", true, QuitController::Mode::graphical, 1, 0, lines},
        {"graphical, virtual Mac: suspended", false, QuitController::Mode::graphical, 0, 1, lines},
        {"test command line: suspended for exit", true, QuitController::Mode::commandLine, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuitFixture fixture;
        auto backend = std::make_shared<FakeBackend>(c.simulation);
        fixture.simulation = backend;
        // The backend is swapped first, so make() rebuilds the model over it. This replaces the
        // model the QuitFixture initializer made.
        fixture.model = fixture.make();
        ASSERT_TRUE(await(fixture.model->session()->ensureStarted()));
        await(fixture.controller(c.mode)->requestQuit(7));
        EXPECT_EQ(fixture.exitCode, 7);
        EXPECT_EQ(backend->stops, c.stops);
        EXPECT_EQ(backend->suspends, c.suspends);
        EXPECT_EQ(fixture.model->log.get(), c.log);
        // The agent-status refresh the start began holds the model until the stopped link answers it; a test
        // that ended first would leave it suspended for good.
        EXPECT_TRUE(spinUntil([&] { return fixture.model.use_count() == 1; }));
    }
}

TEST(QuitTest, AHungStopEndsTheProgramAfterSixtySeconds)
{
    QuitFixture fixture;
    ASSERT_TRUE(await(fixture.model->session()->ensureStarted()));
    // With stops held, the stop never finishes, so only the timeout can end the program.
    fixture.simulation->holdStops = true;
    fixture.simulation->holdStarts();
    const auto quit = fixture.controller(QuitController::Mode::graphical);
    const double before = fixture.clock->elapsed();
    [[maybe_unused]] auto running = quit->requestQuit(0);
    ASSERT_TRUE(spinUntil([&] { return fixture.exitCode.has_value(); }));
    // Exactly 60 seconds pass on the virtual clock between the request and the exit.
    EXPECT_DOUBLE_EQ(fixture.clock->elapsed() - before, 60.0);
    EXPECT_EQ(fixture.model->log->size(), 1u);
    // A second request ends nothing twice.
    fixture.exitCode.reset();
    // A second request, then the stop is released. The second log line arrives, but no exit code
    // is recorded again.
    [[maybe_unused]] auto again = quit->requestQuit(3);
    fixture.simulation->release();
    ASSERT_TRUE(spinUntil([&] { return fixture.model->log->size() == 2; }));
    EXPECT_FALSE(fixture.exitCode);
    // As above: the start's agent-status refresh holds the model until the stopped link answers it.
    EXPECT_TRUE(spinUntil([&] { return fixture.model.use_count() == 1; }));
}

} // namespace
} // namespace amb::test
