#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amb::test {

// One JSON text that must fail to decode, with the error it must give; `text` is checked when set.
struct JsonErrorCase {
    std::string json;
    JsonError::Kind kind;
    std::string path;
    const char* text = nullptr;
};

template <class T>
void expectDecodeErrors(const std::vector<JsonErrorCase>& cases)
{
    for (const auto& c : cases) {
        try {
            decodeJsonText<T>(c.json);
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            EXPECT_EQ(error.codingPath(), c.path) << c.json;
            if (c.text) {
                EXPECT_EQ(error.text(), c.text) << c.json;
            }
        }
    }
}

} // namespace amb::test
