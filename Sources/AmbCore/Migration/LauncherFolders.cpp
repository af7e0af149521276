/*
 * Both launcher folders are the user's Applications folder joined with a folder name taken from
 * ShimNaming.
 */
#include "AmbCore/Migration/LauncherFolders.h"

#include "AmbCore/Model/ShimNaming.h"
#include "AmbCore/Support/Folders.h"

namespace amb::LauncherFolders {

std::filesystem::path current()
{
    return Folders::userApplications() / ShimNaming::folderName;
}

std::filesystem::path legacy()
{
    return Folders::userApplications() / ShimNaming::legacyFolderName;
}

} // namespace amb::LauncherFolders
