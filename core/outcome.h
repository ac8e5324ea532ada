// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result of one eviction pass and its one-sentence-per-finding summary.

#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct Outcome {
    int64_t removed = 0;
    int64_t freed = 0;
    int64_t kept = 0;
    int64_t recent = 0;
    int64_t inUse = 0;
    int64_t notUploaded = 0;
    int64_t refused = 0;
    int64_t looping = 0;
    std::vector<std::string> keptPaths;
    std::vector<std::string> waiting;
    std::string lastError;
    bool stopped = false;

    // The summary in the interface language, as the command line prints it.
    std::string summary() const;
    std::string summary(bool greek) const;
    // The summary in this host's words, as the window shows it.
    std::string shownSummary(bool greek) const;

private:
    std::string summary(bool greek, bool shown) const;
};

} // namespace core
