// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/model.h"

#include "core/foundation.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/wording.h"

#include <QMetaObject>
#include <QPointer>

#include <limits>

namespace model {

namespace {
// Measures iCloud Drive, runs the passes that free space in it, stores the settings for them and
// tells the user when items leave. start() sets up the timer, notifier and watcher, then begins
// with a pass or a measurement unless the welcome is still open. A pass goes from clean() through
// cleanAndWait() to a worker and ends in rescan(), which replaces root_. left() takes the sizes of
// departed items from that tree before it asks for a new one. working_ keeps passes from
// overlapping and measuring_ does the same for measurements.
constexpr int timerSeconds = 600;

std::string words(platform::Text text) {
    return std::string(platform::shown(text).in(core::greek()));
}
} // namespace

void Model::start() {
    timer_ = new QTimer(this);
    timer_->setInterval(timerSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The setting is read at each tick, every 600 seconds, so the timer keeps running while it
        // is off and turning it on needs no restart.
        if (auto_) clean(grace_);
    });
    timer_->start();
    notifier_.setUp();
    // Reports arrive on the watcher's queue; they are handled on the main thread.
    watcher_ = std::make_unique<watch::Watcher>(
        sys_, core::cloudRoot(),
        [this](std::vector<std::string> paths) {
            QMetaObject::invokeMethod(
                this, [this, paths = std::move(paths)] { left(paths); }, Qt::QueuedConnection);
        },
        watch::Watcher::settleDelay,
        [this](std::string raise) {
            QMetaObject::invokeMethod(
                this, [this, raise = std::move(raise)] { limited(raise); }, Qt::QueuedConnection);
        });
    watcher_->start();
    // While the welcome is open nothing is measured or cleaned; finishWelcome() goes on from here.
    if (welcome_) return;
    if (!auto_) {
        rescan();
        return;
    }
    // Automatic mode includes the login item, so one that has gone missing is registered again.
    if (!desktop_.loginItemEnabled()) setLogin(true);
    clean(grace_);
}

void Model::rescan() {
    // A request during a measurement is dropped, not queued.
    if (measuring_) return;
    assign(measuring_, true, Field::measuring);
    readable_ = sys_.canOpenDir(core::cloudRoot());
    // Stored before the signal for readable goes out, so an observer finds the matching error
    // number.
    cloudError_ = readable_ ? 0 : sys_.openDirError(core::cloudRoot());
    emit changed(Field::readable);
    background<core::TreePtr>([] { return core::scan(core::cloudRoot()); },
                              [this](core::TreePtr tree) {
                                  assign(root_, std::move(tree), Field::root);
                                  const core::Disk d = core::disk();
                                  assign(free_, d.free, Field::free);
                                  assign(total_, d.total, Field::total);
                                  assign(optimize_, core::optimizeOn(sys_), Field::optimize);
                                  assign(measuring_, false, Field::measuring);
                                  onChange();
                              },
                              userInitiated);
}

void Model::clean(int64_t grace) {
    if (working_) return;
    // Queued, so the caller returns before the pass begins. Two calls may both get past the test
    // above; cleanAndWait() tests again and lets one through.
    QMetaObject::invokeMethod(
        this, [this, grace] { cleanAndWait(grace, [] {}); }, Qt::QueuedConnection);
}

void Model::cleanAndWait(int64_t grace, std::function<void()> done) {
    if (working_) {
        // With a pass already running, done is called at once and does not wait for that pass.
        done();
        return;
    }
    assign(working_, true, Field::working);
    // A stop asked for while no pass ran is forgotten here.
    stop_.setOn(false);
    assign(progress_, core::L("Checking…", "Έλεγχος…"), Field::progress);
    QPointer<Model> self(this);
    // The pass calls this on its worker thread, so the line is built there and posted to the main
    // thread, where progress_ may be written.
    auto report = [self, this](const core::Outcome& so, std::string name) {
        std::string line = core::gb(so.freed) + " · " + name;
        QMetaObject::invokeMethod(
            this,
            [self, line = std::move(line)]() mutable {
                // A line that comes after the pass has ended is dropped.
                if (self && self->working_)
                    self->assign(self->progress_, std::move(line), Field::progress);
            },
            Qt::QueuedConnection);
    };
    background<core::Outcome>(
        passPool_,
        [this, grace, report] {
            // Lowers the pool's own thread, which is why passes do not share pool_ with other
            // work.
            platform::lowerThreadPriority();
            return cleaner_.run(core::cloudRoot(), grace, false,
                                std::numeric_limits<int64_t>::max(), stop_, report);
        },
        [this, done = std::move(done)](core::Outcome outcome) {
            assign(last_, std::optional<core::Outcome>(std::move(outcome)), Field::last);
            assign(lastDate_, std::optional<std::time_t>(std::time(nullptr)), Field::lastDate);
            assign(working_, false, Field::working);
            assign(progress_, std::string(), Field::progress);
            // done() follows once the new measurement has been requested, not when it has
            // finished.
            rescan();
            done();
        },
        utility);
}

void Model::halt() {
    // Only raises the flag: the pass still ends through its usual callback, which clears working_
    // and measures again.
    stop_.setOn(true);
}

void Model::openTrash() {
    const std::string trash = sys_.trashFolder();
    if (!trash.empty()) desktop_.openTrash(trash);
}

void Model::reveal(const std::string& path) {
    desktop_.revealItem(path);
}

void Model::setAuto(bool on) {
    assign(auto_, on, Field::autoMode);
    sys_.setDefaultsValue("auto", platform::PrefValue::ofBool(on));
    setLogin(on);
    // Turning the mode off does not stop a pass that is running.
    if (on) clean(grace_);
}

void Model::setGrace(int64_t seconds) {
    // A running pass keeps the grace it was started with.
    assign(grace_, seconds, Field::grace);
    sys_.setDefaultsValue("grace", platform::PrefValue::ofInt(seconds));
}

void Model::setLogin(bool on) {
    if (on) {
        if (auto err = desktop_.registerLoginItem())
            assign(loginError_, words(platform::Text::loginErrorPrefix) + err->description,
                   Field::loginError);
        else
            assign(loginError_, std::string(), Field::loginError);
        return;
    }
    // A failed unregistering is not reported.
    (void)desktop_.unregisterLoginItem();
    assign(loginError_, std::string(), Field::loginError);
}

void Model::finishWelcome(bool autoMode, bool warnings) {
    sys_.setDefaultsValue("welcomed", platform::PrefValue::ofBool(true));
    assign(welcome_, false, Field::welcome);
    if (warnings) notifier_.ask();
    // An unchanged mode needs only a measurement. Turning it on goes through setAuto(), whose pass
    // ends in one.
    if (autoMode == auto_)
        rescan();
    else
        setAuto(autoMode);
}

void Model::left(const std::vector<std::string>& paths) {
    // Sizes come from the tree measured before the departure.
    int64_t size = 0;
    const std::string& top = core::cloudRoot();
    for (const std::string& p : paths) {
        // Without a measured tree the size stays 0 and is left out of the message.
        if (!root_) break;
        const core::Node* node = &root_->root();
        std::string_view rest(p);
        // Cuts the root off by length without comparing, so the paths must lie below it. With the
        // root /r, /r/A/b leaves /A/b, walked as A and then b. The minimum keeps a shorter path
        // from being cut beyond its end.
        rest.remove_prefix(std::min(rest.size(), top.size()));
        while (node && !rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (piece.empty()) continue;
            const core::Node* next = nullptr;
            for (const core::Node& c : node->children())
                if (c.name() == piece) {
                    next = &c;
                    break;
                }
            // A name the tree does not know ends the walk with null, and that item adds nothing.
            node = next;
        }
        if (node) size += node->total;
    }
    std::string list;
    for (size_t i = 0; i < paths.size() && i < 3; ++i) {
        if (i) list += ", ";
        list += "“" + std::string(platform::lastComponent(paths[i])) + "”";
    }
    // Five paths give three names and "and 2 more".
    if (paths.size() > 3) {
        const std::string n = std::to_string(paths.size() - 3);
        list += core::L(" and " + n + " more", " και άλλα " + n);
    }
    if (size > 0) list += " (" + core::gb(size) + ")";
    const std::string hint = words(platform::Text::undoHint);
    assign(gone_,
           sys_.shortTime(std::time(nullptr)) +
               core::L(", left iCloud Drive: ", ", έφυγαν από το iCloud Drive: ") + list + ". " +
               hint,
           Field::gone);
    notifier_.send(core::L("Files left iCloud Drive", "Έφυγαν αρχεία από το iCloud Drive"),
                   list +
                       core::L(". They disappear from all your devices. ",
                               ". Χάνονται από όλες τις συσκευές σου. ") +
                       hint);
    // Comes last, since the sizes above need the tree that still holds the departed items.
    rescan();
}

void Model::limited(const std::string& raise) {
    // Told once: one warning however many folders went unwatched.
    if (!watchWarning_.empty()) return;
    assign(watchWarning_,
           core::L("Roomwell cannot watch every folder of iCloud Drive: the system's limit of "
                   "watched folders is reached, so documents may leave without a notice. To "
                   "raise the limit, run: ",
                   "Το Roomwell δεν μπορεί να παρακολουθεί κάθε φάκελο του iCloud Drive: "
                   "έφτασε το όριο του συστήματος για φακέλους υπό παρακολούθηση, οπότε "
                   "έγγραφα μπορεί να φύγουν χωρίς ειδοποίηση. Για να ανέβει το όριο, τρέξε: ") +
               raise,
           Field::watchWarning);
}

} // namespace model
