// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of --help and --version.

#include <string>

namespace app {

// Every option with one line each, in the interface language.
[[nodiscard]] std::string helpText();

// "roomwell X.Y.Z" from the project's version.
[[nodiscard]] std::string versionLine();

} // namespace app
