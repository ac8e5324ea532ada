// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Property-list files read and written with libplist (XML or binary).

#include <plist/plist.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace platform {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The file's root node; null when it cannot be read or parsed. Read as a file
// from outside (outside_file.h): a regular file of at most plistCap bytes.
Plist readPlist(const std::string& path);

// Writes the node as an XML property list over path, atomically and with no
// temporary file left behind (replaceFile in own_file.h), for the owner only. False
// on failure.
bool writePlistAtomically(const std::string& path, plist_t node);

// A dictionary of string values, one for each key and text, in that order.
Plist textDictionary(std::initializer_list<std::pair<const char*, std::string>> entries);

// The text of a dictionary's string value under key, when it is a string.
bool plistText(plist_t dict, const char* key, std::string& out);

} // namespace platform
