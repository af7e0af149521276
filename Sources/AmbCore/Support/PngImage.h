#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace amb::PngImage {

// A PNG file (8-bit RGB) of 32-bit B, G, R, X pixels; the fourth byte is left out. Throws std::runtime_error when
// the size is empty or too large to compress.
std::string encode(const std::uint8_t* pixels, int width, int height, int bytesPerRow);
// Encodes and writes the file atomically (0644); failures of the file system are thrown unchanged.
void write(const std::filesystem::path& path, const std::uint8_t* pixels, int width, int height, int bytesPerRow);

} // namespace amb::PngImage
