#pragma once

#include "Ambrel/Sharing/OutsideQuestion.h"

namespace amb::OutsideDialog {

// Shows the question modally, in front, and returns the button chosen (closing it is "Cancel").
OutsideAnswer ask(const OutsideQuestion& question);

} // namespace amb::OutsideDialog
