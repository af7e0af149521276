#pragma once

#include <exception>
#include <memory>
#include <string>

namespace amb {

// Base of every thrown error of the system. Its text is made once, when the error is made, and never changes,
// so an error can be copied, handed to another thread and rethrown as itself.
class Error : public std::exception {
public:
    // The user-facing English text.
    const std::string& description() const noexcept { return *text_; }
    const char* what() const noexcept override { return text_->c_str(); }

protected:
    Error() = default;
    // Called once by each constructor of a derived error, with the text its values make.
    void setText(std::string text) { text_ = std::make_shared<const std::string>(std::move(text)); }

private:
    // Shared, so that copying an error (as throwing does) cannot fail for want of memory.
    std::shared_ptr<const std::string> text_ = std::make_shared<const std::string>("error");
};

} // namespace amb
