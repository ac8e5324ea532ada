// SPDX-License-Identifier: GPL-3.0-or-later
#include "selfcheck/selftest.h"

#include "apps/installed.h"
#include "apps/uninstall.h"
#include "cleanup/junk.h"
#include "core/foundation.h"
#include "large/bigfile.h"
#include "platform/app_id.h"
#include "platform/env.h"
#include "platform/own_file.h"
#include "platform/path.h"
#include "platform/plist.h"
#include "platform/system.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace selfcheck {

namespace {

// Prints one rule's line; `all` goes false with the first rule that did not hold.
void line(std::ostream& out, bool held, const std::string& text, bool& all) {
    out << (held ? "ok  " : "FAIL") << ' ' << text << '\n';
    all = all && held;
}

// Preparation errors are ignored: a rule whose preparation failed simply fails.
void makeFolders(const std::string& path) {
    (void)platform::makeFolders(path);
}

void makeFile(const std::string& path, off_t size = 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Allocated, not sparse: the blocks are what the large-file search measures.
    // A failed truncation too leaves a file its rule then finds wrong, so that rule fails.
    if (size > 0 && posix_fallocate(fd, 0, size) != 0 && ftruncate(fd, 0) != 0) {
    }
    close(fd);
}

// The scratch folder sits in a temporary folder that other users may share, under
// a name anyone can guess. It is used only when it is a real folder of this user
// that nobody else can write to; otherwise someone could have planted it, or a
// link in it, to turn the emptying and deleting below onto the user's own files.
bool ownScratch(const std::string& base) {
    makeFolders(base);
    struct stat st {};
    return lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool listableAndEmpty(platform::System& sys, const std::string& dir) {
    return sys.canOpenDir(dir) && sys.contents(dir).empty();
}

void writeInfo(const std::string& path, const std::string& bundleID) {
    const platform::Plist dict = platform::textDictionary(
        {{"CFBundleIdentifier", bundleID}, {"CFBundlePackageType", "APPL"}});
    (void)platform::writePlistAtomically(path, dict.get());
}

// Deletes an item the self-check moved to the Trash, with its record, and only
// when the record says it came from one of the self-check's own places: a name in
// the Trash that something else has taken meanwhile (the user's own file, put
// there under the same name) stays.
void removeOwnTrashed(platform::System& sys, const std::string& trashed,
                      std::initializer_list<std::string> origins) {
    const std::optional<std::string> from = sys.trashOrigin(trashed);
    if (!from) return;
    for (const std::string& o : origins)
        if (platform::tidyPath(*from) == platform::tidyPath(o)) {
            (void)sys.removeFromTrash(trashed);
            return;
        }
}

} // namespace

bool selfTest(platform::System& sys, std::ostream& out) {
    bool all = true;
    const std::string selfID = std::string(platform::appID) + "-selftest";
    // The temporary folder with its links resolved: removal follows no link on the
    // way to what it removes, so the scratch folder is named through real folders.
    const std::string base = sys.resolvedPath(platform::temporaryDirectory()) + "/" + selfID;
    const std::string app = base + "/SelfTest.app";
    // The scratch app's leftovers go into a Library folder of the scratch folder, not
    // the home's: a home without a Library folder (as this host lays one out) keeps
    // having none, and no file of the user's Library is ever near the rules.
    const std::string library = base + "/Library";
    const std::string ownLeftover = library + "/Caches/" + selfID;
    const std::string similarLeftover = library + "/Caches/" + selfID + "-other";
    std::vector<std::string> trashed;
    const bool ours = ownScratch(base);

    // Every rule below works inside base, or on the two leftovers named after the
    // self-check's own identifier; nothing else is emptied, moved or deleted.
    {
        bool held = false;
        if (ours) {
            makeFolders(base + "/cache/sub");
            makeFile(base + "/cache/sub/a");
            makeFile(base + "/keep");
            held = cleanup::Junk::emptyContents(sys, base + "/cache") == 0 &&
                   listableAndEmpty(sys, base + "/cache") && sys.exists(base + "/keep");
        }
        line(out, held, "cache emptied, folder and neighbour kept", all);
    }
    {
        bool held = false;
        if (ours) {
            const cleanup::Junk outside{"x", "", base, std::nullopt, "", std::nullopt};
            held = outside.empty(sys) == 1 && sys.exists(base + "/keep");
        }
        line(out, held, "a folder outside the list is refused", all);
    }
    std::vector<large::BigFile> found;
    {
        bool held = false;
        if (ours) {
            makeFile(base + "/big.mov", 101000000);
            found = large::BigFile::find(sys, std::vector<std::string>{base});
            held = found.size() == 1 && std::filesystem::path(found[0].url).filename() == "big.mov";
        }
        line(out, held, "large file found", all);
    }
    {
        bool held = false;
        std::string moved;
        if (!found.empty()) {
            const platform::Result<std::string> r = found[0].trash(sys);
            if (r && !r.value().empty()) {
                moved = r.value();
                held = !sys.exists(base + "/big.mov") && sys.exists(moved);
            }
        }
        line(out, held, "large file is in the Trash", all);
        // The Trash is left as it was.
        if (!moved.empty()) removeOwnTrashed(sys, moved, {base + "/big.mov"});
    }
    {
        const large::BigFile synced{core::cloudRoot() + "/selftest-does-not-exist", 1,
                                    std::time(nullptr), true};
        const platform::Result<std::string> r = synced.trash(sys);
        line(out, !r || r.value().empty(), "a file in iCloud Drive is refused", all);
    }
    {
        bool held = true;
        for (const char* bad : {"", "..", "a", "../x.y", "a/b.c", "com."})
            if (apps::InstalledApp::safeID(bad)) held = false;
        line(out, held && apps::InstalledApp::safeID("com.example.App-2"),
             "bad identifiers are refused", all);
    }
    {
        std::optional<apps::InstalledApp> record;
        if (ours) {
            makeFolders(app + "/Contents");
            makeFolders(ownLeftover);
            makeFolders(similarLeftover);
            writeInfo(app + "/Contents/Info.plist", selfID);
            record = apps::InstalledApp::read(sys, app);
        }
        if (!record) {
            line(out, false, "app removal", all);
        } else {
            const auto r = apps::uninstall(
                sys, *record, [&](const std::string& p) { trashed.push_back(p); }, core::greek(),
                library);
            if (!r || r.value() != 0) {
                line(out, false, "app removal", all);
            } else {
                line(out,
                     trashed.size() == 2 && !sys.exists(app) && !sys.exists(ownLeftover) &&
                         sys.exists(similarLeftover),
                     "app and its own leftovers moved, similar name kept", all);
            }
        }
    }

    // Clean-up, every error ignored. base is deleted only when it was ours; the
    // removal never follows a link, so nothing outside these items can go.
    (void)sys.remove(similarLeftover);
    (void)sys.remove(ownLeftover);
    if (ours) (void)sys.remove(base);
    for (const std::string& p : trashed) removeOwnTrashed(sys, p, {app, ownLeftover});
    return all;
}

} // namespace selfcheck
