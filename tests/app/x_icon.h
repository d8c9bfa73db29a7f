// The icon a window carries for the window manager.
#pragma once

#include <string>
#include <vector>

namespace tav::test {

// _NET_WM_ICON of the window: for each size its width, its height, then ARGB pixels; empty
// when the window has none.
std::vector<unsigned long> window_icon_property(const std::string& display, unsigned long id);

}  // namespace tav::test
