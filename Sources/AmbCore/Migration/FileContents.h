#pragma once

namespace amb {

// Copies every byte from one open file to another, in the kernel where the file systems allow it and
// through a buffer otherwise. Returns 0, or the errno of the failing call.
int copyFileContents(int fromFd, int toFd);

} // namespace amb
