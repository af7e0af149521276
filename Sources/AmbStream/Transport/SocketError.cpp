/*
 * Formats the text of a socket error from the operation, the system's message for the error
 * number, and the number itself.
 */
#include "AmbStream/Transport/SocketError.h"

#include <system_error>

namespace amb {

std::string SocketError::describe() const
{
    return op + " failed: " + std::system_category().message(code) + " (" + std::to_string(code) + ")";
}

} // namespace amb
