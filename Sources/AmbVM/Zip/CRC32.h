#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace amb::CRC32 {

// The CRC-32 of zip, gzip and PNG (reflected 0xEDB88320, init and final xor 0xFFFFFFFF).
std::uint32_t checksum(std::span<const std::uint8_t> bytes);

// Entry j is j run through eight reflected shift-and-xor steps; built once.
const std::array<std::uint32_t, 256>& table();

} // namespace amb::CRC32
