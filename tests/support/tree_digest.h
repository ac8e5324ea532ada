// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A checksum of a whole tree, for tests that must show nothing outside their target
// changed.

#include <cstdint>
#include <string>

namespace testing_support {

// Every entry below root (relative names, kinds, modes, sizes, file contents, link
// targets), links never followed; `except` (a path below root) and what it holds
// left out. Equal digests: nothing below root was added, removed or changed.
uint64_t treeDigest(const std::string& root, const std::string& except = {});

} // namespace testing_support
