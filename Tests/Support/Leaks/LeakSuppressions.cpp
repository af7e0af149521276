// Suites that reach an HTTPS server send through libcurl on worker threads that live until the process ends;
// OpenSSL keeps per-thread state (its error queue and random generator) for them, still held when the leak
// check runs. That state is OpenSSL's, not ours. Compiled into those suites' programs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
