// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks run in a child process, for tests that change what a process may do
// (its mount namespace, its descriptor limit, a seccomp filter) or that must
// survive a crash of the code under test.

#include <functional>
#include <string>

namespace testing_support {

// Runs body in a child process and gives back what it reports: "" when every check
// held, else the first failure. A child that dies or runs past `seconds` is a
// failure too.
std::string inChild(const std::function<std::string()>& body, unsigned seconds = 30);

// In a child: a mount namespace of its own with every mount private, so mounts can
// be made without touching the machine's. Root does it directly; otherwise a user
// namespace where this user is mapped to itself. "" on success, else why not.
std::string ownMountNamespace();

} // namespace testing_support
