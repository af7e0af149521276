/*
 * Checks the alert a launcher shows when no application takes its launch, in each shipped
 * language, and how ShimStrings picks a language and parses string tables. showAndDismiss polls
 * every 10 ms for the active modal message box, records its two texts and accepts it, so
 * ShimAlert::show can return without a user. The main test copies the shipped tables into a fake
 * bundle, runs a ShimDelegate whose alert callback uses showAndDismiss, and waits for
 * terminateRequested; deleting one language's folder afterwards shows the English fallback.
 */
#include "AmbrelShim/ShimAlert.h"
#include "AmbrelShim/ShimDelegate.h"
#include "AmbrelShim/ShimStrings.h"
#include "ShimTests/ShimTestSupport.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace amb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Shown {
    QString text;
    QString informativeText;
};

// Shows the alert and dismisses it as a user would, reporting what it said.
Shown showAndDismiss(const fs::path& bundle, const QString& language)
{
    Shown shown;
    // The poll is started before show is called, so it can find and accept the box while show is
    // still running.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = {box->text(), box->informativeText()};
            box->accept();
        }
    });
    poll.start(10);
    ShimAlert::show(bundle, language);
    return shown;
}

TEST(ShimAlert, NoApplicationShowsTheAlertInTheUsersLanguageFromTheLaunchersTables)
{
    test::TempFolder temp;
    const fs::path bundle = temp / "Foo.app";
    fs::create_directories(bundle / "Contents/Resources");
    // Copying the shipped tables means the alert reads the same texts a launcher bundle carries.
    fs::copy(AMB_SHIM_STRINGS_DIR, bundle / "Contents/Resources", fs::copy_options::recursive);

    const struct {
        QString language;
        QString text;
        QString informative;
    } cases[] = {
        {"en", "Ambrel is not installed", "This app runs through Ambrel. Install or open Ambrel and try again."},
        {"de", "Ambrel ist nicht installiert",
         "Diese App läuft über Ambrel. Installieren oder öffnen Sie Ambrel und versuchen Sie es erneut."},
        {"fr", "Ambrel n’est pas installé", "Cette app fonctionne avec Ambrel. Installez ou ouvrez Ambrel, puis réessayez."},
        {"es", "Ambrel no está instalado", "Esta app funciona a través de Ambrel. Instala o abre Ambrel e inténtalo de nuevo."},
        {"it", "Ambrel non è installato", "Questa app funziona tramite Ambrel. Installa o apri Ambrel e riprova."},
    };
    // No application installed, or one started that never answers: the alert, then the end.
    test::TempFolder runtime;
    for (const auto& c : cases) {
        // With installed false the starter reports nothing to start; with true a start happens but
        // nothing ever answers on nobody.sock within startWait. Both must end in the same alert.
        for (const bool installed : {false, true}) {
            ShimOptions options;
            options.targetBundleID = "com.example.foo";
            options.appSocket = runtime / "nobody.sock";
            // No initial delay and a 100 ms start wait keep each of the ten runs short.
            options.initialDelay = 0ms;
            options.startWait = 100ms;
            Shown shown;
            bool ended = false;
            ShimDelegate shim(options, [&] { return installed; }, [&] { shown = showAndDismiss(bundle, c.language); });
            QObject::connect(&shim, &ShimDelegate::terminateRequested, [&] { ended = true; });
            shim.applicationDidFinishLaunching();
            ASSERT_TRUE(test::processEventsUntil([&] { return ended; }));
            EXPECT_EQ(shown.text, c.text) << c.language.toStdString() << installed;
            EXPECT_EQ(shown.informativeText, c.informative) << c.language.toStdString() << installed;
        }
    }

    // Without the Italian table, an Italian user gets the English text.
    fs::remove_all(bundle / "Contents/Resources/it.lproj");
    EXPECT_EQ(showAndDismiss(bundle, "it").text, "Ambrel is not installed");
}

TEST(ShimStrings, LanguageIsTheFirstShippedOneTheUserPrefers)
{
    const struct {
        QStringList preferred;
        QString language;
    } cases[] = {
        {{"de-DE", "de", "en"}, "de"}, {{"nl-NL", "fr-BE"}, "fr"}, {{"es_ES"}, "es"}, {{"nl"}, "en"},
        {{}, "en"}, {{"en-US", "it"}, "en"},
    };
    // de-DE matches de by its base language, the unshipped nl is skipped in favour of fr, es_ES
    // with an underscore gives es, and no shipped match or an empty list gives en; the first match
    // wins, so en-US beats it.
    for (const auto& c : cases)
        EXPECT_EQ(ShimStrings::language(c.preferred), c.language) << c.preferred.join(',').toStdString();
}

TEST(ShimStrings, TablesParseQuotedEntriesAndSkipTheRest)
{
    // Only well-formed quoted pairs are kept: escaped quotes and \n are unescaped, spaces around =
    // are optional, a trailing // note is ignored, and the broken and unterminated lines are
    // dropped.
    const auto table = ShimStrings::parse("\xEF\xBB\xBF/* header */\n\"\" = \"meta\";\n"
                                          "\"a\" = \"x \\\"quoted\\\"\\n\";\n"
                                          "broken line\n"
                                          "\"b\"=\"y\"; // note\n"
                                          "\"c\" = \"unterminated");
    EXPECT_EQ(table, (std::map<std::string, std::string>{{"a", "x \"quoted\"\n"}, {"b", "y"}}));
}

} // namespace
} // namespace amb
