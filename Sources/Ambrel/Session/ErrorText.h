#pragma once

#include <exception>
#include <string>

namespace amb {

// The text description of a caught error (an amb::Error's description, any other exception's what()).
inline std::string errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
    }
    return "unknown error";
}

} // namespace amb
