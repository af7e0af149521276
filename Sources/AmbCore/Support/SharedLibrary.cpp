/*
 * Wraps dlopen and dlsym, turning failures into std::runtime_error that carries dlerror's text
 * when there is any. RTLD_NODELETE keeps the library mapped after dlclose.
 */
#include "AmbCore/Support/SharedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace amb {
namespace {

std::string loaderMessage(const std::string& fallback)
{
    const char* message = ::dlerror();
    return message ? message : fallback;
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& name)
    : handle_(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
{
    if (!handle_)
        throw std::runtime_error(loaderMessage("cannot load " + name));
}

void* SharedLibrary::address(const char* name) const
{
    ::dlerror();
    void* address = ::dlsym(handle_.get(), name);
    if (!address)
        throw std::runtime_error(loaderMessage(std::string("no symbol ") + name));
    return address;
}

void SharedLibrary::Close::operator()(void* handle) const
{
    ::dlclose(handle);
}

} // namespace amb
