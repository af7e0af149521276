#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// The stacking layer of a guest window, from its window-manager type and state. Layers compare as the
// window lists of the guest's original platform did: ordinary windows 0, floating panels 3, notices 25,
// menus 101.
struct WindowLayer {
    static constexpr std::int64_t ordinary = 0;
    static constexpr std::int64_t floating = 3;
    static constexpr std::int64_t notice = 25;
    static constexpr std::int64_t menu = 101;

    // `types` are the atom names of _NET_WM_WINDOW_TYPE, most preferred first; the first known one counts and
    // a window without a known type is ordinary. `states` are the atom names of _NET_WM_STATE, where "above"
    // lifts an ordinary window to floating. Desktop and dock windows have no layer: they are never listed.
    static std::optional<std::int64_t> of(const std::vector<std::string>& types, const std::vector<std::string>& states);
};

} // namespace amb
