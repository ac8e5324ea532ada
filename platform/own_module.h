// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own loadable parts: shared objects that only some modes need, so that
// the others start without loading their libraries.

#include <string>
#include <vector>

namespace platform {

// Where a part named `file` is looked for, in order: beside the running binary (a
// build folder), then in the program's library folder relative to it (an install).
[[nodiscard]] std::vector<std::string> ownModulePaths(const std::string& executable,
                                                      const std::string& file);

struct OwnFunction {
    void* function = nullptr; // null when the part or its function could not be loaded
    std::string problem;      // why, in the loader's words
};

// Loads the first of ownModulePaths(/proc/self/exe, file) that exists and takes its
// function `symbol`. The part stays loaded for the life of the process.
[[nodiscard]] OwnFunction loadOwnFunction(const std::string& file, const char* symbol);

} // namespace platform
