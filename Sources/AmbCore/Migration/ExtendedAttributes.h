#pragma once

namespace amb {

// Copies the extended attributes a user may carry between open files or folders: every "user." attribute
// and the access-control lists ("system.posix_acl_access", "system.posix_acl_default") when present.
// A source on a file system without attributes has none. Returns 0, or the errno of the failing call.
int copyExtendedAttributes(int fromFd, int toFd);

} // namespace amb
