#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace amb {

// One parsed absolute address. The parsed handle is the very object handed to the HTTP client, so what is
// checked is what is connected to.
class Url {
public:
    // Absent when the text is not an absolute address with a scheme.
    static std::optional<Url> parse(std::string_view text);

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept = default;
    Url& operator=(Url&&) noexcept = default;
    ~Url();

    // The address as it was written.
    const std::string& absoluteString() const { return text_; }
    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;
    // The last component of the path, percent-escapes decoded; empty when the path ends in "/".
    std::string lastPathComponent() const;

    Curl_URL* handle() const { return handle_.get(); }

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    struct Free {
        void operator()(Curl_URL* url) const;
    };
    Url(std::string text, std::unique_ptr<Curl_URL, Free> handle) : text_(std::move(text)), handle_(std::move(handle)) {}

    std::string text_;
    std::unique_ptr<Curl_URL, Free> handle_;
};

} // namespace amb
