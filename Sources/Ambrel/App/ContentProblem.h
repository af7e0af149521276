#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// Why a content file or its manifest was not trusted.
class ContentProblem : public Error {
public:
    enum class Kind { mismatch, malformed, badSignature, wrongKind, notYetValid, badURL, checksum, size };

    static ContentProblem mismatch(std::string detail);
    static ContentProblem malformed();
    static ContentProblem badSignature();
    static ContentProblem wrongKind();
    static ContentProblem notYetValid();
    static ContentProblem badURL();
    static ContentProblem checksum();
    static ContentProblem size();

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    ContentProblem(Kind kind, std::string detail);
    Kind kind_;
    std::string detail_;
};

// The content service could not be asked, or has nothing to offer (code "not_available").
class ContentServiceError : public Error {
public:
    static constexpr std::string_view notAvailable = "not_available";

    ContentServiceError(std::string code, std::string reason);
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

} // namespace amb
