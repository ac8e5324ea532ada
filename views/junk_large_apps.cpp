// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/junk_large_apps.h"

#include "views/apps_view.h"
#include "views/junk_view.h"
#include "views/large_view.h"
#include "views/main_view.h"

namespace views {

// Hands the window a factory lambda for each of three sections, so each view is built from
// whichever model the window passes in when the lambda runs.
void installJunkLargeApps(MainView& view) {
    using model::Section;
    view.setView(Section::junk, [](model::Model& m) { return new JunkView(m); });
    view.setView(Section::large, [](model::Model& m) { return new LargeView(m); });
    view.setView(Section::apps, [](model::Model& m) { return new AppsView(m); });
}

} // namespace views
