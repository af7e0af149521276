#pragma once

#include "AmbCore/Wire/GuestWindow.h"

#include <exception>
#include <vector>

namespace amb {

// Two rules of the launch path: which guest windows of a launched app the host shows, and which failed launch
// request may still be starting the app.
namespace LaunchPolicy {

// Normal windows (layer 0) on screen; without any, on-screen panels that can stand alone (`StandalonePanel`) and
// are attached to no other window. Input order is kept.
std::vector<GuestWindow> windowsToShow(const std::vector<GuestWindow>& windows);
// Only a request that got no reply in time: the app may still come up.
bool isPending(const std::exception_ptr& error);

} // namespace LaunchPolicy
} // namespace amb
