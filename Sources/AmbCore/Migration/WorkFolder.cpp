/*
 * Creates a work folder beside the share when constructed and deletes its whole tree when
 * destroyed.
 */
#include "AmbCore/Migration/WorkFolder.h"

#include "AmbCore/Migration/RemoveTree.h"
#include "AmbCore/Migration/ShareIO.h"

namespace amb {

WorkFolder::WorkFolder(const std::filesystem::path& shareRoot) : path_(ShareIO::makeWorkFolder(shareRoot)) {}

WorkFolder::~WorkFolder()
{
    // Everything is caught because destructors are noexcept, so an escaping exception would
    // terminate the program.
    try {
        removeTree(path_);
    } catch (...) {
    }
}

} // namespace amb
