/*
 * Flushes standard output and the log first, since _exit leaves unflushed buffers unwritten.
 */
#include "AmbAgent/ProcessExit.h"

#include "AmbCore/Support/Log.h"

#include <cstdio>
#include <unistd.h>

namespace amb {

void exitProcess(int status)
{
    std::fflush(stdout);
    Log::flush();
    ::_exit(status);
}

} // namespace amb
