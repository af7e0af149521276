/*
 * Computes SHA-1 and SHA-256 of a file in one sequential read through OpenSSL's EVP digest
 * interface. Each requested digest gets its own context, created and freed through the shared
 * CryptoLibrary. Every chunk read is fed to each context, and finish turns a context into
 * lowercase hex. The path overload only opens the file and hands its descriptor to the other
 * overload.
 */
#include "AmbVM/Download/ImageDigest.h"

#include "AmbCore/Scanner/RegularFile.h"
#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/CryptoLibrary.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { CryptoLibrary::get().EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context start(const EVP_MD* kind)
{
    const CryptoLibrary& crypto = CryptoLibrary::get();
    Context context(crypto.EVP_MD_CTX_new());
    if (!context || crypto.EVP_DigestInit_ex(context.get(), kind, nullptr) != 1)
        throw std::system_error(ENOMEM, std::generic_category(), "digest");
    return context;
}

std::string finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    CryptoLibrary::get().EVP_DigestFinal_ex(context, digest, &length);
    return lowerHex({digest, length});
}

} // namespace

ImageDigests digestFile(int fd, std::uint64_t size, bool sha1, bool sha256, const DigestProgress& progress)
{
    const CryptoLibrary& crypto = CryptoLibrary::get();
    // A digest that was not asked for has no context, so the loop skips it and its result stays
    // empty.
    const Context one = sha1 ? start(crypto.EVP_sha1()) : nullptr;
    const Context two = sha256 ? start(crypto.EVP_sha256()) : nullptr;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> chunk(digestChunkBytes);
    std::uint64_t total = 0;
    std::int64_t last = -1;
    for (;;) {
        // Reads by offset, so the descriptor's own position is neither used nor moved. The file is
        // read from offset 0 whatever was done with the descriptor before.
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0)
            break;
        if (one)
            crypto.EVP_DigestUpdate(one.get(), chunk.data(), static_cast<std::size_t>(n));
        if (two)
            crypto.EVP_DigestUpdate(two.get(), chunk.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        // Reports whole percents. With size 20 MiB and 8 MiB chunks the values are 40, 80 and 100.
        // With size 0 every chunk counts as 100, so only the first chunk reports.
        const auto percent = static_cast<std::int64_t>(size > 0 ? total * 100 / size : 100);
        if (percent != last) {
            if (progress)
                progress(static_cast<double>(std::min<std::int64_t>(percent, 100)) / 100.0);
            last = percent;
        }
    }
    ImageDigests out;
    if (one)
        out.sha1 = finish(one.get());
    if (two)
        out.sha256 = finish(two.get());
    return out;
}

ImageDigests digestFile(const std::filesystem::path& file, std::uint64_t size, bool sha1, bool sha256,
                        const DigestProgress& progress)
{
    // Regular files only, opened without waiting: a FIFO at the path would block the digest for ever.
    const RegularFile::Opened opened = RegularFile::open(file);
    return digestFile(opened.fd.get(), size, sha1, sha256, progress);
}

} // namespace amb
