// The removal sends the owed deletion through libcurl on a worker thread that lives until the process ends;
// OpenSSL keeps per-thread state (its error queue and random generator) for that thread, which is still held
// when the leak check runs. That state is OpenSSL's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
