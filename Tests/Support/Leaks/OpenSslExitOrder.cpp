// For suites whose worker threads use OpenSSL (signature checks, HTTPS through curl). OpenSSL frees a thread's
// state when the thread ends, but not once its own exit handler has run, and the shared worker pool joins its
// threads only at exit. Started here, before any pool exists, OpenSSL's handler runs after the pool is gone, so
// the leak check finds nothing of it.
#include <openssl/crypto.h>

namespace {

// With no option at all the call returns before registering anything.
const int openSslStarted = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

} // namespace
