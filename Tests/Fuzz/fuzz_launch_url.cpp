// Launch URLs from arbitrary text: never crashes, and whatever the parser accepts comes back unchanged
// through the writer.
#include "AmbCore/Migration/LaunchURL.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = amb::LaunchURL::parse(text)) {
        if (amb::LaunchURL::parse(url->text()) != url)
            std::abort();
    }
    // Any record the writer makes parses back to itself when its bundle is valid.
    const amb::LaunchURL written{"launch", "com.example.app", {std::string(text), ""}};
    if (amb::LaunchURL::parse(written.text()) != written)
        std::abort();
    return 0;
}
