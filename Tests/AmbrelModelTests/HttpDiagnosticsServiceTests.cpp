/*
 * Checks how HttpDiagnosticsService turns HTTPS answers from a local test server into results or
 * DiagnosticsServiceError values, and how it handles its installation token. The fixture writes
 * answer bodies into a temporary root that the server serves from. Each test builds services whose
 * base URL points at a server path, posts through them, and then inspects the server's recorded
 * requests and bodies, the error's fields and the captured log lines. The token file lives under
 * the same root, so the tests can check its permissions, its content and what happens when a
 * symlink sits at its path.
 */
#include "Ambrel/Beta/HttpDiagnosticsService.h"

#include "ModelFixture.h"
#include "Support/LocalHttpsServer.h"
#include "Support/LogLines.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace amb::test {
namespace {

using Kind = DiagnosticsServiceError::Kind;

// A loopback port that nothing listens on.
std::uint16_t closedPort()
{
    // Binding to port zero lets the kernel choose a free loopback port, and getsockname reads that
    // choice back. Closing the socket before anyone listens leaves a port whose connection
    // attempts are expected to be refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname needs the buffer size on entry and writes the actual address length back into
    // it.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Returns the value of the service's token header from a raw header block, or an empty string when
// the header is absent.
std::string tokenIn(const std::string& headers)
{
    const std::string name = std::string(HttpDiagnosticsService::tokenHeader) + ": ";
    const auto at = headers.find(name);
    if (at == std::string::npos)
        return {};
    // The value ends at the first CR or LF after the name. For "<name>: abc\r\n" with the name at
    // 0, the length is 3. If the header is the last one with no line end, find_first_of gives npos
    // and substr takes the rest.
    return headers.substr(at + name.size(), headers.find_first_of("\r\n", at) - at - name.size());
}

class HttpDiagnosticsServiceTest : public testing::Test {
protected:
    TempFolder root;
    // Members are initialised in declaration order, so root exists before the server is given its
    // path to serve.
    LocalHttpsServer server {root.path()};
    LogLines logs;

    // These bodies are named by the case paths below: one JSON with a reference and an extra
    // field, an empty object, non-JSON text, a JSON error with code, message and retryAfter, and
    // an HTML page.
    void SetUp() override
    {
        writeText(root.path() / "reference.json", R"({"reference":"R-42","extra":1})");
        writeText(root.path() / "empty.json", R"({})");
        writeText(root.path() / "garbage.txt", "not json at all");
        writeText(root.path() / "code.json", R"({"code":"bad_batch","message":"Too old.","retryAfter":30})");
        writeText(root.path() / "page.html", "<html><body>Bad Gateway</body></html>");
    }

    // The token file sits under the temporary root, so each test starts without one.
    HttpDiagnosticsService::Options options(const std::string& base)
    {
        HttpDiagnosticsService::Options made;
        made.base = base;
        made.tokenFile = root.path() / "data/Ambrel/installation-token";
        // Trusting the test server's own certificate lets TLS verification succeed against the
        // local server.
        made.caBundle = server.certificate();
        // The two-second timeout bounds how long the stalling path can hold a post before it fails
        // as a network error.
        made.timeout = std::chrono::seconds(2);
        return made;
    }
    // server.url turns a server path into a full base URL, so each service posts below that path.
    HttpDiagnosticsService serviceAt(const std::string& path) { return HttpDiagnosticsService(options(server.url(path))); }
};

TEST_F(HttpDiagnosticsServiceTest, AnswersMapOntoSuccessServerNetworkAndBadResponse)
{
    // An empty kind means postReport must return, and reference is what it must return. Otherwise
    // status and code are the fields the thrown error must carry.
    struct Expected {
        std::optional<Kind> kind;
        int status = 0;
        std::string code;
        std::optional<std::string> reference;
    };
    const struct {
        const char* base;
        Expected expected;
    } cases[] = {
        {"/answer/200/reference.json/", {std::nullopt, 0, "", "R-42"}},
        {"/answer/200/empty.json/", {std::nullopt, 0, "", std::nullopt}},
        {"/answer/204/-/", {std::nullopt, 0, "", std::nullopt}},
        {"/answer/200/garbage.txt/", {Kind::badResponse, 0, "", std::nullopt}},
        {"/answer/400/code.json/", {Kind::server, 400, "bad_batch", std::nullopt}},
        {"/answer/401/-/", {Kind::server, 401, "", std::nullopt}},
        {"/answer/429/empty.json/", {Kind::server, 429, "", std::nullopt}},
        {"/answer/503/-/", {Kind::server, 503, "", std::nullopt}},
        {"/answer/502/page.html/", {Kind::server, 502, "", std::nullopt}},
        {"/answer/302/-/", {Kind::badResponse, 0, "", std::nullopt}},
        {"/stall/", {Kind::network, 0, "", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto service = serviceAt(c.base);
        // A case expected to fail that returns instead fails the first check, because its expected
        // kind is set. A success case that throws fails the kind comparison instead.
        try {
            const auto reference = service.postReport(R"({"text":"hello"})");
            EXPECT_EQ(c.expected.kind, std::nullopt);
            EXPECT_EQ(reference, c.expected.reference);
        } catch (const DiagnosticsServiceError& error) {
            EXPECT_EQ(error.kind(), c.expected.kind);
            EXPECT_EQ(error.status(), c.expected.status);
            EXPECT_EQ(error.code(), c.expected.code);
            // Only the case whose body carries a code also checks the message and retryAfter
            // parsed from that same body.
            if (c.expected.code == "bad_batch") {
                EXPECT_EQ(error.message(), "Too old.");
                EXPECT_EQ(error.retryAfter(), 30);
            }
        }
    }
    // The redirect was not followed.
    for (const auto& path : server.requests())
        EXPECT_EQ(path.find("moved"), std::string::npos);

    // No server listens on this port, so the connection is refused before any HTTP exchange. That
    // still has to surface as a network error, like the stall does.
    HttpDiagnosticsService refused(options("https://127.0.0.1:" + std::to_string(closedPort()) + "/"));
    try {
        refused.postDeletion();
        ADD_FAILURE() << "a refused connection answered";
    } catch (const DiagnosticsServiceError& error) {
        EXPECT_EQ(error.kind(), Kind::network);
    }
}

TEST_F(HttpDiagnosticsServiceTest, BodiesArriveByteForByteAtTheirPathsWithOneTokenAcrossRestarts)
{
    // The batch holds JSON escapes and reserved URL characters, so any re-encoding on the way
    // would show up as a body mismatch.
    const std::string batch = "{\"batch\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"text\":\"\\u00e9 \\/ +&=#\\n\"}";
    // The report carries raw multi-byte UTF-8 and escaped quotes, which must also arrive
    // unchanged.
    const std::string report = "{\"text\":\"Caf\xC3\xA9 \xE2\x80\x94 \\\"quoted\\\"\"}";
    {
        auto service = serviceAt("/answer/200/-/");
        service.postBatch(batch);
        service.postReport(report);
    }
    {
        // A second service object stands for a restart. It must reuse the token stored in the file
        // instead of making a new one.
        auto restarted = serviceAt("/answer/200/-/");
        restarted.postDeletion();
    }
    // Each call appends its own path to the base: batches to diagnostics, reports to report,
    // deletions to diagnostics/delete.
    EXPECT_EQ(server.requests(), (std::vector<std::string> {"/answer/200/-/diagnostics", "/answer/200/-/report",
                                                            "/answer/200/-/diagnostics/delete"}));
    const auto posts = server.posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].body, batch);
    EXPECT_EQ(posts[1].body, report);
    // A deletion sends an empty JSON object as its body.
    EXPECT_EQ(posts[2].body, "{}");
    EXPECT_NE(posts[0].headers.find("Content-Type: application/json"), std::string::npos);

    // The first post's token is the reference value. Every post, including the one from the
    // restarted service, must send the same value, and only in a header, never in a body.
    const std::string token = tokenIn(posts[0].headers);
    EXPECT_EQ(token.size(), 64u);
    for (const auto& post : posts) {
        EXPECT_EQ(tokenIn(post.headers), token);
        EXPECT_EQ(post.body.find(token), std::string::npos);
    }
    const auto file = root.path() / "data/Ambrel/installation-token";
    // The file is readable and writable by its owner only, and it holds exactly the token that was
    // sent.
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(readText(file), token);

    // Failures log a line each, and neither the lines nor the errors' texts hold the token.
    for (const char* base : {"/answer/503/page.html/", "/answer/400/code.json/", "/answer/200/garbage.txt/", "/stall/"}) {
        // These bases cover a 5xx with an HTML body, a JSON error, a non-JSON success and a stall.
        // None of the error texts may contain the token.
        try {
            serviceAt(base).postBatch(batch);
        } catch (const DiagnosticsServiceError& error) {
            EXPECT_EQ(std::string(error.what()).find(token), std::string::npos);
        }
    }
    const auto lines = logs.take();
    // At least four lines are expected, one for each of the failures above.
    EXPECT_GE(lines.size(), 4u);
    for (const auto& line : lines)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(HttpDiagnosticsServiceTest, OnlyHttpsIsUsedAndTheTokenFileIsNeverFollowed)
{
    // A plain-http base must be refused before any request goes out.
    HttpDiagnosticsService plain(options("http://127.0.0.1:" + std::to_string(server.port()) + "/answer/200/-/"));
    EXPECT_THROW(plain.postDeletion(), DiagnosticsServiceError);
    EXPECT_TRUE(server.requests().empty());
    // The token file is not created either, so the scheme is checked before the token is made.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "data/Ambrel/installation-token"));

    // A link where the token would be: refused, nothing sent, the link's target untouched.
    std::filesystem::create_directories(root.path() / "data/Ambrel");
    writeText(root.path() / "elsewhere", "0123");
    // The token path is a link to a file outside the token folder, and its target holds known
    // text.
    std::filesystem::create_symlink(root.path() / "elsewhere", root.path() / "data/Ambrel/installation-token");
    auto service = serviceAt("/answer/200/-/");
    EXPECT_THROW(service.postDeletion(), DiagnosticsServiceError);
    EXPECT_TRUE(server.requests().empty());
    // The target's content is unchanged, so the service neither wrote through the link nor read it
    // as a token it could send.
    EXPECT_EQ(readText(root.path() / "elsewhere"), "0123");
}

} // namespace
} // namespace amb::test
