// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Process facts read straight from the host: who the user is, which languages they
// prefer, and the figures of a volume. Not faked: tests set the environment instead.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// $HOME when set and absolute, else the password database's home of this user.
std::string homeFolder();

// $XDG_CONFIG_HOME when absolute, else home + "/.config". A relative value is
// ignored, as the XDG base-directory rules say.
std::string configHome();

// $XDG_DATA_HOME when absolute, else home + "/.local/share".
std::string dataHome();

// The user's language list, most preferred first: LANGUAGE (colon-separated), else
// the first of LC_ALL, LC_MESSAGES, LANG that is set. Entries as written ("el_GR.UTF-8").
std::vector<std::string> preferredLanguages();

// Language decision over an ordered list of language tags: the first English or
// Greek entry decides; none gives English.
bool greekFromLanguages(const std::vector<std::string>& languages);

// Whether the interface is Greek, by preferredLanguages(): decided once for the life
// of the process, so the host's own texts (error reasons) speak the window's language.
bool interfaceGreek();

// The user's temporary folder: $TMPDIR when set and absolute, else /tmp.
std::string temporaryDirectory();

struct VolumeFigures {
    int64_t free = 0;
    int64_t total = 0;
};
// statfs of the path; both 0 when the volume cannot be queried.
VolumeFigures volumeFigures(const std::string& path);

// Lowers the calling thread's scheduling priority (nice 10) for long background work,
// so that the interface thread gets a processor first. It stays lowered for the
// thread's life.
void lowerThreadPriority();

// Keeps file-system access from downloading evicted files. Linux has no dataless
// files, so this does nothing here; it stays the entry's first step.
void disableMaterialization();

} // namespace platform
