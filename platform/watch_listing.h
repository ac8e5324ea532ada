// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event stream's walk over a tree it starts watching: a watch on every folder,
// then its listing, with every entry's identifier. Folders are taken by several
// threads at once when the tree has many (one inotify descriptor takes watches from
// any thread), each listed relative to its parent's descriptor with one handle call
// per entry. The walk only reads: what it found is handed back whole, for the stream
// to enter in its index in one place.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The identifier of the entry name in folder dfd (or a path, with AT_FDCWD): its
// inode number with the inode's generation, read from the file handle without
// opening the entry or following a link. A file that receives an inode number
// just freed has another generation, so it is another item. Where the file
// system gives no handle, the inode number alone; 0 when the entry is gone.
uint64_t identity(int dfd, const char* name, uint64_t ino);

// What the walk does with a folder whose watch it holds.
enum class Visit {
    list,  // list it and the folders in it
    skip,  // nothing: watched and listed already (or the same folder seen elsewhere)
    moved, // nothing below it: a watched folder found under a new path
};

struct ListedEntry {
    uint64_t id;
    uint32_t name; // offset in its folder's names
    uint8_t length;
    bool dir;
};

// A folder the walk put a watch on and, unless it was moved, listed.
struct ListedFolder {
    std::string path;
    int wd = -1;
    int parent = -1;    // the watch of the folder holding it; the walk's given parent for its top
    uint64_t ino = 0;   // the folder's own inode; 0 when it could not be opened
    uint32_t order = 0; // taken once its watch is on, before its listing: 1, 2, ... in the walk
    // Bytes waiting to be read on the inotify descriptor right after its watch went on,
    // when the walk measures them; UINT32_MAX when not measured. An event read after
    // that many more bytes was queued after the watch.
    uint32_t queued = UINT32_MAX;
    bool moved = false;
    bool gone = false;    // not listed: it had moved on from path by then
    uint32_t entered = 0; // for the caller's own count of what it entered
    bool placed = false;  // set by the caller: the folder itself entered, and not handed back
    std::string names;    // the entries' names, one after the other; emptied once entered
    std::vector<ListedEntry> entries;

    [[nodiscard]] std::string_view name(const ListedEntry& e) const {
        return {names.data() + e.name, e.length};
    }
};

// The steps of a walk, told to tests that change the tree between them: a folder's
// watch is on, and its listing is done.
enum class ListingStep { watched, listed };
using ListingSteps = std::function<void(ListingStep, const std::string& path)>;
// Each event a stream has handled, told to tests that need to know how far it has
// read: the inode of the folder it came from (0 if that folder is not watched), the
// name it carries and its mask.
using HandledEvents = std::function<void(uint64_t folder, std::string_view name, uint32_t mask)>;

struct TreeListing {
    std::vector<ListedFolder> folders; // in no particular order, their entries gone
    bool watchedTop = false;           // the top folder took its watch
    bool full = false; // the system's limit of watches was reached: the rest is not watched
    // Watches of folders listed with a folder in them that was gone by the time its
    // watch was to go on: moved on with it, or on its own. Perhaps more than once.
    std::vector<int> incomplete;
};

// Watches and lists top (a folder path) and every folder below it, never following a
// link below top; top itself is opened following links when followTop. Every folder's
// watch, once on, goes to visit(wd, path), which may run on several threads at once
// and so must only read; a watch seen twice in one walk is visited once. Each folder
// listed goes to enter() on the calling thread, while the walk goes on, before its
// entries are dropped; the folders come back at the end, but for those enter()
// marked placed, which it took whole (their paths perhaps too). With steps (tests only)
// the walk runs on the calling thread alone, newest folder first, and tells each
// step as it is taken. With measureQueue, each folder's queued is measured.
TreeListing listTree(int inotifyFd, const std::string& top, int parent, uint32_t topMask,
                     uint32_t mask, bool followTop,
                     const std::function<Visit(int wd, const std::string& path)>& visit,
                     const std::function<void(ListedFolder&)>& enter,
                     const ListingSteps* steps = nullptr, bool measureQueue = false);

} // namespace platform
