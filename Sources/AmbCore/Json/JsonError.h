#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// A failure of JSON coding. Decoding kinds carry the coding path of the value that failed
// (e.g. "message.quitApp.pid"); `text` is the reason, e.g. "Invalid number of keys found, expected one.".
class JsonError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted, invalidValue };

    JsonError(Kind kind, std::string codingPath, std::string text)
        : kind_(kind), codingPath_(std::move(codingPath)), text_(std::move(text))
    {
        setText(describe());
    }

    Kind kind() const { return kind_; }
    const std::string& codingPath() const { return codingPath_; }
    const std::string& text() const { return text_; }


private:
    // The reason, followed by " (at <path>)" when the path is not empty.
    std::string describe() const;
    Kind kind_;
    std::string codingPath_;
    std::string text_;
};

} // namespace amb
