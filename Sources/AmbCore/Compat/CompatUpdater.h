#pragma once

#include "AmbCore/Compat/CompatDatabase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace amb {

// The rules for a database copy from the maker's server: where it lives, how large it may be, when it is
// accepted and which of two copies is used. Fetching and caching belong to the caller.
namespace CompatUpdater {

inline constexpr std::int64_t maxBytes = 5'242'880;

// The maker's document "/compat/v1.json" over https.
const std::optional<std::string>& remoteURL();

// True only when the signature proves the maker published exactly these bytes.
using Verify = std::function<bool(std::span<const std::uint8_t> bytes, const std::optional<std::string>& signature)>;

// Transport, size, signature, then format. Throws CompatError (notHTTPS, tooLarge, badSignature,
// unsupportedSchema) or JsonError. `verify` is called at most once, before this returns.
CompatDatabase validate(std::span<const std::uint8_t> bytes, const std::string& from,
                        const std::optional<std::string>& signature, const Verify& verify);

// The candidate only when its `updated` stamp sorts after the current copy's (as text).
CompatDatabase newer(const std::optional<CompatDatabase>& candidate, const CompatDatabase& than);

} // namespace CompatUpdater
} // namespace amb
