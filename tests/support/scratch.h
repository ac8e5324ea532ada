// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scratch folders for tests: real files under a fresh temporary folder, removed
// (permissions restored first) when the test ends.

#include <cstdint>
#include <string>

namespace testing_support {

class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Creates the folder (and its parents) below the scratch folder; returns its path.
    std::string dir(const std::string& rel) const;
    // Writes a file with `size` bytes of data; parents are created.
    std::string file(const std::string& rel, int64_t size = 0) const;
    // A file with logical size `size` that occupies no blocks (an evicted copy).
    std::string sparse(const std::string& rel, int64_t size) const;
    // A file of `size` bytes whose blocks are allocated without being written.
    std::string allocated(const std::string& rel, int64_t size) const;
    std::string link(const std::string& rel, const std::string& target) const;

private:
    std::string path_;
};

// The current time in whole seconds on the precise real-time clock, which stamps
// file times (time() reads a coarser clock that can trail it by a tick).
int64_t realNow();
// Sets a file's access, modification times (status change cannot be set).
void setTimes(const std::string& path, int64_t atime, int64_t mtime);
// The process's scratch HOME, made by the test main.
const std::string& scratchHome();
// Lays `home` out as this host lays a home out (.cache, .config, .local/share, iCloud
// Drive's folder, Applications, Downloads, Documents) and points HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and XDG_CACHE_HOME at it; scratchHome() then gives its path.
// FLATPAK_SYSTEM_DIR and FLATPAK_CONFIG_DIR then name scratch folders outside it.
void enterScratchHome(Scratch& home);
// Something is at the path itself (a link counts, whatever it points at).
bool present(const std::string& path);
// Creates parents of a path.
void makeParents(const std::string& path);
// Writes a file of `size` bytes at an absolute path, parents created.
void writeFile(const std::string& path, int64_t size);
// A file of `size` bytes at an absolute path whose blocks are allocated without
// being written, parents created.
void allocateFile(const std::string& path, int64_t size);

} // namespace testing_support
