/*
 * Reads the installation token from its file, or makes and stores a new one, while tolerating
 * another process doing the same at the same moment. load makes sure the folder exists, then tries
 * to read the file. A missing file or a malformed token leads to a fresh random token, written
 * with O_EXCL so that only one creator wins. If another process creates the file between the read
 * and the write, the loop goes round once more and reads that process's token.
 */
#include "Ambrel/Beta/InstallationToken.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/CryptoLibrary.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb::InstallationToken {
namespace {

constexpr std::size_t tokenBytes = 32;
constexpr std::size_t tokenDigits = tokenBytes * 2;

// Exactly 64 lowercase hex digits; uppercase letters or a trailing line feed fail.
bool wellFormed(const std::string& text)
{
    return text.size() == tokenDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Nothing when there is no file; throws for a link or a read that fails.
std::optional<std::string> readKept(const std::filesystem::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "cannot read the installation token");
    }
    // Reads up to one byte more than a token, so an overlong file gives 65 bytes and fails
    // wellFormed, instead of passing as a truncated prefix.
    std::string text(tokenDigits + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read the installation token");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

std::string fresh()
{
    std::array<unsigned char, tokenBytes> bytes {};
    const CryptoLibrary& crypto = CryptoLibrary::get();
    // RAND_bytes returns 1 only on success.
    if (crypto.RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no random bytes for the installation token");
    std::string text = lowerHex(bytes);
    // The raw bytes are wiped, so only the hex copy remains.
    crypto.OPENSSL_cleanse(bytes.data(), bytes.size());
    return text;
}

// False when another process made the file first.
bool writeNew(const std::filesystem::path& file, const std::string& token)
{
    // O_EXCL makes creation atomic: of two processes racing, exactly one gets the file and the
    // other sees EEXIST.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EEXIST)
            return false;
        throw std::system_error(errno, std::generic_category(), "cannot keep the installation token");
    }
    // fchmod sets exactly 0600 whatever the umask did to the create mode; a short write counts as
    // a failure.
    if (::fchmod(fd.get(), 0600) != 0 || ::write(fd.get(), token.data(), token.size()) != static_cast<ssize_t>(token.size()) ||
        ::fsync(fd.get()) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int error = errno;
        ::unlink(file.c_str());
        throw std::system_error(error, std::generic_category(), "cannot keep the installation token");
    }
    return true;
}

} // namespace

std::string load(const std::filesystem::path& file)
{
    Folders::ensure(file.parent_path(), 0700);
    // Two rounds: the second covers losing the creation race to another process after the first
    // read found nothing usable.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto kept = readKept(file)) {
            if (wellFormed(*kept))
                return *kept;
            // Damaged: this installation takes a new identity rather than none.
            ::unlink(file.c_str());
        }
        const std::string token = fresh();
        if (writeNew(file, token))
            return token;
    }
    // Reached only when both attempts found that another process had just created the file.
    throw std::system_error(std::make_error_code(std::errc::file_exists), "cannot keep the installation token");
}

} // namespace amb::InstallationToken
