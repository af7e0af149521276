/*
 * Destructor deletes the owned tree and swallows every exception, since destructors must not
 * throw.
 */
#include "AmbCore/Migration/ScopedFolder.h"

#include "AmbCore/Migration/RemoveTree.h"

namespace amb {

ScopedFolder::~ScopedFolder()
{
    try {
        removeTree(path_);
    } catch (...) {
    }
}

} // namespace amb
