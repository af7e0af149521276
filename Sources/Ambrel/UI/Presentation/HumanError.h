#pragma once

#include <span>
#include <string>
#include <string_view>

// The one rewording of raw error texts for the user, and the support text behind "Copy details".
namespace amb::HumanError {

// One sentence for the error banner. `inserted` are the outside texts (app names, paths) filled into `raw`:
// they are blanked before the known failures are matched, so a name the user chose never picks a row.
std::string summary(std::string_view raw, std::span<const std::string> inserted = {});

// `raw`, a blank line, then the product, its version, build and architecture, and the system's version.
std::string details(std::string_view raw);

} // namespace amb::HumanError
