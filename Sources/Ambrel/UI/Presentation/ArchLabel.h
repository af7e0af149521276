#pragma once

#include "AmbCore/Scanner/ArchClass.h"

#include <string>

namespace amb::ArchLabel {

// The localized name of an architecture class.
std::string text(ArchClass archClass);

} // namespace amb::ArchLabel
