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

// The file's root node; null when it cannot be read or parsed.
Plist readPlist(const std::string& path);

// Writes the node as an XML property list through a temporary file and a rename,
// so a reader never sees half a file. False on failure.
bool writePlistAtomically(const std::string& path, plist_t node);

// The text of a dictionary's string value under key, when it is a string.
bool plistText(plist_t dict, const char* key, std::string& out);

} // namespace platform
