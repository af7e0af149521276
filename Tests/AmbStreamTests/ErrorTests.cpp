/*
 * Checks that error objects of several kinds keep their message when one exception object is
 * rethrown on eight threads at once, when it is rethrown with a bare throw, and when it is copied.
 * Each case pairs an exception_ptr with the exact text that both what() and description() must
 * return.
 */
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Wire/WireError.h"
#include "AmbStream/Agent/BackendError.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/SocketError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace amb {
namespace {

// One error object reaches many threads (every waiter of a closed channel throws it): each must read the
// text it was made with, and copies carry that text too.
TEST(Errors, KeepTheirTextWhenCopiedAndRethrownOnManyThreads)
{
    struct Case {
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Case> cases {
        {std::make_exception_ptr(ControlError("timeout", "no reply to listApps within 10.0 s")),
         "timeout: no reply to listApps within 10.0 s"},
        {std::make_exception_ptr(SocketError("write", EPIPE)), "write failed: Broken pipe (32)"},
        {std::make_exception_ptr(WireError::payloadTooLarge(1, 4194305)), "payloadTooLarge(type: 1, length: 4194305)"},
        {std::make_exception_ptr(JsonError(JsonError::Kind::keyNotFound, "message.quitApp", "No value for key pid.")),
         "No value for key pid. (at message.quitApp)"},
        {std::make_exception_ptr(BackendError::failed("the disk is full")), "the disk is full"},
    };
    for (const auto& c : cases) {
        std::vector<std::thread> threads;
        std::vector<std::string> seen(8);
        for (auto& text : seen)
            threads.emplace_back([&c, &text] {
                try {
                    std::rethrow_exception(c.error);
                } catch (const Error& error) {
                    const Error* copy = &error;
                    // Both texts are joined by a bar, so a mismatch in either one shows up in a
                    // single comparison.
                    text = std::string(copy->what()) + "|" + error.description();
                }
            });
        for (auto& thread : threads)
            thread.join();
        for (const auto& text : seen)
            EXPECT_EQ(text, c.text + "|" + c.text);
        try {
            std::rethrow_exception(c.error);
        } catch (const Error& error) {
            try {
                // A bare throw must rethrow the very object caught, not a sliced copy, so its
                // address seen as std::exception is unchanged.
                throw;
            } catch (const std::exception& again) {
                EXPECT_EQ(&again, static_cast<const std::exception*>(&error)) << "rethrown as itself";
            }
        }
    }
    const ControlError original("closed", "connection closed");
    // Copy construction must carry both the formatted what() text and the info field.
    const ControlError copy = original;
    EXPECT_STREQ(copy.what(), "closed: connection closed");
    EXPECT_EQ(copy.info, original.info);
}

} // namespace
} // namespace amb
