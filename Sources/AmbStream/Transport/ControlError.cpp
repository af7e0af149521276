/*
 * Makes a new exception object for a stored failure, keeping each known error type with its
 * contents, so that every receiver of a failure can hold its own copy.
 */
#include "AmbStream/Transport/ControlError.h"

#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Wire/WireError.h"
#include "AmbStream/Transport/SocketError.h"

#include <stdexcept>

namespace amb {

std::exception_ptr copyOfError(const std::exception_ptr& error)
{
    // An empty pointer gives an empty pointer.
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const ControlError& e) {
        return std::make_exception_ptr(ControlError(e));
    } catch (const SocketError& e) {
        return std::make_exception_ptr(SocketError(e));
    } catch (const WireError& e) {
        return std::make_exception_ptr(WireError(e));
    } catch (const JsonError& e) {
        return std::make_exception_ptr(JsonError(e));
    } catch (const std::exception& e) {
        // Any other standard exception keeps only its what() text, as a std::runtime_error; a
        // throw of anything else becomes "unknown error".
        return std::make_exception_ptr(std::runtime_error(e.what()));
    } catch (...) {
        return std::make_exception_ptr(std::runtime_error("unknown error"));
    }
}

} // namespace amb
