#pragma once

#include "AmbCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace amb {

// Why a database copy is not usable. Never shown to a user: every case means "keep the copy in use".
class CompatError : public Error {
public:
    enum class Kind { unsupportedSchema, tooLarge, notHTTPS, badSignature };

    static CompatError unsupportedSchema(std::int64_t schema) { return CompatError(Kind::unsupportedSchema, schema); }
    static CompatError tooLarge() { return CompatError(Kind::tooLarge, 0); }
    static CompatError notHTTPS() { return CompatError(Kind::notHTTPS, 0); }
    static CompatError badSignature() { return CompatError(Kind::badSignature, 0); }

    Kind kind() const { return kind_; }
    // unsupportedSchema: the schema found.
    std::int64_t schema() const { return schema_; }

    bool operator==(const CompatError& other) const { return kind_ == other.kind_ && schema_ == other.schema_; }

private:
    CompatError(Kind kind, std::int64_t schema) : kind_(kind), schema_(schema) { setText(describe()); }
    std::string describe() const;
    Kind kind_;
    std::int64_t schema_;
};

} // namespace amb
