#pragma once
// Property-list files read and written with libplist (XML or binary).

#include <plist/plist.h>

#include <memory>
#include <string>

namespace platform {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// What a temporary file's name adds to the name of the file it will replace
// (followed by the writer's process id).
inline constexpr const char* tempMark = ".tmp.";

// The file's root node; null when it cannot be read or parsed. Read as a file
// from outside (outside_file.h): a regular file of at most plistCap bytes.
Plist readPlist(const std::string& path);

// Writes the node as an XML property list through a temporary file in the same
// folder, synced, then renamed over path, so a reader never sees half a file and no
// temporary name is left behind unless the writer dies between naming the
// complete file and renaming it. False on failure.
bool writePlistAtomically(const std::string& path, plist_t node);

// The text of a dictionary's string value under key, when it is a string.
bool plistText(plist_t dict, const char* key, std::string& out);

} // namespace platform
