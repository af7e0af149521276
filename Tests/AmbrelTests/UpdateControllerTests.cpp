#include "Ambrel/App/UpdateController.h"
#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateController::Result::Kind;

// A key pair made for these tests; the signature is over `archiveBytes`.
constexpr const char* publicKey = "5sy47BfU/FAWOEviKlUmErqmBO0jtVPeEaOdD29HwBY=";
constexpr const char* archiveBytes = "Ambrel 1.2.0 update archive\n";
constexpr const char* signature =
    "rJttpITKIWthcbAP8lbhb1RNltueQR4b6fHppOLFA3LVRGGcUGIgfMB8hObClC9s0Fhtv8wtH0DPOkKekg4xCw==";

UpdateController::Options options(std::string channel, std::string key)
{
    UpdateController::Options o;
    o.channel = std::move(channel);
    o.publicKey = std::move(key);
    o.version = "1.0.0";
    return o;
}

TEST(UpdateControllerTest, OnlyABetaBuildWithARealKeyHasAnUpdater)
{
    const struct {
        std::string channel;
        std::string key;
        bool offered;
    } cases[] = {
        {"beta", publicKey, true},
        {"release", publicKey, false},
        {"beta", "REPLACE_WITH_EDDSA_PUBLIC_KEY", false},
        {"beta", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateController(options(c.channel, c.key)).controller() != nullptr, c.offered) << c.channel << " " << c.key;
    EXPECT_EQ(UpdateController().controller(), nullptr) << "this build is a release build with the placeholder";

    EXPECT_EQ(UpdateController(options("beta", publicKey)).feedAddress(), "https://ambrel.app/appcast-beta.xml");
    EXPECT_EQ(UpdateController(options("release", publicKey)).feedAddress(), "https://ambrel.app/appcast.xml");
}

TEST(UpdateControllerTest, OnlyHttpsFromTheMakersOwnHostPasses)
{
    const struct {
        std::optional<std::string> url;
        bool accepted;
    } cases[] = {
        {std::nullopt, false},
        {"https://ambrel.app/downloads/a.tar.gz", true},
        {"https://AMBREL.APP/downloads/a.tar.gz", true},
        {"https://ambrel.app:8443/a.tar.gz", true},
        {"http://ambrel.app/a.tar.gz", false},
        {"https://user@ambrel.app/a.tar.gz", false},
        {"https://user:secret@ambrel.app/a.tar.gz", false},
        {"https://downloads.ambrel.app/a.tar.gz", false},
        {"https://ambrel.app.example.com/a.tar.gz", false},
        {"https://example.com/ambrel.app", false},
        {"ambrel.app/a.tar.gz", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateController::isAmbrel(c.url), c.accepted) << c.url.value_or("none");

    const UpdateController updates(options("beta", publicKey));
    const UpdateItem plain {"1.2", "https://ambrel.app/a.tar.gz", std::nullopt, ""};
    EXPECT_FALSE(updates.mayProceed(plain));
    EXPECT_FALSE(updates.mayDownloadReleaseNotes(plain));
    const UpdateItem foreignNotes {"1.2", "https://ambrel.app/a.tar.gz", "https://example.com/notes.html", ""};
    const auto refusal = updates.mayProceed(foreignNotes);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(UpdateRefusal::domain, "com.ambrel.updates");
    EXPECT_EQ(UpdateRefusal::code, 1);
    EXPECT_EQ(refusal->description(), "This update isn’t offered from ambrel.app, so Ambrel doesn’t install it.");
    EXPECT_FALSE(updates.mayDownloadReleaseNotes(foreignNotes));
    EXPECT_TRUE(updates.mayProceed({"1.2", "http://ambrel.app/a.tar.gz", std::nullopt, ""}));
}

TEST(UpdateControllerTest, FeedAndVersions)
{
    const auto items = UpdateController::parseFeed(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:amb="https://ambrel.app/xml/updates"><channel>
  <item><title>1.1</title><amb:version>1.1</amb:version>
    <enclosure url="https://ambrel.app/a-1.1.tar.gz" amb:edSignature="c2ln" length="3"/></item>
  <item><title>no version</title><enclosure url="https://ambrel.app/x.tar.gz"/></item>
  <item><amb:releaseNotesLink> https://ambrel.app/notes/1.10.html </amb:releaseNotesLink>
    <enclosure url="https://ambrel.app/a-1.10.tar.gz" amb:version="1.10" amb:edSignature="c2ln"/></item>
</channel></rss>)");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (UpdateItem {"1.1", "https://ambrel.app/a-1.1.tar.gz", std::nullopt, "c2ln"}));
    EXPECT_EQ(items[1], (UpdateItem {"1.10", "https://ambrel.app/a-1.10.tar.gz", "https://ambrel.app/notes/1.10.html", "c2ln"}));
    EXPECT_GT(UpdateController::compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(UpdateController::compareVersions("1.0", "1.0.0"), 0);
    EXPECT_LT(UpdateController::compareVersions("0.9.9", "1.0.0"), 0);
    EXPECT_TRUE(UpdateController::parseFeed("<rss><item>").empty());
}

// A feed and its files served over HTTPS on this machine; "localhost" stands for the maker's host and
// "127.0.0.1" for every other host.
class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() { write("archive.tar.gz", archiveBytes); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(served / name, std::ios::binary) << text;
    }

    void feed(const std::string& archiveHost, const std::string& sig,
              const std::optional<std::string>& notesHost = std::nullopt)
    {
        std::string item = "<item><amb:version>1.2.0</amb:version>";
        if (notesHost)
            item += "<amb:releaseNotesLink>" + server.url("/files/notes.html", *notesHost) + "</amb:releaseNotesLink>";
        item += "<enclosure url=\"" + server.url("/files/archive.tar.gz", archiveHost) + "\" amb:edSignature=\"" + sig + "\"/></item>";
        write("appcast-beta.xml", "<rss xmlns:amb=\"https://ambrel.app/xml/updates\"><channel>"
                                  "<item><amb:version>0.9</amb:version><enclosure url=\"https://localhost/old\"/></item>"
                                  + item + "</channel></rss>");
    }

    UpdateController::Result check()
    {
        auto o = options("beta", publicKey);
        o.host = "localhost";
        o.feed = server.url("/files/appcast-beta.xml", "localhost");
        o.fetch.caBundle = server.certificate();
        o.fetch.direct = true;
        o.downloads = downloads.path();
        const UpdateController updates(std::move(o));
        return updates.controller()->checkForUpdates();
    }

    std::size_t requested(const std::string& path) const
    {
        const auto all = server.requests();
        return std::size_t(std::count(all.begin(), all.end(), path));
    }

    test::TempFolder served;
    test::TempFolder downloads;
    test::LocalHttpsServer server {served.path()};
};

TEST_F(UpdateCheckTest, AVerifiedUpdateFromOurHostIsReportedForInstalling)
{
    write("notes.html", "<p>Better.</p>");
    feed("localhost", signature, "localhost");
    const auto result = check();
    EXPECT_EQ(result.kind, Kind::install) << result.message;
    EXPECT_EQ(result.version, "1.2.0");
    EXPECT_EQ(result.releaseNotes, "<p>Better.</p>");
    EXPECT_EQ(requested("/files/archive.tar.gz"), 1u);
}

TEST_F(UpdateCheckTest, OffHostArchivesOrNotesAndBadSignaturesAreRefused)
{
    feed("127.0.0.1", signature);
    auto result = check();
    EXPECT_EQ(result.kind, Kind::refused);
    EXPECT_EQ(result.message, "This update isn’t offered from localhost, so Ambrel doesn’t install it.");
    EXPECT_EQ(requested("/files/archive.tar.gz"), 0u);

    feed("localhost", signature, "127.0.0.1");
    result = check();
    EXPECT_EQ(result.kind, Kind::refused);
    EXPECT_EQ(requested("/files/archive.tar.gz"), 0u);
    EXPECT_EQ(requested("/files/notes.html"), 0u);

    write("archive.tar.gz", "tampered");
    feed("localhost", signature);
    result = check();
    EXPECT_EQ(result.kind, Kind::refused);
    EXPECT_EQ(result.message, "The update’s signature doesn’t match, so Ambrel doesn’t install it.");

    write("appcast-beta.xml", "<rss><channel></channel></rss>");
    EXPECT_EQ(check().kind, Kind::upToDate);
}

} // namespace
} // namespace amb
