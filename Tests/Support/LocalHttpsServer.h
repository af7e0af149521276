#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace amb::test {

// The HTTPS server of Tests/Support/https_test_server.py on 127.0.0.1, serving the files of `root`, with a
// certificate for 127.0.0.1 and localhost made for this run. Stopped when this object ends.
class LocalHttpsServer {
public:
    explicit LocalHttpsServer(std::filesystem::path root);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://<host>:<port><path>".
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    // The certificate to trust (it is its own authority).
    const std::filesystem::path& certificate() const { return certificate_; }
    // The paths requested so far, in order.
    std::vector<std::string> requests() const;

    struct Post {
        std::string body;
        // The request's header lines as received.
        std::string headers;
    };
    // The POST requests so far, in order of arrival.
    std::vector<Post> posts() const;

private:
    void stop();

    std::filesystem::path state_;
    std::filesystem::path certificate_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The program's path found on PATH; throws when it is missing.
std::filesystem::path programOnPath(std::string_view name);

} // namespace amb::test
