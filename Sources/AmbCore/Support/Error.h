#pragma once

#include <exception>
#include <string>

namespace amb {

// Base of every thrown error of the system. `description()` is the user-facing English text.
class Error : public std::exception {
public:
    virtual std::string description() const = 0;

    const char* what() const noexcept override
    {
        try {
            whatCache_ = description();
        } catch (...) {
            return "error";
        }
        return whatCache_.c_str();
    }

private:
    mutable std::string whatCache_;
};

} // namespace amb
