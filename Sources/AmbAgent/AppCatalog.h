#pragma once

#include "AmbCore/Wire/GuestApp.h"
#include "AmbCore/Wire/LaunchRequest.h"

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

namespace amb {

// The guest's applications: listing the apps of the applications folder and launching one with documents.
// Called on the main thread.
class AppCatalog {
public:
    virtual ~AppCatalog() = default;

    virtual std::vector<GuestApp> list(std::string appsDir) = 0;
    // Documents must lie under one of `openRoots` and under none of `excluded`; `allowSystemLookup` lets a
    // bundle id be found outside `appsDir`. Throws the catalog's error.
    virtual QCoro::Task<LaunchResult> launch(LaunchRequest request, std::string appsDir,
                                             std::vector<std::string> openRoots, std::vector<std::string> excluded,
                                             bool allowSystemLookup) = 0;
};

} // namespace amb
