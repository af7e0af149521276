/*
 * Runs a Python HTTPS server as a child process for tests. The constructor makes a temporary state
 * folder and a self-signed certificate with openssl, starts the server with its stdout on a pipe,
 * and reads the port from the first line the server prints. The server writes its request log and
 * POST files into that folder, and requests() and posts() reread them on each call. stop()
 * terminates the child and deletes the folder; it runs from the destructor and when startup fails.
 */
#include "Support/LocalHttpsServer.h"

#include "AmbCore/Support/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef AMB_TEST_SUPPORT_DIR
#error "AMB_TEST_SUPPORT_DIR names the folder of https_test_server.py"
#endif

namespace amb::test {
namespace fs = std::filesystem;
namespace {

pid_t spawn(const std::vector<std::string>& arguments, int outFd)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null for input and errors. Its output also goes to /dev/null unless
    // outFd is given, in which case outFd is duplicated onto its stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path, such as the one programOnPath
    // returns.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void runToEnd(const std::vector<std::string>& arguments)
{
    const pid_t pid = spawn(arguments, -1);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

} // namespace

fs::path programOnPath(std::string_view name)
{
    const char* path = std::getenv("PATH");
    // Without PATH only /usr/bin and /bin are searched; entries are tried left to right and the
    // first executable match wins.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    throw std::runtime_error(std::string(name) + " is not installed");
}

LocalHttpsServer::LocalHttpsServer(fs::path root)
{
    char pattern[] = "/tmp/amb-https-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    state_ = pattern;
    certificate_ = state_ / "cert.pem";
    const fs::path key = state_ / "key.pem";
    runToEnd({programOnPath("openssl").string(), "req", "-x509", "-newkey", "ec", "-pkeyopt",
              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out", certificate_.string(), "-days",
              "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});

    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child, except for the copy made onto its stdout,
    // because dup2 clears the flag on the new descriptor.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    pid_ = spawn({programOnPath("python3").string(), std::string(AMB_TEST_SUPPORT_DIR) + "/https_test_server.py",
                  "--cert", certificate_.string(), "--key", key.string(), "--root", root.string(), "--log",
                  (state_ / "requests.log").string()},
                 writeEnd.get());
    // Closing the parent's write end lets read return 0 once the server exits, instead of waiting
    // until the deadline.
    writeEnd.reset();

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until a newline arrives, the 30-second deadline passes or the pipe closes; whatever
    // arrived is parsed as the port.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{readEnd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    // atoi gives 0 when there are no digits, so an empty or non-numeric line counts as a failed
    // start. stop() runs here because a throwing constructor skips the destructor.
    if (port_ == 0) {
        stop();
        throw std::runtime_error("the test HTTPS server did not start");
    }
}

LocalHttpsServer::~LocalHttpsServer()
{
    stop();
}

void LocalHttpsServer::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Reset so that a later call neither signals nor waits again.
        pid_ = -1;
    }
    std::error_code ignored;
    // Removal errors go into ignored rather than being thrown; afterwards requests() and posts()
    // find nothing.
    fs::remove_all(state_, ignored);
}

std::string LocalHttpsServer::url(std::string_view path, std::string_view host) const
{
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LocalHttpsServer::requests() const
{
    std::vector<std::string> out;
    std::ifstream in(state_ / "requests.log");
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<LocalHttpsServer::Post> LocalHttpsServer::posts() const
{
    std::vector<Post> out;
    // Reads post-1, post-2 and so on until a body or header file is missing, so the first gap ends
    // the list.
    for (int n = 1;; ++n) {
        const auto stem = state_ / ("post-" + std::to_string(n));
        std::ifstream body(stem.string() + ".body", std::ios::binary), headers(stem.string() + ".headers");
        if (!body || !headers)
            return out;
        Post post;
        post.body.assign(std::istreambuf_iterator<char>(body), {});
        post.headers.assign(std::istreambuf_iterator<char>(headers), {});
        out.push_back(std::move(post));
    }
}

} // namespace amb::test
