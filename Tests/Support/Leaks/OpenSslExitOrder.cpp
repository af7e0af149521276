// For suites whose worker threads use OpenSSL (signature checks, digests). A worker frees its OpenSSL state from a
// thread-exit handler, and the pool's threads are detached: at exit the pool's wait can return while that handler
// is still to run, and OpenSSL's own exit clean-up, once it has run, leaves the state unfreed for the leak check.
// Started here without that clean-up, OpenSSL keeps its per-thread key to the end, so every worker frees its state
// whenever it ends; what OpenSSL itself holds stays reachable from its globals and is not a leak.
#include <openssl/crypto.h>

namespace {

const int openSslStarted = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

} // namespace
