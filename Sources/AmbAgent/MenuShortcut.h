#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace amb {

// A menu item's shortcut: its key and the modifier mask the host's menus take (4 control, 2 option, 1 shift;
// 8 set means no command).
struct MenuShortcut {
    static constexpr int control = 4;
    static constexpr int option = 2;
    static constexpr int shift = 1;
    static constexpr int noCommand = 8;

    std::string key;
    int modifiers = noCommand;

    bool operator==(const MenuShortcut&) const = default;

    // From a toolkit's key binding, key for key: Ctrl is control, Alt option, Shift shift, Super (or Meta)
    // command. Reads the Qt form ("Ctrl+Shift+Z", "Ctrl++") and the GTK form
    // ("mnemonic;path;<Primary><Shift>z"). Nothing when the binding holds no shortcut: Qt gives an item's
    // mnemonic ("Alt+E" for "&Export") when it has no shortcut, so Alt with a single letter of `title` is read
    // as one; a GTK binding may have an empty accelerator. GTK's key names read as Qt writes the same key: the
    // character a key types, upper-cased ("udiaeresis" is "Ü"), or Qt's name of a key that types none
    // ("Page_Down" is "PgDown").
    static std::optional<MenuShortcut> parse(std::string_view binding, std::string_view title);

    // The shortcut as the menu shows it: the glyphs of control, option, shift and command, in that order,
    // then the key.
    static std::string text(std::string_view key, int modifiers);
};

} // namespace amb
