#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace amb::test {

// The error of type E that `call` throws, or nothing (and a test failure) when it throws none.
template <class E, class Call>
std::optional<E> thrown(Call&& call)
{
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
}

} // namespace amb::test
