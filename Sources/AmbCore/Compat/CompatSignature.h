#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace amb {

// The check behind a database copy: an Ed25519 signature, sent as base64 text, over the document's exact
// bytes, verified with the maker's public key (32 raw bytes, base64). A missing or malformed signature or
// key never verifies. Stateless; any thread.
namespace CompatSignature {

// The maker's key; a public key, so no secret. Settings may name another.
inline constexpr std::string_view builtInPublicKey = "ywzwJotaWKD3ENy3i3NiMiF40M35JNxPuk9TYsrU6LM=";

bool verify(std::span<const std::uint8_t> bytes, const std::optional<std::string>& signature,
            std::string_view publicKeyBase64 = builtInPublicKey);

} // namespace CompatSignature
} // namespace amb
