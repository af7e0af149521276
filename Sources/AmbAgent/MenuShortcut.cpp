/*
 * Reads a toolkit key binding into a key and a modifier mask. A binding with two or more
 * semicolons is read as GTK, any other as Qt. Each reader strips the modifier prefixes it knows,
 * then keeps the remainder as the key. Modifiers start as noCommand. A command modifier (bit 0 in
 * the tables) clears that flag, while the others OR in their bit. text renders a mask back as
 * glyphs.
 */
#include "AmbAgent/MenuShortcut.h"

#include "AmbCore/Support/Ascii.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace amb {
namespace {

// Qt's Meta maps to command.
constexpr std::array<std::pair<std::string_view, int>, 4> qtModifiers {{
    {"Ctrl+", MenuShortcut::control},
    {"Alt+", MenuShortcut::option},
    {"Shift+", MenuShortcut::shift},
    {"Meta+", 0},
}};

// Matched after lower-casing, so "<Primary>" matches; <primary> counts as control, not command.
constexpr std::array<std::pair<std::string_view, int>, 9> gtkModifiers {{
    {"<primary>", MenuShortcut::control},
    {"<control>", MenuShortcut::control},
    {"<ctrl>", MenuShortcut::control},
    {"<ctl>", MenuShortcut::control},
    {"<alt>", MenuShortcut::option},
    {"<mod1>", MenuShortcut::option},
    {"<shift>", MenuShortcut::shift},
    {"<super>", 0},
    {"<meta>", 0},
}};

// GTK names punctuation keys by word; the menu shows the character.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> gtkKeyNames {{
    {"plus", "+"}, {"minus", "-"}, {"equal", "="}, {"comma", ","}, {"period", "."}, {"slash", "/"},
    {"backslash", "\\"}, {"semicolon", ";"}, {"apostrophe", "'"}, {"bracketleft", "["}, {"bracketright", "]"},
    {"question", "?"},
}};

// The tables use 0 to mean command, the one modifier that clears a flag rather than setting one.
bool isCommand(int bit) { return bit == 0; }

bool titleHasLetter(std::string_view title, char letter)
{
    const char lower = asciiLower(letter);
    return std::any_of(title.begin(), title.end(), [&](char c) { return asciiLower(c) == lower; });
}

std::optional<MenuShortcut> parseQt(std::string_view binding, std::string_view title)
{
    // Of a sequence of chords ("Ctrl+K, Ctrl+C") the menu shows the first.
    if (const auto comma = binding.find(", "); comma != std::string_view::npos && comma > 0)
        binding = binding.substr(0, comma);
    int modifiers = MenuShortcut::noCommand;
    bool stripped = true;
    // The loop repeats until a pass strips nothing, so modifiers in any order are all stripped:
    // "Shift+Ctrl+Z" loses Shift+ in the first pass, Ctrl+ in the second, and leaves "Z" with mask
    // 13.
    while (stripped) {
        stripped = false;
        for (const auto& [prefix, bit] : qtModifiers) {
            // The strict size test keeps a key that is itself a prefix's last character: "Ctrl++"
            // strips "Ctrl+" and leaves "+".
            if (binding.size() > prefix.size() && binding.substr(0, prefix.size()) == prefix) {
                modifiers = isCommand(bit) ? (modifiers & ~MenuShortcut::noCommand) : (modifiers | bit);
                binding.remove_prefix(prefix.size());
                stripped = true;
            }
        }
    }
    if (binding.empty())
        return std::nullopt;
    // Alt alone with a single letter found in the title is a mnemonic: "Alt+E" for "Export" gives
    // nothing, while "Alt+X" for "Open" gives X with mask 10.
    const bool onlyAlt = modifiers == (MenuShortcut::option | MenuShortcut::noCommand);
    if (onlyAlt && binding.size() == 1 && std::isalpha(static_cast<unsigned char>(binding[0])) &&
        titleHasLetter(title, binding[0]))
        return std::nullopt;
    return MenuShortcut {std::string(binding), modifiers};
}

std::optional<MenuShortcut> parseGtk(std::string_view binding)
{
    const auto first = binding.find(';');
    const auto second = binding.find(';', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // The accelerator is the text after the second semicolon; an empty one yields nothing at the
    // check below.
    std::string_view accelerator = binding.substr(second + 1);
    int modifiers = MenuShortcut::noCommand;
    while (!accelerator.empty() && accelerator.front() == '<') {
        const auto close = accelerator.find('>');
        if (close == std::string_view::npos)
            return std::nullopt;
        // Unknown tags such as "<hyper>" are still stripped, but add no modifier.
        const std::string name = asciiLowercased(accelerator.substr(0, close + 1));
        const auto known = std::find_if(gtkModifiers.begin(), gtkModifiers.end(),
                                        [&](const auto& entry) { return entry.first == name; });
        if (known != gtkModifiers.end())
            modifiers = isCommand(known->second) ? (modifiers & ~MenuShortcut::noCommand) : (modifiers | known->second);
        accelerator.remove_prefix(close + 1);
    }
    if (accelerator.empty())
        return std::nullopt;
    std::string key(accelerator);
    // Single characters are upper-cased, so "<Primary><Shift>z" gives "Z" with mask 13; a longer
    // name is kept as written unless the table maps it, as "plus" becomes "+".
    if (key.size() == 1)
        key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
    else if (const auto named = std::find_if(gtkKeyNames.begin(), gtkKeyNames.end(),
                                             [&](const auto& entry) { return entry.first == key; });
             named != gtkKeyNames.end())
        key = named->second;
    return MenuShortcut {key, modifiers};
}

} // namespace

std::optional<MenuShortcut> MenuShortcut::parse(std::string_view binding, std::string_view title)
{
    // A Qt binding like "Ctrl+;" has one semicolon and stays with the Qt reader.
    if (std::count(binding.begin(), binding.end(), ';') >= 2)
        return parseGtk(binding);
    return parseQt(binding, title);
}

// Mask 13 with key "Z" gives the control and shift glyphs then "Z", without the command glyph;
// mask 0 gives only the command glyph.
std::string MenuShortcut::text(std::string_view key, int modifiers)
{
    std::string out;
    if (modifiers & control)
        out += "\u2303";
    if (modifiers & option)
        out += "\u2325";
    if (modifiers & shift)
        out += "\u21E7";
    if (!(modifiers & noCommand))
        out += "\u2318";
    out += key;
    return out;
}

} // namespace amb
