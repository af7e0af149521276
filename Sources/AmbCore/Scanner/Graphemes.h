#pragma once

#include <string>
#include <string_view>
#include <vector>

// User-perceived characters (extended grapheme clusters) of UTF-8 text, through ICU.
namespace amb::Graphemes {

std::size_t count(std::string_view text);
// The clusters in order, each as its UTF-8 bytes.
std::vector<std::string_view> split(std::string_view text);
// The first `n` clusters (all of them when there are fewer).
std::string_view prefix(std::string_view text, std::size_t n);

} // namespace amb::Graphemes
