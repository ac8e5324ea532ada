// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Interface language, well-known folders, byte-count text and disk figures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class System;
}

namespace core {

// Whether the interface is Greek: fixed for the life of the process.
bool greek();
// el when the interface is Greek, en otherwise.
std::string L(std::string_view en, std::string_view el);

// The user's home folder and the local folder of iCloud Drive, computed once.
const std::string& home();
const std::string& cloudRoot();

// Language decision over an ordered list of language tags: the first English or
// Greek entry decides; none gives English.
bool greekFromLanguages(const std::vector<std::string>& languages);

// File-style byte-count text (decimal units) in the interface language.
std::string gb(int64_t bytes);
std::string gb(int64_t bytes, bool greek);

struct Disk {
    int64_t free = 0;
    int64_t total = 0;
};
// Free and total bytes of the volume holding home(); (0, 0) when it cannot be read.
Disk disk();

// iCloud Drive's "Optimize Mac Storage", read anew each call; on where iCloud's
// preference domain does not exist at all (no such setting, nothing downloads again).
bool optimizeOn(platform::System& sys);

// The process-wide policy that keeps walks from downloading evicted files.
void disableMaterialization();

} // namespace core
