// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graphical application's state: one object on the main thread that holds what
// the views show, the stored settings and the long-lived workers. Every assignment of
// an observed field emits changed(field); background work hands its results back to
// the main thread, which stores them.

#include "apps/installed.h"
#include "cleanup/junk.h"
#include "cleanup/places.h"
#include "core/cleaner.h"
#include "core/node.h"
#include "core/outcome.h"
#include "large/bigfile.h"
#include "model/section.h"
#include "watch/notifier.h"
#include "watch/watcher.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class System;
class Desktop;
} // namespace platform

namespace model {

class Model : public QObject {
    Q_OBJECT
public:
    // The observed fields, in their order.
    enum class Field {
        root,
        path,
        free,
        total,
        optimize,
        measuring,
        working,
        progress,
        last,
        lastDate,
        junk,
        junkMessage,
        loginError,
        gone,
        places,
        welcome,
        readable,
        autoMode,
        grace,
        section,
        found,
        scanning,
        useCloud,
        useJunk,
        smartMessage,
        large,
        apps,
        note,
        busy,
        watchWarning,
        tasks
    };
    Q_ENUM(Field)

    // Reads the disk figures and the stored settings; starts nothing.
    Model(platform::System& sys, platform::Desktop& desktop, QObject* parent = nullptr);
    ~Model() override;

    // --- observed fields ---
    const core::TreePtr& root() const { return root_; }
    const std::vector<std::string>& path() const { return path_; }
    void setPath(std::vector<std::string> p) { assign(path_, std::move(p), Field::path); }
    int64_t free() const { return free_; }
    int64_t total() const { return total_; }
    bool optimize() const { return optimize_; }
    bool measuring() const { return measuring_; }
    bool working() const { return working_; }
    const std::string& progress() const { return progress_; }
    const std::optional<core::Outcome>& last() const { return last_; }
    const std::optional<std::time_t>& lastDate() const { return lastDate_; }
    const std::vector<cleanup::Junk>& junk() const { return junk_; }
    const std::string& junkMessage() const { return junkMessage_; }
    const std::string& loginError() const { return loginError_; }
    const std::string& gone() const { return gone_; }
    void setGone(std::string g) { assign(gone_, std::move(g), Field::gone); }
    const std::vector<cleanup::Place>& places() const { return places_; }
    bool welcome() const { return welcome_; }
    bool readable() const { return readable_; }
    // Why iCloud Drive's folder could not be opened (an error number; ENOENT when it
    // does not exist), 0 while readable. Set with readable.
    int cloudError() const { return cloudError_; }
    bool autoMode() const { return auto_; }
    // Every assignment, also of the value it holds: store, login item, and a pass when on.
    void setAuto(bool on);
    int64_t grace() const { return grace_; }
    // Every assignment is stored.
    void setGrace(int64_t seconds);
    Section section() const { return section_; }
    void setSection(Section s) { assign(section_, s, Field::section); }
    const std::optional<core::Outcome>& found() const { return found_; }
    bool scanning() const { return scanning_; }
    bool useCloud() const { return useCloud_; }
    void setUseCloud(bool on) { assign(useCloud_, on, Field::useCloud); }
    bool useJunk() const { return useJunk_; }
    void setUseJunk(bool on) { assign(useJunk_, on, Field::useJunk); }
    const std::string& smartMessage() const { return smartMessage_; }
    const std::optional<std::vector<large::BigFile>>& large() const { return large_; }
    const std::optional<std::vector<apps::InstalledApp>>& apps() const { return apps_; }
    const std::string& note() const { return note_; }
    bool busy() const { return busy_; }
    // The row actions running now, each on its item alone: an emptying (with the
    // items it removed so far; told at least twice a second through `tasks`), a move
    // to the Trash, an uninstall. Another request for the same item is dropped.
    std::optional<int64_t> emptying(const std::string& junkId) const;
    bool trashing(const std::string& fileId) const { return trashing_.count(fileId) != 0; }
    bool uninstalling(const std::string& appId) const { return uninstalling_ == appId; }

    // Set once when the watcher cannot watch every folder of iCloud Drive.
    const std::string& watchWarning() const { return watchWarning_; }

    // --- derived values ---
    // The folder the iCloud Drive view shows: root followed down `path`; null when gone.
    const core::Node* current() const;
    // Catalogue entries that can be emptied now: not running, measured above 0.
    std::vector<cleanup::Junk> junkReady() const;
    int64_t junkBytes() const;
    // What a smart clean would free with the current choices.
    int64_t reclaimable() const;

    // Called on the main thread after every measurement, smart clean and emptying.
    std::function<void()> onChange = [] {};

    // --- actions (main thread) ---
    void start();
    void rescan();
    void clean(int64_t grace);
    // Turns the stop flag of the real pass on.
    void halt();
    // Opens the user's Trash folder with the desktop's handler for folders.
    void openTrash();
    // Shows the item at `path` selected in a file manager window.
    void reveal(const std::string& path);
    void finishWelcome(bool autoMode, bool warnings);
    // A departure the watcher reported: the full paths of the items that left.
    void left(const std::vector<std::string>& paths);
    // The watcher reached the system's limit of watched folders; raise is the
    // command that raises it.
    void limited(const std::string& raise);
    void smartScan();
    void smartClean();
    void measureRest();
    void empty(const cleanup::Junk& entry);
    void loadLarge();
    void trash(const large::BigFile& file);
    void loadApps();
    void uninstall(const apps::InstalledApp& app);
    // A modal alert; true only when the user chose `button`.
    bool confirm(const std::string& title, const std::string& text, const std::string& button,
                 bool critical);

    QTimer* timer() const { return timer_; }
    const watch::Watcher* watcher() const { return watcher_.get(); }
    core::StopFlag& stop() { return stop_; }
    const core::Cleaner& cleaner() const { return cleaner_; }
    watch::Notifier& notifier() { return notifier_; }
    // The platform services views ask directly: running applications, the Finder.
    platform::System& system() const { return sys_; }
    platform::Desktop& desktop() const { return desktop_; }
    // Blocks until the background work started so far has finished (tests, shutdown).
    void waitForBackground() {
        passPool_.waitForDone();
        pool_.waitForDone();
    }

signals:
    void changed(model::Model::Field field);

private:
    template <class T> void assign(T& field, T value, Field f) {
        field = std::move(value);
        emit changed(f);
    }
    // Ordering hints for queued work in the pool (higher runs first). What a person
    // confirmed and waits for (a move to the Trash, an uninstall, an emptying) goes
    // before the measurements queued meanwhile.
    static constexpr int userInitiated = 2;
    static constexpr int defaultPriority = 1;
    static constexpr int utility = 0;

    void setLogin(bool on);
    // Measures each entry's folder in the background and stores its size by index.
    template <class List> void measureEach(List& list, Field field);
    // Replaces list with what work finds in the background, under `busy`.
    template <class T>
    void load(std::optional<std::vector<T>>& list, Field field,
              std::function<std::vector<T>()> work);
    void cleanAndWait(int64_t grace, std::function<void()> done);
    // Runs work on the pool and hands its result to `then` on the main thread.
    template <class R>
    void background(std::function<R()> work, std::function<void(R)> then, int priority = 0);
    template <class R>
    void background(QThreadPool& pool, std::function<R()> work, std::function<void(R)> then,
                    int priority);

    platform::System& sys_;
    platform::Desktop& desktop_;

    core::TreePtr root_;
    std::vector<std::string> path_;
    int64_t free_ = 0;
    int64_t total_ = 0;
    bool optimize_ = false;
    bool measuring_ = false;
    bool working_ = false;
    std::string progress_;
    std::optional<core::Outcome> last_;
    std::optional<std::time_t> lastDate_;
    std::vector<cleanup::Junk> junk_;
    std::string junkMessage_;
    std::string loginError_;
    std::string gone_;
    std::vector<cleanup::Place> places_;
    bool welcome_ = true;
    bool readable_ = true;
    int cloudError_ = 0;
    bool auto_ = false;
    int64_t grace_ = 3600;
    Section section_ = Section::overview;
    std::optional<core::Outcome> found_;
    bool scanning_ = false;
    bool useCloud_ = true;
    bool useJunk_ = true;
    std::string smartMessage_;
    std::optional<std::vector<large::BigFile>> large_;
    std::optional<std::vector<apps::InstalledApp>> apps_;
    std::string note_;
    bool busy_ = false;
    std::string watchWarning_;
    // Large files whose move to the Trash runs now; a second request for one is dropped.
    std::set<std::string> trashing_;
    // Catalogue entries being emptied, with the count of items removed so far, which
    // the emptying thread adds to; and the timer that tells the count meanwhile.
    std::map<std::string, std::shared_ptr<std::atomic<int64_t>>> emptying_;
    QTimer* tasksTimer_ = nullptr;
    std::string uninstalling_;

    std::unique_ptr<watch::Watcher> watcher_;
    core::StopFlag stop_;
    core::Cleaner cleaner_;
    watch::Notifier notifier_;
    QTimer* timer_ = nullptr;
    // Last members: destroyed first, so they wait for running work before the rest goes.
    // The removal pass has a pool of its own, whose thread runs at a lower scheduling
    // priority, so a long pass never keeps the main thread waiting for a processor.
    QThreadPool passPool_;
    QThreadPool pool_;
};

// Runs work on the pool and hands its result to `then` on the main thread; dropped
// when the model is gone by then.
template <class R>
inline void Model::background(std::function<R()> work, std::function<void(R)> then, int priority) {
    background<R>(pool_, std::move(work), std::move(then), priority);
}

template <class R>
inline void Model::background(QThreadPool& pool, std::function<R()> work,
                              std::function<void(R)> then, int priority) {
    QPointer<Model> self(this);
    pool.start(
        [self, work = std::move(work), then = std::move(then), this]() mutable {
            R result = work();
            // Queued to the model's thread; dropped if the model is gone by then.
            QMetaObject::invokeMethod(
                this,
                [self, then = std::move(then), result = std::move(result)]() mutable {
                    if (self) then(std::move(result));
                },
                Qt::QueuedConnection);
        },
        priority);
}

} // namespace model
