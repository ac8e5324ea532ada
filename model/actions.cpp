// The actions behind the temporary-files, large-files and apps sections: each asks
// first where it destroys anything, runs its work off the main thread and leaves one
// result line for the view.
#include "model/model.h"

#include "apps/uninstall.h"
#include "core/foundation.h"
#include "platform/system.h"

#include <algorithm>

namespace model {

namespace {

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

void Model::measureRest() {
    // Each result is stored by index when it comes, in whatever order they finish.
    for (size_t i = 0; i < junk_.size(); ++i) {
        const std::string url = junk_[i].url();
        background<int64_t>([url] { return core::scan(url)->root().local; },
                            [this, i](int64_t bytes) {
                                if (i >= junk_.size()) return;
                                junk_[i].size = bytes;
                                emit changed(Field::junk);
                            },
                            defaultPriority);
    }
    for (size_t i = 0; i < places_.size(); ++i) {
        const std::string url = places_[i].url();
        background<int64_t>([url] { return core::scan(url)->root().local; },
                            [this, i](int64_t bytes) {
                                if (i >= places_.size()) return;
                                places_[i].size = bytes;
                                emit changed(Field::places);
                            },
                            defaultPriority);
    }
}

void Model::empty(const cleanup::Junk& entry) {
    platform::Alert a;
    a.style = platform::Alert::Style::warning;
    a.message = core::L("Empty " + entry.name + "?", "Να αδειάσει: " + entry.name + ";");
    const std::string size = core::gb(entry.size.value_or(0));
    a.informative = core::L("Permanently deletes " + size + " of temporary files. " + entry.note + ".",
                            "Σβήνονται οριστικά " + size + " προσωρινά αρχεία. " + entry.note + ".");
    a.buttons = {core::L("Empty", "Άδειασμα"), core::L("Cancel", "Άκυρο")};
    if (desktop_.runAlert(a) != platform::firstButton) return;

    assign(junkMessage_, core::L("Emptying " + entry.name + "…", "Αδειάζει: " + entry.name + "…"),
           Field::junkMessage);
    background<int>([this, entry] { return entry.empty(sys_); },
                    [this, name = entry.name](int failures) {
                        const std::string n = std::to_string(failures);
                        assign(junkMessage_,
                               failures != 0 ? core::L(name + ": " + n + " items could not be deleted.",
                                                       name + ": " + n + " στοιχεία δεν σβήστηκαν.")
                                             : core::L(name + " is empty.", "Άδειασε: " + name + "."),
                               Field::junkMessage);
                        measureRest();
                        const core::Disk d = core::disk();
                        assign(free_, d.free, Field::free);
                        assign(total_, d.total, Field::total);
                        onChange();
                    },
                    defaultPriority);
}

void Model::loadLarge() {
    if (busy_) return;
    assign(busy_, true, Field::busy);
    assign(large_, std::optional<std::vector<large::BigFile>>(), Field::large);
    assign(note_, std::string(), Field::note);
    background<std::vector<large::BigFile>>([this] { return large::BigFile::find(sys_); },
                                            [this](std::vector<large::BigFile> found) {
                                                assign(large_, std::optional(std::move(found)), Field::large);
                                                assign(busy_, false, Field::busy);
                                            },
                                            userInitiated);
}

void Model::trash(const large::BigFile& file) {
    const std::string name = lastComponent(file.url);
    const bool ownWork = watch::Watcher::isDocument(name);
    const std::string text =
        (ownWork ? core::L("This looks like your own work, not a temporary file. ",
                           "Μοιάζει με δικό σου αρχείο, όχι προσωρινό. ")
                 : std::string()) +
        core::L("It moves to the Trash, and space is freed when you empty it.",
                "Πάει στον Κάδο και ο χώρος ελευθερώνεται όταν τον αδειάσεις.");
    if (!confirm(core::L("Move “" + name + "” to the Trash?", "Να πάει στον Κάδο το “" + name + "”;"), text,
                 core::L("Move to Trash", "Στον Κάδο"), ownWork))
        return;
    const platform::Result<std::string> moved = file.trash(sys_);
    if (!moved) {
        assign(note_, moved.error ? moved.error->description : std::string(), Field::note);
        return;
    }
    if (large_) {
        std::vector<large::BigFile> rest;
        for (const large::BigFile& f : *large_)
            if (f.id() != file.id()) rest.push_back(f);
        assign(large_, std::optional(std::move(rest)), Field::large);
    }
    assign(note_, core::L("In the Trash: " + name, "Στον Κάδο: " + name), Field::note);
}

void Model::loadApps() {
    if (busy_) return;
    assign(busy_, true, Field::busy);
    assign(apps_, std::optional<std::vector<apps::InstalledApp>>(), Field::apps);
    assign(note_, std::string(), Field::note);
    background<std::vector<apps::InstalledApp>>([this] { return apps::InstalledApp::all(sys_); },
                                                [this](std::vector<apps::InstalledApp> found) {
                                                    assign(apps_, std::optional(std::move(found)), Field::apps);
                                                    assign(busy_, false, Field::busy);
                                                },
                                                userInitiated);
}

void Model::uninstall(const apps::InstalledApp& app) {
    if (app.running(sys_)) {
        assign(note_, core::L("Quit " + app.name + " first.", "Κλείσε πρώτα: " + app.name + "."), Field::note);
        return;
    }
    const std::vector<std::string> leftovers = app.leftovers(sys_);
    const std::string n = std::to_string(leftovers.size());
    std::string text = core::L("The app and " + n +
                                   " related items move to the Trash. These can include its settings and "
                                   "data saved only in the app.",
                               "Η εφαρμογή και " + n +
                                   " σχετικά στοιχεία πάνε στον Κάδο. Μπορεί να έχουν ρυθμίσεις και "
                                   "δεδομένα που υπάρχουν μόνο μέσα στην εφαρμογή.");
    if (!leftovers.empty()) {
        text += "\n";
        for (const std::string& p : leftovers) text += "\n" + replaceAll(p, core::home(), "~");
    }
    if (!confirm(core::L("Uninstall " + app.name + "?", "Απεγκατάσταση: " + app.name + ";"), text,
                 core::L("Move to Trash", "Στον Κάδο"), true))
        return;
    assign(busy_, true, Field::busy);
    background<platform::Result<int64_t>>(
        [this, app] { return apps::uninstall(sys_, app); },
        [this, app](platform::Result<int64_t> result) {
            assign(busy_, false, Field::busy);
            if (!result) {
                const std::string reason = result.error ? result.error->description : std::string();
                assign(note_,
                       core::L(app.name + " was not removed: " + reason,
                               "Δεν αφαιρέθηκε το " + app.name + ": " + reason),
                       Field::note);
                return;
            }
            if (apps_) {
                std::vector<apps::InstalledApp> rest;
                for (const apps::InstalledApp& a : *apps_)
                    if (a.id() != app.id()) rest.push_back(a);
                assign(apps_, std::optional(std::move(rest)), Field::apps);
            }
            std::string note = core::L("In the Trash: " + app.name + ".", "Στον Κάδο: " + app.name + ".");
            if (*result.value >= 1) {
                const std::string k = std::to_string(*result.value);
                note += core::L(" macOS did not allow " + k + " related items.",
                                " Το macOS δεν επέτρεψε " + k + " σχετικά στοιχεία.");
            }
            assign(note_, std::move(note), Field::note);
        },
        defaultPriority);
}

} // namespace model
