#pragma once

#include <cstdint>
#include <string_view>

// Layout and identity of the test pattern, in points from the content's top-left corner (y down).
// Producers and the probe multiply by the frame's scale.
namespace amb::TestPatternSpec {

inline constexpr double contentWidth = 640;
inline constexpr double contentHeight = 400;
inline constexpr double squareX = 40;
inline constexpr double squareY = 40;
inline constexpr double squareSize = 64;
inline constexpr double barcodeX = 40;
inline constexpr double barcodeY = 140;
inline constexpr double barcodeCell = 16;
inline constexpr double barcodeHeight = 16;
inline constexpr std::int64_t barcodeBits = 16;
inline constexpr std::uint16_t f1KeyCode = 122;
inline constexpr std::string_view windowTitle = "Amb TestPattern";
inline constexpr std::string_view bundleID = "com.ambrel.testpattern";
// Mean luma (0–255) above which the probe square counts as white.
inline constexpr double whiteThreshold = 160;

} // namespace amb::TestPatternSpec
