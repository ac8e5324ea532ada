// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plugs the temporary-files, large-files and apps views into the window.

namespace views {

class MainView;

// Registers JunkView, LargeView and AppsView for their sections.
void installJunkLargeApps(MainView& view);

} // namespace views
