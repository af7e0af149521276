/*
 * Holds the chosen language and looks messages up through gettext under one mutex. The catalog
 * folder is bound on the first lookup or language change, and English skips gettext entirely.
 * Changing the language sets LANGUAGE and bumps glibc's catalog counter, so translations already
 * looked up are not reused.
 */
#include "AmbCore/Support/Localization.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

// glibc's catalog cache counter: bumping it makes gettext notice a changed LANGUAGE.
extern "C" int _nl_msg_cat_cntr;

namespace amb {
namespace {

constexpr const char* domain = "ambrel";

std::mutex mutex;
std::string currentLanguage = "en";
bool bound = false;

// Callers hold `mutex`, and that is what keeps the binding to a single time.
void bindOnce()
{
    if (bound)
        return;
    bindtextdomain(domain, Localization::catalogFolder().c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    bound = true;
}

} // namespace

std::string translate(const char* english)
{
    std::lock_guard lock(mutex);
    bindOnce();
    if (currentLanguage == "en")
        return english;
    return dgettext(domain, english);
}

namespace Localization {

void setLanguage(std::string_view code)
{
    std::lock_guard lock(mutex);
    bindOnce();
    currentLanguage = code.empty() ? "en" : std::string(code);
    // LANGUAGE is ignored in the plain "C" locale; C.UTF-8 is always present on glibc.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::string_view(messages) == "C" || std::string_view(messages) == "POSIX")
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // The variable is process-wide, so it also changes lookups by any other gettext user in this
    // process.
    setenv("LANGUAGE", currentLanguage.c_str(), 1);
    ++_nl_msg_cat_cntr;
}

std::string language()
{
    std::lock_guard lock(mutex);
    return currentLanguage;
}

std::string catalogFolder()
{
    namespace fs = std::filesystem;
    if (const char* dir = std::getenv("AMBREL_LOCALE_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    // The program's own path: for a program in <prefix>/bin, catalogs are looked for in
    // <prefix>/share/locale.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "locale";
        if (fs::is_directory(installed, ec))
            return installed.string();
    }
    return AMB_BUILD_LOCALE_DIR;
}

} // namespace Localization
} // namespace amb
