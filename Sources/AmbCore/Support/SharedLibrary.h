#pragma once

#include <exception>
#include <memory>
#include <string>
#include <variant>

namespace amb {

// A shared library loaded while the program runs, so that the loader maps it (and everything it needs) only
// when a feature first uses it instead of at every start. The library stays mapped until the process ends,
// whatever becomes of this object: threads may still be running its code, and its own exit handlers run then.
class SharedLibrary {
public:
    // Loads `name` (a soname such as "libcurl.so.4") with every symbol bound at once; throws
    // std::runtime_error with the loader's message when it cannot.
    explicit SharedLibrary(const std::string& name);

    // The function named `name`, of type `Function` (the type of the declaration in the library's header);
    // throws std::runtime_error when the library has no such symbol.
    template <class Function>
    Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    void* address(const char* name) const;

    struct Close {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Close> handle_;
};

// What `bind` reads from a library (a structure of its functions), bound on the first call for that type and kept
// for the process's life. A failure is kept too, as its message, and handed once to `failed`: later calls answer
// the same without trying again. One `bind` per type.
template <class Bound>
const std::variant<Bound, std::string>& bindOnce(Bound (*bind)(), void (*failed)(const std::string& why) = nullptr)
{
    static const std::variant<Bound, std::string> bound = [&]() -> std::variant<Bound, std::string> {
        try {
            return bind();
        } catch (const std::exception& error) {
            if (failed)
                failed(error.what());
            return std::string(error.what());
        }
    }();
    return bound;
}

} // namespace amb
