#pragma once

#include "AmbCore/Model/MigratedApp.h"

#include <vector>

namespace amb {

// What the review of the favourites offer shows: the first four kept apps, or, with nothing kept, three sample
// apps made for system apps (their paths all the app's own).
std::vector<MigratedApp> previewDockOffer(const std::vector<MigratedApp>& kept, Timestamp now);

} // namespace amb
