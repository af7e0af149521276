/*
 * Loads the system C library through the dynamic-library wrapper and calls strlen through a typed
 * lookup. A missing library or a missing symbol must throw runtime_error whose message contains
 * the requested name.
 */
#include "AmbCore/Support/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace amb::test {
namespace {

TEST(SharedLibraryTest, FindsAFunctionOfALoadedLibrary)
{
    const SharedLibrary libc("libc.so.6");
    const auto length = libc.function<decltype(std::strlen)>("strlen");
    EXPECT_EQ(length("seven c"), 7u);
}

TEST(SharedLibraryTest, AMissingLibraryOrSymbolThrowsTheLoadersReason)
{
    try {
        // A discarded temporary: only whether the constructor throws matters.
        SharedLibrary("libambrel-none.so.1");
        ADD_FAILURE() << "a missing library loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libambrel-none.so.1"), std::string::npos) << error.what();
    }
    const SharedLibrary libc("libc.so.6");
    try {
        libc.function<void()>("ambrel_no_such_function");
        ADD_FAILURE() << "a missing symbol was found";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("ambrel_no_such_function"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace amb::test
