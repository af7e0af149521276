#pragma once

namespace amb {

// Ends the process from any thread: flushes the log and standard output, then leaves at once, so that no
// static destructor runs while reader threads still use what it would destroy.
[[noreturn]] void exitProcess(int status);

} // namespace amb
