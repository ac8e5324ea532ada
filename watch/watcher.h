// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The departure watcher: follows the file-system events under one folder and reports
// the documents and folders that left it (deleted, moved to the Trash, moved out),
// once they have stayed gone for a settle delay.

#include "platform/system.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace watch {

class Watcher {
public:
    // Receives the full paths of the items that left, as one report: never empty,
    // sorted in ascending text order. Called on the watcher's queue.
    using Found = std::function<void(std::vector<std::string>)>;
    // Receives, once, the command that raises the system's limit of watched folders
    // when that limit left part of the tree unwatched. Called on the watcher's queue.
    using Limited = std::function<void(std::string raise)>;

    static constexpr double latency = 1.0;     // of the event stream
    static constexpr double settleDelay = 3.0; // from the first candidate to its report
    // The longest a settle waits for the stream to catch up before it judges anyway.
    static constexpr double catchUpLimit = 10.0;

    // A watcher over root in its initial state, not started. Its queue is made at
    // once (labelled AppID + ".watch"); settle is the settle delay in seconds.
    Watcher(platform::System& sys, std::string root, Found found, double settle = settleDelay,
            Limited limited = {});
    // Stops the stream, then waits for a running step of the queue to finish.
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Creates and starts the event stream; when the system cannot create it the
    // watcher stays silent. Call once.
    void start();

    // The lower-case extensions of files that count as documents (62 of them).
    static const std::unordered_set<std::string>& documents();
    // Whether a file name's lower-case extension is one of documents().
    [[nodiscard]] static bool isDocument(std::string_view name);

private:
    void receive(const std::vector<platform::FileEvent>& batch);
    void event(const std::string& path, uint64_t fileID, uint32_t flags);
    void settle();
    void ask();
    void judge(uint64_t ticket);

    // A candidate departure: its identifier, and the order of the event that
    // recorded it.
    struct Candidate {
        uint64_t id = 0;
        uint64_t order = 0;
        bool renamed = false;  // a rename's event, not a removal's
        bool arrived = false;  // the second half of a move
        bool due = false;      // recorded before the settle asked the stream to catch up
        bool deferred = false; // judged once already, its folder missing too
    };
    // The path of an identifier's last event, the order of that event, and whether
    // it was the second half of a move.
    struct Seen {
        std::string path;
        uint64_t order = 0;
        bool arrived = false;
    };
    // (a path an item moved away from, the order of that event) -> where it went
    using Moves = std::map<std::pair<std::string, uint64_t>, Seen>;
    void noteMove(const std::string& path, const Candidate& c);
    [[nodiscard]] std::string movedTo(const std::string& path, uint64_t after,
                                      const Moves& moves) const;

    // Set by start() and dropped by the destructor on the owner's thread, asked for
    // catch-ups on the queue: the lock orders the two.
    std::mutex streamLock_;
    std::unique_ptr<platform::EventStream> stream_;
    const std::string root_;
    const Found found_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::map<std::string, Candidate> gone_;   // candidate path -> file identifier
    std::unordered_map<uint64_t, Seen> last_; // identifier -> its last event
    // identifier -> order -> path of each rename's event, since the last settle
    std::unordered_map<uint64_t, std::map<uint64_t, std::string>> places_;
    uint64_t order_ = 0;   // events taken since the start
    Moves moves_;          // the moves told, while a candidate older than them waits
    bool pending_ = false; // a settle is scheduled, or waits
    uint64_t asked_ = 0;   // catch-up requests; a settle waits for the last one
    uint64_t judged_ = 0;  // the last request judged on
    uint64_t askedAt_ = 0; // the events taken when the settle asked

    platform::System& sys_;
    const std::string base_; // root without trailing slashes
    const double settleAfter_;
    const Limited limited_;
};

} // namespace watch
