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
#include <optional>
#include <plist/plist.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace selfcheck {

namespace {

// Prints one rule's line; `all` goes false with the first rule that did not hold.
void line(std::ostream& out, bool held, const std::string& text, bool& all) {
    out << (held ? "ok  " : "FAIL") << ' ' << text << '\n';
    all = all && held;
}

// The run's own folder, made fresh inside the scratch folder, and everything the
// rules need made inside it: each folder and file is made exclusively, relative to
// a descriptor of the folder above, and no link is ever followed, so nothing that
// was there before (a link planted to a user's folder or to another app) is
// written through. Preparation errors are ignored: a rule whose preparation
// failed simply fails.
class RunFolder {
public:
    // Makes a new folder with a unique name inside `base`, for the owner only.
    explicit RunFolder(const std::string& base) {
        std::string name = base + "/run-XXXXXX";
        if (mkdtemp(name.data())) path_ = name;
        if (!path_.empty())
            fd_ = open(path_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    ~RunFolder() {
        if (fd_ >= 0) close(fd_);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool made() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Makes the folders of rel; the last one must be new. (A folder on the way that
    // exists already was made by this run: the run's folder started empty.)
    bool folders(const std::string& rel) const {
        const int fd = walk(rel, true);
        if (fd < 0) return false;
        close(fd);
        return true;
    }
    // Makes the new file rel (its folder must be there) with `data`, or with `size`
    // allocated bytes (not sparse: the blocks are what the large-file search measures).
    bool file(const std::string& rel, std::string_view data, off_t size = 0) const {
        const size_t slash = rel.rfind('/');
        const int dir = slash == std::string::npos ? dup(fd_) : walk(rel.substr(0, slash), false);
        if (dir < 0) return false;
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        const int fd =
            openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        close(dir);
        if (fd < 0) return false;
        bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
        if (ok && size > 0 && posix_fallocate(fd, 0, size) != 0) ok = false;
        close(fd);
        return ok;
    }

private:
    // Opens the folder rel below the run folder without following links, making
    // each step (exclusively) when `make`; -1 on failure.
    int walk(const std::string& rel, bool make) const {
        int fd = dup(fd_);
        size_t at = 0;
        while (fd >= 0 && at < rel.size()) {
            const size_t slash = rel.find('/', at);
            const std::string step = rel.substr(at, slash - at);
            at = slash == std::string::npos ? rel.size() : slash + 1;
            if (step.empty()) continue;
            if (make && mkdirat(fd, step.c_str(), 0700) != 0 &&
                (errno != EEXIST || at == rel.size())) {
                close(fd);
                return -1;
            }
            const int next =
                openat(fd, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        return fd;
    }

    std::string path_;
    int fd_ = -1;
};

// The scratch folder sits in a temporary folder that other users may share, under
// a name anyone can guess. It is used only when it is a real folder of this user
// that nobody else can write to; otherwise someone could have planted it, or a
// link in it, to turn the emptying and deleting below onto the user's own files.
// `made` tells whether this run made it.
bool ownScratch(const std::string& base, bool& made) {
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos && slash > 0) (void)platform::makeFolders(base.substr(0, slash));
    made = mkdir(base.c_str(), 0700) == 0;
    struct stat st {};
    return lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string infoText(const std::string& bundleID) {
    const platform::Plist dict = platform::textDictionary(
        {{"CFBundleIdentifier", bundleID}, {"CFBundlePackageType", "APPL"}});
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(dict.get(), &xml, &len);
    std::string out = xml ? std::string(xml, len) : std::string();
    plist_to_xml_free(xml);
    return out;
}

bool listableAndEmpty(platform::System& sys, const std::string& dir) {
    return sys.canOpenDir(dir) && sys.contents(dir).empty();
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
    const std::string scratch = sys.resolvedPath(platform::temporaryDirectory()) + "/" + selfID;
    bool madeScratch = false;
    const bool ours = ownScratch(scratch, madeScratch);
    // Every rule works in a folder this run makes fresh inside the scratch folder;
    // whatever an earlier run or anyone else left in the scratch folder is never
    // used, changed or removed.
    std::optional<RunFolder> run;
    if (ours) run.emplace(scratch);
    const bool ready = run && run->made();
    const std::string base = ready ? run->path() : scratch + "/run";
    const std::string app = base + "/SelfTest.app";
    // The scratch app's leftovers go into a Library folder of the run's folder, not
    // the home's: a home without a Library folder (as this host lays one out) keeps
    // having none, and no file of the user's Library is ever near the rules.
    const std::string library = base + "/Library";
    const std::string ownLeftover = library + "/Caches/" + selfID;
    const std::string similarLeftover = library + "/Caches/" + selfID + "-other";
    std::vector<std::string> trashed;

    // Every rule below works inside the run's folder; nothing else is emptied,
    // moved or deleted.
    {
        bool held = false;
        if (ready && run->folders("cache/sub") && run->file("cache/sub/a", {}) &&
            run->file("keep", {}))
            held = cleanup::Junk::emptyContents(sys, base + "/cache") == 0 &&
                   listableAndEmpty(sys, base + "/cache") && sys.exists(base + "/keep");
        line(out, held, "cache emptied, folder and neighbour kept", all);
    }
    {
        bool held = false;
        if (ready) {
            const cleanup::Junk outside{"x", "", base, std::nullopt, "", std::nullopt};
            held = outside.empty(sys) == 1 && sys.exists(base + "/keep");
        }
        line(out, held, "a folder outside the list is refused", all);
    }
    std::vector<large::BigFile> found;
    {
        bool held = false;
        if (ready && run->file("big.mov", {}, 101000000)) {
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
        if (ready && run->folders("SelfTest.app/Contents") &&
            run->folders("Library/Caches/" + selfID) &&
            run->folders("Library/Caches/" + selfID + "-other") &&
            run->file("SelfTest.app/Contents/Info.plist", infoText(selfID)))
            record = apps::InstalledApp::read(sys, app);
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

    // Clean-up, every error ignored: only what this run made. The run's folder holds
    // nothing else (made fresh, for the owner only), and the removal never follows a
    // link, so nothing outside it can go; the scratch folder goes only when this run
    // made it and it is empty again. A scratch folder that was not ours is left
    // alone entirely.
    if (ready) {
        (void)sys.remove(similarLeftover);
        (void)sys.remove(ownLeftover);
        (void)sys.remove(base);
    }
    if (madeScratch) (void)rmdir(scratch.c_str());
    for (const std::string& p : trashed) removeOwnTrashed(sys, p, {app, ownLeftover});
    return all;
}

} // namespace selfcheck
