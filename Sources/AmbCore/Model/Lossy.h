#pragma once

#include "AmbCore/Json/TolerantJson.h"

#include <optional>

namespace amb {

// Reads one list element without ever failing, so that an unreadable element is dropped and the others
// are kept. Never written.
template <class T>
struct Lossy {
    std::optional<T> value;
};

template <class T>
void readJson(const JsonIn& in, Lossy<T>& out)
{
    out.value = TolerantJson::attempt<T>(in.value());
}

} // namespace amb
