#pragma once

#include "AmbCore/Scanner/InfoPlist.h"

#include <filesystem>
#include <string>
#include <vector>

namespace amb::ShimInfoPlist {

// The launcher's document types from the kept app's: only the type keys, role "Viewer", rank "Alternate".
// Empty node when the kept app's value is missing or not an array of dictionaries.
InfoPlist::Node documentTypes(const void* keptAppPlist);

// Every MIME type the document types name, in order, without repeats.
std::vector<std::string> mimeTypes(const void* documentTypes);

// XML text of a property-list node.
std::string xml(const void* node);

} // namespace amb::ShimInfoPlist
