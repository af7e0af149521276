#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// The launcher builder's own failures. The text is localized when the error is made and kept.
class ShimError : public Error {
public:
    enum class Kind { missingShimExecutable, signFailed };

    static ShimError missingShimExecutable(std::string path) { return {Kind::missingShimExecutable, std::move(path)}; }
    // `detail`: the signing tool's standard error.
    static ShimError signFailed(std::string detail) { return {Kind::signFailed, std::move(detail)}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string description() const override { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const ShimError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    ShimError(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
    std::string text_;
};

} // namespace amb
