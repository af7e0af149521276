/*
 * Supplies the scanner's user-facing text in English or in one of four built-in languages.
 * preferredLanguages turns the locale variables into an ordered list. The one-argument S computes
 * that list on its first call and keeps it. S looks up each English text in a constant table keyed
 * by the English string itself. fill then puts values into the chosen text's placeholders, so
 * every translation must keep the same placeholders in the same order as its English key.
 */
#include "ScanStrings.h"

#include "AmbCore/Compat/MakerSite.h"

#include <array>
#include <cstdlib>
#include <map>

namespace amb::scan {
namespace {

// This is a macro rather than a constant so that literal concatenation can append it to each
// closing text at compile time. The static_assert below ties it to MakerSite::webAddress.
#define AMB_SITE "https://ambrel.app"

// The table below needs constexpr keys, but Text::usage and Text::closing are declared extern in
// the header. The English usage and closing texts therefore live here, and those two names only
// refer to them.
constexpr std::string_view usageEn =
    "ambrel-scan — finds Intel-only apps (they stop working when Apple removes Rosetta 2 in macOS 28).\n"
    "  --json            machine-readable report (English)\n"
    "  --all             list every app, not only Intel-only and 32-bit ones\n"
    "  --include-apple   don’t skip Apple’s own apps\n"
    "  --path <folder>   also scan <folder> (repeatable)\n"
    "  --only-roots      scan only the --path folders";

constexpr std::string_view closingEn = "Intel-only apps stop working in macOS 28. Ambrel keeps them running: " AMB_SITE;

// text[i] is the translation for codes[i].
struct Translation {
    std::string_view english;
    std::array<std::string_view, 4> text; // de, fr, es, it
};

// This order must match the order of every Translation's text array.
constexpr std::array<std::string_view, 4> codes = {"de", "fr", "es", "it"};

// Entries are matched by string content, not by address, through a linear search. An English text
// with no entry is shown in English.
constexpr Translation table[] = {
    {Text::app, {"App", "App", "App", "App"}},
    {Text::version, {"Version", "Version", "Versión", "Versione"}},
    {Text::architectures, {"Architekturen", "Architectures", "Arquitecturas", "Architetture"}},
    {Text::status, {"Status", "État", "Estado", "Stato"}},
    {Text::intelOnly, {"Nur Intel", "Uniquement Intel", "Solo Intel", "Solo Intel"}},
    {Text::universal, {"Universal", "Universelle", "Universal", "Universale"}},
    {Text::appleSilicon, {"Apple Silicon", "Apple silicon", "Apple silicon", "Apple silicon"}},
    {Text::bits32, {"32-Bit", "32 bits", "32 bits", "32 bit"}},
    {Text::unknown, {"Unbekannt", "Inconnue", "Desconocida", "Sconosciuta"}},
    {Text::pathNeedsFolder,
     {"--path benötigt einen Ordner", "--path nécessite un dossier", "--path necesita una carpeta",
      "--path richiede una cartella"}},
    {Text::unknownArgument,
     {"unbekanntes Argument %@", "argument inconnu\u202F: %@", "argumento desconocido %@", "argomento sconosciuto %@"}},
    {Text::summary,
     {"%d Apps in %@ s geprüft · nur Intel %d · Universal %d · Apple Silicon %d · 32-Bit %d · unbekannt %d",
      "%d apps analysées en %@\u00A0s · uniquement Intel %d · universelles %d · Apple silicon %d · 32 bits %d · inconnues %d",
      "%d apps analizadas en %@ s · solo Intel %d · Universal %d · Apple silicon %d · 32 bits %d · desconocidas %d",
      "%d app analizzate in %@ s · solo Intel %d · universali %d · Apple silicon %d · 32 bit %d · sconosciute %d"}},
    {usageEn,
     {"ambrel-scan – findet Intel-Apps (nur für Intel); sie funktionieren nicht mehr, wenn Apple Rosetta 2 mit macOS 28 entfernt.\n"
      "  --json            maschinenlesbarer Bericht (auf Englisch)\n"
      "  --all             alle Apps auflisten, nicht nur Intel- und 32-Bit-Apps\n"
      "  --include-apple   Apples eigene Apps nicht überspringen\n"
      "  --path <Ordner>   zusätzlich <Ordner> durchsuchen (mehrfach möglich)\n"
      "  --only-roots      nur die --path-Ordner durchsuchen",
      "ambrel-scan — trouve les apps uniquement Intel (elles cessent de fonctionner quand Apple supprime Rosetta 2 dans macOS 28).\n"
      "  --json            rapport lisible par une machine (en anglais)\n"
      "  --all             lister toutes les apps, pas seulement les apps uniquement Intel et 32 bits\n"
      "  --include-apple   ne pas ignorer les apps d’Apple\n"
      "  --path <dossier>  analyser aussi <dossier> (option répétable)\n"
      "  --only-roots      analyser uniquement les dossiers --path",
      "ambrel-scan — encuentra apps solo para Intel (dejan de funcionar cuando Apple elimine Rosetta 2 en macOS 28).\n"
      "  --json            informe para procesar con programas (en inglés)\n"
      "  --all             muestra todas las apps, no únicamente las solo para Intel y las de 32 bits\n"
      "  --include-apple   no omite las apps de la propia Apple\n"
      "  --path <carpeta>  analiza también <carpeta> (se puede repetir)\n"
      "  --only-roots      analiza solo las carpetas de --path",
      "ambrel-scan — trova le app solo Intel (smettono di funzionare quando Apple rimuove Rosetta 2 in macOS 28).\n"
      "  --json            report leggibile da programmi (in inglese)\n"
      "  --all             elenca tutte le app, oltre a quelle solo Intel e a 32 bit\n"
      "  --include-apple   non escludere le app di Apple\n"
      "  --path <cartella> analizza anche <cartella> (ripetibile)\n"
      "  --only-roots      analizza solo le cartelle indicate con --path"}},
    {closingEn,
     {"Intel-Apps funktionieren ab macOS 28 nicht mehr – mit Ambrel bleiben sie nutzbar: " AMB_SITE,
      "Les apps uniquement Intel ne fonctionnent plus sous macOS 28 — Ambrel vous permet de continuer à les utiliser\u202F: " AMB_SITE,
      "Las apps solo para Intel dejan de funcionar en macOS 28; Ambrel las mantiene en funcionamiento: " AMB_SITE,
      "Le app solo Intel smettono di funzionare con macOS 28; Ambrel le mantiene in funzione: " AMB_SITE}},
};

static_assert(std::string_view(AMB_SITE) == MakerSite::webAddress, "the closing line names the maker's address");

// Only the bare C locale shuts LANGUAGE out; C.UTF-8 and its kin let it count, as gettext does.
bool isPlainCLocale(std::string_view locale)
{
    // Only these two exact strings count as plain. "C.UTF-8" or "en_US.UTF-8" do not, so with them
    // LANGUAGE is still read.
    return locale == "C" || locale == "POSIX";
}

std::string_view environment(const char* name)
{
    // An unset variable and an empty one both become "", so both count as unset in the lookups
    // that follow.
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

namespace Text {
const std::string_view usage = usageEn;
const std::string_view closing = closingEn;
} // namespace Text

std::vector<std::string> preferredLanguages()
{
    // Takes the first non-empty value among LC_ALL, LC_MESSAGES and LANG.
    std::string_view locale = environment("LC_ALL");
    if (locale.empty())
        locale = environment("LC_MESSAGES");
    if (locale.empty())
        locale = environment("LANG");
    std::vector<std::string> languages;
    // With no locale, or a plain C one, the list is empty and S answers English for everything.
    if (locale.empty() || isPlainCLocale(locale))
        return languages;
    const std::string_view list = environment("LANGUAGE");
    // Splits on ':' and skips empty pieces. For "de:fr": start 0, colon 2 gives "de"; start 3, no
    // colon is found so colon is 5, giving "fr"; start 6 ends the loop. For "", colon is 0, which
    // is not greater than start, so nothing is added.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start)
            languages.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    // The locale comes last, so LANGUAGE=de with LANG=fr_FR.UTF-8 gives ["de", "fr_FR.UTF-8"].
    languages.emplace_back(locale);
    return languages;
}

std::string_view S(std::string_view english, const std::vector<std::string>& languages)
{
    for (const auto& language : languages) {
        // Only the first two characters are compared, so "fr_FR.UTF-8" matches "fr".
        const std::string_view code = std::string_view(language).substr(0, 2);
        // English ends the search at once, even if a supported language comes later in the list.
        if (code == "en")
            return english;
        // An unsupported code such as "pt" matches no entry here, so the search moves on to the
        // next language.
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] != code)
                continue;
            for (const auto& entry : table)
                if (entry.english == english)
                    return entry.text[i];
        }
    }
    return english;
}

std::string_view S(std::string_view english)
{
    // The static local is initialized once, in a thread-safe way. Changes to the environment after
    // the first call are ignored.
    static const std::vector<std::string> languages = preferredLanguages();
    return S(english, languages);
}

std::string fill(std::string_view format, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A placeholder is replaced only while values remain. Extra placeholders are copied as
        // they stand, and extra values are dropped. For example, fill("%d apps", {"12"}) gives "12
        // apps", and "%x" is copied unchanged.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == '@') && next != values.end()) {
            out += *next++;
            // Skips the 'd' or '@' after the '%'.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace amb::scan
