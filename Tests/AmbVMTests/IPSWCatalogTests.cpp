#include "AmbVM/Catalog/IPSWCatalog.h"

#include "AmbCore/Support/Localization.h"

#include <gtest/gtest.h>

#include <functional>

namespace amb {
namespace {

// One image of a test catalog: the Restore dictionary's body as XML, listed under a model.
struct Image {
    std::string model;
    std::string restoreXML;
};

std::string restore(const std::string& version, const std::string& build, const std::string& url,
                    const std::string& extra = "")
{
    return "<key>ProductVersion</key><string>" + version + "</string><key>BuildVersion</key><string>" + build
        + "</string><key>FirmwareURL</key><string>" + url + "</string>" + extra;
}

std::string plist(const std::string& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

std::string catalog(const std::vector<Image>& images)
{
    std::string versions;
    int n = 0;
    for (const auto& image : images) {
        versions += "<key>v" + std::to_string(n) + "</key><dict><key>MobileDeviceSoftwareVersions</key><dict><key>"
            + image.model + "</key><dict><key>b" + std::to_string(n) + "</key><dict><key>Restore</key><dict>"
            + image.restoreXML + "</dict></dict></dict></dict></dict>";
        ++n;
    }
    return plist("<dict><key>MobileDeviceSoftwareVersionsByVersion</key><dict>" + versions + "</dict></dict>");
}

std::span<const std::uint8_t> bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<CatalogError> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CatalogError& error) {
        return error;
    }
    return std::nullopt;
}

const std::string model(IPSWCatalog::virtualMacModel);
const std::string cdn = "https://updates.cdn-apple.com/restore/";

TEST(IPSWCatalogTest, ListsTheModelsImagesNewestFirst)
{
    const std::string data = catalog({
        {model, restore("27", "A", cdn + "a.ipsw")},
        {model, restore("26.4", "B", cdn + "b.ipsw")},
        {model, restore("27.0.1", "C", cdn + "c.ipsw", "<key>FirmwareSHA1</key><string>abc</string>")},
        {model, restore("27.1", "D", cdn + "d.ipsw")},
        {model, restore("27.0", "E", cdn + "e.ipsw")},
        {"iPhone1,1", restore("28.0", "X", cdn + "x.ipsw")},
    });
    const auto entries = IPSWCatalog::entries(bytes(data), model);
    std::vector<std::string> order;
    for (const auto& e : entries)
        order.push_back(e.productVersion);
    EXPECT_EQ(order, (std::vector<std::string>{"27.1", "27.0.1", "27.0", "27", "26.4"}));
    EXPECT_EQ(entries[1].sha1, "abc");
    EXPECT_EQ(entries[1].buildVersion, "C");
    EXPECT_EQ(entries[1].firmwareURL.absoluteString(), cdn + "c.ipsw");
    EXPECT_FALSE(entries[1].sha256);
    EXPECT_TRUE(IPSWCatalog::entries(bytes(data), "VirtualMac9,9").empty());
}

TEST(IPSWCatalogTest, SkipsImagesWithMissingOrWrongValues)
{
    const std::string data = catalog({
        {model, restore("27.0", "keep-no-sha", cdn + "1.ipsw")},
        {model, restore("27.0", "keep-number-sha", cdn + "2.ipsw", "<key>FirmwareSHA1</key><integer>5</integer>")},
        {model, "<key>ProductVersion</key><string>27.0</string><key>FirmwareURL</key><string>" + cdn + "3.ipsw</string>"},
        {model, restore("27.0", "bad-url", "no address at all")},
        {model, "<key>ProductVersion</key><integer>27</integer><key>BuildVersion</key><string>x</string>"
                "<key>FirmwareURL</key><string>" + cdn + "4.ipsw</string>"},
    });
    const auto entries = IPSWCatalog::entries(bytes(data), model);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries)
        EXPECT_FALSE(e.sha1) << e.buildVersion;
}

TEST(IPSWCatalogTest, RefusesBytesThatAreNotACatalog)
{
    const std::string notPlist = "not a property list";
    const std::string missing = "missing MobileDeviceSoftwareVersionsByVersion";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", notPlist},
        {"{{{ garbage", notPlist},
        {plist("<array><string>x</string></array>"), missing},
        {plist("<string>x</string>"), missing},
        {plist("<dict><key>Other</key><dict/></dict>"), missing},
        {plist("<dict><key>MobileDeviceSoftwareVersionsByVersion</key><string>x</string></dict>"), missing},
    };
    for (const auto& [data, detail] : cases) {
        const auto error = errorOf([&] { IPSWCatalog::entries(bytes(data), model); });
        ASSERT_TRUE(error) << data;
        EXPECT_EQ(*error, CatalogError::malformed(detail)) << data;
    }
    const std::string huge(16u * 1024 * 1024 + 1, ' ');
    EXPECT_EQ(errorOf([&] { IPSWCatalog::entries(bytes(huge), model); }), CatalogError::malformed(notPlist));
}

TEST(IPSWCatalogTest, SelectsOnlyTheNewestImageOfTheMajor)
{
    const std::string data = catalog({
        {model, restore("28.0", "N", cdn + "n.ipsw")},
        {model, restore("27.1", "A", cdn + "a.ipsw")},
        {model, restore("27.0", "B", cdn + "b.ipsw")},
    });
    EXPECT_EQ(IPSWCatalog::select(bytes(data), 27, model).buildVersion, "A");

    const std::string httpFirst = catalog({
        {model, restore("27.1", "A", "http://updates.cdn-apple.com/a.ipsw")},
        {model, restore("27.0", "B", cdn + "b.ipsw")},
    });
    EXPECT_EQ(errorOf([&] { IPSWCatalog::select(bytes(httpFirst), 27, model); }),
              CatalogError::untrustedURL("http://updates.cdn-apple.com/a.ipsw"));

    const auto none = errorOf([&] { IPSWCatalog::select(bytes(catalog({})), IPSWCatalog::pinnedMajor, model); });
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, CatalogError::noImage(model, 27));
    EXPECT_STREQ(none->what(), "Apple’s catalog lists no macOS 27 image for VirtualMac2,1 yet.");
}

TEST(IPSWCatalogTest, VersionComponents)
{
    const auto entry = [](std::string version) {
        return RestoreImageEntry{std::move(version), "b", *Url::parse(cdn + "x.ipsw"), std::nullopt, std::nullopt};
    };
    EXPECT_EQ(entry("").majorVersion(), 0);
    EXPECT_EQ(entry("27..1").versionComponents(), (std::vector<std::int64_t>{27, 1}));
    EXPECT_EQ(entry("beta.2").versionComponents(), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(entry("+27.-1.99999999999999999999").versionComponents(), (std::vector<std::int64_t>{27, -1, 0}));
}

TEST(IPSWCatalogTest, AcceptsOnlyHttpsAddressesOnApplesServers)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://apple.com/x.ipsw", true},
        {"https://updates.cdn-apple.com/x.ipsw", true},
        {"https://a.b.apple.com/x.ipsw", true},
        {"https://UPDATES.CDN-APPLE.COM/x.ipsw", true},
        {"https://updates.cdn-apple.com:8443/x.ipsw", true},
        {"https://user@updates.cdn-apple.com/x.ipsw", true},
        {"http://apple.com/x.ipsw", false},
        {"HTTPS://apple.com/x.ipsw", false},
        {"Https://apple.com/x.ipsw", false},
        {"file:///x.ipsw", false},
        {"https://evilapple.com/x.ipsw", false},
        {"https://cdn-apple.com/x.ipsw", false},
        {"https://apple.com.evil.example/x.ipsw", false},
        {"https://apple.com@evil.example/x.ipsw", false},
        {"https://updates.cdn-apple.com:443@evil.example/x.ipsw", false},
        {"https://evil.example\\@apple.com/x.ipsw", false},
        {"https://evil.example\\.apple.com/x.ipsw", false},
        {"https://%61pple.com/x.ipsw", false},
        {"https://evil.example%2Eapple.com/x.ipsw", false},
        {"https://apple.com%00.evil.example/x.ipsw", false},
        {"https://apple.com:99999/x.ipsw", false},
        {"https://apple.com:443:443/x.ipsw", false},
        {"https://apple.com:-1/x.ipsw", false},
        {"https://evil.example#@apple.com/x.ipsw", false},
        {"https://[::1]/x.ipsw", false},
        {"https://127.0.0.1/x.ipsw", false},
    };
    for (const auto& [text, accepted] : cases) {
        const auto url = Url::parse(text);
        if (!url) {
            EXPECT_FALSE(accepted) << text << " does not parse";
            continue;
        }
        const auto error = errorOf([&] { IPSWCatalog::validate(*url); });
        EXPECT_EQ(!error, accepted) << text;
        if (error) {
            EXPECT_EQ(*error, CatalogError::untrustedURL(text));
        }
    }
}

TEST(IPSWCatalogTest, ErrorsCarryTheirOwnTexts)
{
    EXPECT_STREQ(CatalogError::malformed("not a property list").what(),
                 "Apple’s restore-image catalog couldn’t be read (not a property list).");
    EXPECT_STREQ(CatalogError::untrustedURL("http://x").what(),
                 "Ambrel refused a restore-image address that isn’t on Apple’s servers (http://x).");
    const std::vector<CatalogError> own{CatalogError::confirmationRequired(), CatalogError::checksumFailed(),
                                        CatalogError::busy()};
    for (const auto& error : own)
        EXPECT_EQ(std::string(error.what()).find("catalog"), std::string::npos) << error.what();

    Localization::setLanguage("de");
    const std::string german = CatalogError::checksumFailed().description();
    Localization::setLanguage("en");
    EXPECT_NE(german, CatalogError::checksumFailed().description());
}

} // namespace
} // namespace amb
