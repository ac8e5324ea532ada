// SPDX-License-Identifier: GPL-3.0-or-later
// The actions behind the temporary-files, large-files and apps sections: each asks
// first where it destroys anything, runs its work off the main thread and leaves one
// result line for the view.
#include "model/model.h"

#include "apps/uninstall.h"
#include "core/foundation.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/wording.h"

#include <algorithm>

namespace model {

namespace {

// Empties temporary folders, moves large files to the Trash, uninstalls apps and fills the lists
// those actions work on. A destructive action asks through a modal alert, marks itself as running,
// hands its work to background() and ends in a callback on the main thread that clears the mark
// and stores a result line. Emptyings and moves to the Trash are marked per item in emptying_ and
// trashing_, so different items may overlap. The two list loads and the uninstall share busy_, so
// one of them at a time runs and a request made meanwhile is dropped.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    // An empty pattern is found at every position, so the loop below would never end.
    if (what.empty()) return text;
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The findings but the one with this identity, in their order.
template <class T> std::vector<T> without(const std::vector<T>& list, const std::string& id) {
    std::vector<T> rest;
    // An id that is not in the list gives a full copy, so a list that no longer holds the item
    // stays as it was.
    for (const T& item : list)
        if (item.id() != id) rest.push_back(item);
    return rest;
}

} // namespace

template <class List> void Model::measureEach(List& list, Field field) {
    // Each result is stored by index when it comes, in whatever order they finish.
    for (size_t i = 0; i < list.size(); ++i) {
        // The worker gets a copy of the url alone; the list itself is read and written on the main
        // thread.
        const std::string url = list[i].url();
        background<int64_t>([url] { return core::scan(url)->root().local; },
                            [this, &list, field, i](int64_t bytes) {
                                // The index was taken when the work was queued, so entries must
                                // keep their positions until the result comes; a list that has
                                // become shorter is left untouched.
                                if (i >= list.size()) return;
                                list[i].size = bytes;
                                // One element changed in place, which assign() does not cover, so
                                // the signal is sent by hand, once for each result.
                                emit changed(field);
                            },
                            defaultPriority);
    }
}

// The list is absent while the work runs, which keeps "not known yet" apart from an empty list,
// meaning that nothing was found.
template <class T>
void Model::load(std::optional<std::vector<T>>& list, Field field,
                 std::function<std::vector<T>()> work) {
    if (busy_) return;
    // Set before the work is queued, so a second request on the main thread already finds it.
    assign(busy_, true, Field::busy);
    assign(list, std::optional<std::vector<T>>(), field);
    assign(note_, std::string(), Field::note);
    background<std::vector<T>>(
        std::move(work),
        [this, &list, field](std::vector<T> found) {
            // The list is stored before busy_ falls, so whoever reacts to the end of busy finds
            // the result in place.
            assign(list, std::optional(std::move(found)), field);
            assign(busy_, false, Field::busy);
        },
        userInitiated);
}

void Model::measureRest() {
    measureEach(junk_, Field::junk);
    measureEach(places_, Field::places);
}

// Gives nothing when this entry is not being emptied, and 0 when the emptying has begun but
// removed nothing yet. The relaxed read is enough because the count stands alone and no other data
// depends on it.
std::optional<int64_t> Model::emptying(const std::string& junkId) const {
    const auto it = emptying_.find(junkId);
    if (it == emptying_.end()) return std::nullopt;
    return it->second->load(std::memory_order_relaxed);
}

void Model::empty(const cleanup::Junk& entry) {
    // One emptying of a folder at a time: a second one would race the first over
    // the same items and count the ones the first took as failures.
    if (emptying_.count(entry.id())) return;
    platform::Alert a;
    a.style = platform::Alert::Style::warning;
    a.message = core::L("Empty " + entry.name + "?", "Να αδειάσει: " + entry.name + ";");
    // An entry that is not measured yet is shown with 0 bytes.
    const std::string size = core::gb(entry.size.value_or(0));
    a.informative =
        core::L("Permanently deletes " + size + " of temporary files. " + entry.note + ".",
                "Σβήνονται οριστικά " + size + " προσωρινά αρχεία. " + entry.note + ".");
    a.buttons = {core::L("Empty", "Άδειασμα"), core::L("Cancel", "Άκυρο")};
    // The entry is looked up again because another emptying of it may have begun while the alert
    // was open.
    if (desktop_.runAlert(a) != platform::firstButton || emptying_.count(entry.id())) return;

    // The map and the worker's closure share the counter, so erasing the map entry cannot take it
    // from under the worker.
    auto removed = std::make_shared<std::atomic<int64_t>>(0);
    emptying_[entry.id()] = removed;
    // One timer serves all emptyings. It is made on the first one and kept; 400 ms gives two to
    // three signals a second.
    if (!tasksTimer_) {
        tasksTimer_ = new QTimer(this);
        tasksTimer_->setInterval(400);
        connect(tasksTimer_, &QTimer::timeout, this, [this] { emit changed(Field::tasks); });
    }
    tasksTimer_->start();
    emit changed(Field::tasks);
    assign(junkMessage_, core::L("Emptying " + entry.name + "…", "Αδειάζει: " + entry.name + "…"),
           Field::junkMessage);
    background<int>([this, entry, removed] { return entry.empty(sys_, removed.get()); },
                    [this, id = entry.id(), name = entry.name](int failures) {
                        // Erased first, so the test that follows sees whether other emptyings
                        // still need the timer.
                        emptying_.erase(id);
                        if (emptying_.empty()) tasksTimer_->stop();
                        emit changed(Field::tasks);
                        const std::string n = std::to_string(failures);
                        assign(junkMessage_,
                               failures != 0
                                   ? core::L(name + ": " + n + " items could not be deleted.",
                                             name + ": " + n + " στοιχεία δεν σβήστηκαν.")
                                   : core::L(name + " is empty.", "Άδειασε: " + name + "."),
                               Field::junkMessage);
                        // Sizes are measured anew for all entries, but only queued here:
                        // onChange() below runs with fresh disk figures and the sizes known
                        // before.
                        measureRest();
                        const core::Disk d = core::disk();
                        assign(free_, d.free, Field::free);
                        assign(total_, d.total, Field::total);
                        onChange();
                    },
                    userInitiated);
}

void Model::loadLarge() {
    load<large::BigFile>(large_, Field::large, [this] { return large::BigFile::find(sys_); });
}

void Model::trash(const large::BigFile& file) {
    if (trashing_.count(file.id())) return;
    const std::string name(platform::lastComponent(file.url));
    // A name that counts as a document adds a warning to the text and makes the alert a critical
    // one, where Cancel is the first button.
    const bool ownWork = watch::Watcher::isDocument(name);
    const std::string text =
        (ownWork ? core::L("This looks like your own work, not a temporary file. ",
                           "Μοιάζει με δικό σου αρχείο, όχι προσωρινό. ")
                 : std::string()) +
        core::L("It moves to the Trash, and space is freed when you empty it.",
                "Πάει στον Κάδο και ο χώρος ελευθερώνεται όταν τον αδειάσεις.");
    if (!confirm(
            core::L("Move “" + name + "” to the Trash?", "Να πάει στον Κάδο το “" + name + "”;"),
            text, core::L("Move to Trash", "Στον Κάδο"), ownWork))
        return;
    // A move to the Trash can take long (a folder on a slow disk, a volume's trash
    // being made): it runs in the background and the window keeps answering.
    if (trashing_.count(file.id())) return;
    // From here until the callback a second request for this file is dropped. The callback clears
    // the mark before it looks at the result, so a failed move can be tried again.
    trashing_.insert(file.id());
    emit changed(Field::tasks);
    background<platform::Result<std::string>>(
        [this, file] { return file.trash(sys_); },
        [this, id = file.id(), name](platform::Result<std::string> moved) {
            trashing_.erase(id);
            emit changed(Field::tasks);
            if (!moved) {
                assign(note_, moved.error().description, Field::note);
                return;
            }
            // Moves do not hold busy_, so a reload may have made the list absent in the meantime.
            if (large_) assign(large_, std::optional(without(*large_, id)), Field::large);
            assign(note_, core::L("In the Trash: " + name, "Στον Κάδο: " + name), Field::note);
        },
        userInitiated);
}

void Model::loadApps() {
    load<apps::InstalledApp>(apps_, Field::apps, [this] { return apps::InstalledApp::all(sys_); });
}

void Model::uninstall(const apps::InstalledApp& app) {
    // Tested before the alert, so a running app is refused without a question.
    if (app.running(sys_)) {
        assign(note_, core::L("Quit " + app.name + " first.", "Κλείσε πρώτα: " + app.name + "."),
               Field::note);
        return;
    }
    // Collected before the question so the alert can name each item. The worker is not given this
    // list; only its length is kept, for the result line.
    const std::vector<std::string> leftovers = app.leftovers(sys_);
    const std::string n = std::to_string(leftovers.size());
    // Flatpak removes its app itself, for good; only the app's own files go to the Trash.
    const bool flatpak = app.flatpak.has_value();
    std::string text =
        flatpak ? core::L("Flatpak removes the app for good; it can be installed again from where "
                          "it came. Its " +
                              n +
                              " related items move to the Trash. These can include its settings "
                              "and data.",
                          "Το Flatpak αφαιρεί οριστικά την εφαρμογή· μπορεί να εγκατασταθεί ξανά "
                          "από εκεί που ήρθε. Τα " +
                              n +
                              " σχετικά στοιχεία της πάνε στον Κάδο. Μπορεί να έχουν ρυθμίσεις "
                              "και δεδομένα της.")
                : core::L("The app and " + n +
                              " related items move to the Trash. These can include its settings "
                              "and data saved only in the app.",
                          "Η εφαρμογή και " + n +
                              " σχετικά στοιχεία πάνε στον Κάδο. Μπορεί να έχουν ρυθμίσεις και "
                              "δεδομένα που υπάρχουν μόνο μέσα στην εφαρμογή.");
    if (flatpak && !app.flatpak->user)
        text += core::L(" The system may ask for your password first.",
                        " Το σύστημα ίσως ζητήσει πρώτα τον κωδικό σου.");
    if (!leftovers.empty()) {
        text += "\n";
        // With the home at /home/ana, /home/ana/.config/x is shown as ~/.config/x.
        for (const std::string& p : leftovers) text += "\n" + replaceAll(p, core::home(), "~");
    }
    if (!confirm(core::L("Uninstall " + app.name + "?", "Απεγκατάσταση: " + app.name + ";"), text,
                 flatpak ? core::L("Uninstall", "Απεγκατάσταση")
                         : core::L("Move to Trash", "Στον Κάδο"),
                 true))
        return;
    // A load may have taken busy_ while the alert was open; the confirmed request is then dropped
    // without a note.
    if (busy_) return;
    // A single id is enough, since busy_ admits one uninstall at a time.
    uninstalling_ = app.id();
    emit changed(Field::tasks);
    assign(busy_, true, Field::busy);
    background<platform::Result<int64_t>>(
        [this, app] { return apps::uninstall(sys_, app); },
        [this, app, found = int64_t(leftovers.size())](platform::Result<int64_t> result) {
            uninstalling_.clear();
            emit changed(Field::tasks);
            assign(busy_, false, Field::busy);
            if (!result) {
                const std::string reason = result.error().description;
                assign(note_,
                       core::L(app.name + " was not removed: " + reason,
                               "Δεν αφαιρέθηκε το " + app.name + ": " + reason),
                       Field::note);
                return;
            }
            if (apps_) assign(apps_, std::optional(without(*apps_, app.id())), Field::apps);
            std::string note =
                !app.flatpak
                    ? core::L("In the Trash: " + app.name + ".", "Στον Κάδο: " + app.name + ".")
                    : core::L("Removed by Flatpak: " + app.name + ".",
                              "Αφαιρέθηκε από το Flatpak: " + app.name + ".");
            // The result counts the related items that stayed behind. With 5 found and 2 left, 3
            // were moved, so this sentence and the partial one with 2 both appear; with 2 found
            // and 2 left, only the partial one does.
            if (app.flatpak && found - result.value() >= 1)
                note +=
                    core::L(" Its own files are in the Trash.", " Τα αρχεία της είναι στον Κάδο.");
            if (result.value() >= 1) {
                const std::string k = std::to_string(result.value());
                note += replaceAll(
                    std::string(
                        platform::shown(platform::Text::uninstallPartial).in(core::greek())),
                    "{k}", k);
            }
            assign(note_, std::move(note), Field::note);
        },
        userInitiated);
}

} // namespace model
