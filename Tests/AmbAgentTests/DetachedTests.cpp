/*
 * Tests startDetached's logging. A task that ends with an exception must produce one error line
 * holding the label. This covers a std::exception thrown on a worker and a non-std::exception
 * thrown before the first suspension. A task that succeeds must log nothing. LogLines captures the
 * lines, and the test drains it while spinning the event loop.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "Support/LogLines.h"

#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace amb {
namespace {

QCoro::Task<int> failOnWorker()
{
    auto fail = []() -> int { throw std::runtime_error("disk gone"); };
    co_return co_await background(fail);
}

// Fails before its first wait, with something that is no std::exception.
QCoro::Task<void> throwAtOnce()
{
    throw 42;
    co_return;
}

QCoro::Task<int> answerOnWorker(std::shared_ptr<bool> done)
{
    auto answer = [] { return 7; };
    const int value = co_await background(answer);
    *done = true;
    co_return value;
}

TEST(DetachedTest, AnExceptionEscapingADetachedTaskIsLogged)
{
    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<bool>)> start;
        // Empty: nothing is logged.
        std::string line;
    };
    // Expected lines are matched as substrings; the non-std::exception case has no message text,
    // so only the label and "failed" are looked for.
    const Case cases[] = {
        {"stop the guest", [](auto) { startDetached(failOnWorker(), "stop the guest"); },
         "stop the guest failed: disk gone"},
        {"reconnect", [](auto) { startDetached(throwAtOnce(), "reconnect"); }, "reconnect failed"},
        {"show a window", [](auto done) { startDetached(answerOnWorker(done), "show a window"); }, ""},
    };
    test::LogLines lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the succeeding case's task sets done; the failing cases ignore it and are judged by
        // their log line.
        auto done = std::make_shared<bool>(false);
        c.start(done);
        if (c.line.empty()) {
            ASSERT_TRUE(test::spinUntil([&] { return *done; }));
            // The watcher resumes with the task, so anything it logs is out by now.
            EXPECT_TRUE(lines.take().empty());
            continue;
        }
        std::vector<std::string> seen;
        // Lines are gathered across spins because the line may appear only after several loop
        // turns; exactly one is then required.
        ASSERT_TRUE(test::spinUntil([&] {
            for (auto& line : lines.take())
                seen.push_back(std::move(line));
            return !seen.empty();
        }));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen.front().find(c.line), std::string::npos) << seen.front();
        EXPECT_NE(seen.front().find("error"), std::string::npos) << seen.front();
    }
}

} // namespace
} // namespace amb
