// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An object runtime that offers the private file-provider classes with chosen
// method encodings and behaviours. By default every signature is the expected one;
// tests change a table entry to break one.

#include "platform/runtime.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// Answers the ObjectRuntime calls from plain tables and records what was asked, so tests can steer
// class lookup, item fetches and evictions. Objects are small kind-and-path records:
// callClassMethod hands out the manager or connection, fetchItem gives an item, itemID turns that
// into an id, and evict takes the connection with the id. Completions go through deliver, except
// for an evict with wrong arguments. The mutex covers the queue, the threads and the eviction
// record but not the tables, so these should be set before calls run in parallel.
class FakeRuntime : public platform::ObjectRuntime {
public:
    using Key = std::pair<std::string, std::string>; // class, selector

    // What a fetched item answers.
    struct Item {
        std::map<std::string, bool> flags; // absent flags answer false
        int64_t contentPolicy = 0;
        bool hasID = true;
        bool withError = false; // the fetch delivers the item together with an error
    };
    // How a completion arrives: at once on a thread of its own, or only when the
    // test calls releaseHeld() (after the caller stopped waiting).
    enum class Delivery { thread, held };

    std::set<std::string> classes{"FPItemManager", "FPDaemonConnection", "FPItem"};
    std::set<Key> classMethods{{"FPItemManager", "defaultManager"},
                               {"FPDaemonConnection", "sharedConnection"}};
    // The run-time class of the shared connection differs from its nominal class.
    std::string connectionClass = "FPDaemonConnectionProxy";
    // Keyed by exact class and selector. The evict method is listed under the value of
    // connectionClass, which classOf answers for a connection, so a lookup under
    // FPDaemonConnection finds nothing. A test that changes connectionClass has to move this entry
    // too.
    std::map<Key, std::string> encodings{
        {{"FPItemManager", "fetchItemForURL:completionHandler:"}, "v32@0:8@16@?24"},
        {{"FPItem", "itemID"}, "@16@0:8"},
        {{"FPItem", "contentPolicy"}, "q16@0:8"},
        {{"FPItem", "isPinned"}, "B16@0:8"},
        {{"FPItem", "isKeepDownloaded"}, "B16@0:8"},
        {{"FPItem", "isInPinnedFolder"}, "B16@0:8"},
        {{"FPItem", "isPinnedSubitem"}, "c16@0:8"},
        {{"FPDaemonConnectionProxy", "evictItemWithID:evictionReason:completionHandler:"},
         "v36@0:8@16I24@?28"},
    };
    bool nullManager = false;

    std::map<std::string, Item> items; // paths a fetch finds; others fail
    Delivery fetchDelivery = Delivery::thread;
    Delivery evictDelivery = Delivery::thread;
    // Empty means completion without an error. evict copies it when called, so a later change does
    // not alter a completion already held.
    std::optional<platform::Error> evictResult; // what the private eviction completes with

    // Records.
    std::atomic<int> loads{0};
    std::atomic<int> fetches{0};
    std::vector<std::pair<std::string, uint32_t>> evictions; // item path, reason

    // Held completions run first, since they may start further threads; then the threads are
    // joined, because destroying a joinable std::thread ends the process. Whatever the completions
    // capture by reference must outlive this object.
    ~FakeRuntime() override {
        releaseHeld();
        for (std::thread& t : threads_) t.join();
    }

    // Delivers every held completion now, on the calling thread.
    void releaseHeld() {
        // Swapped out under the lock and run without it, so a completion may call fetchItem or
        // evict again without deadlocking on m_. One that gets held meanwhile waits for the next
        // call.
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(m_);
            held.swap(held_);
        }
        for (auto& f : held) f();
    }

    bool loadFramework(const std::string&) override {
        ++loads;
        return true;
    }
    bool hasClass(const std::string& cls) override { return classes.count(cls) > 0; }
    bool respondsToClassMethod(const std::string& cls, const std::string& sel) override {
        // Needs both tables: erasing a class from classes also hides its class methods, though its
        // entries in encodings stay visible.
        return classes.count(cls) && classMethods.count({cls, sel});
    }
    Object callClassMethod(const std::string& cls, const std::string& sel) override {
        if (!respondsToClassMethod(cls, sel)) return nullptr;
        // respondsToClassMethod still says yes here, which gives tests the case of a method that
        // exists but returns null.
        if (cls == "FPItemManager" && nullManager) return nullptr;
        return make(cls == "FPItemManager" ? "manager" : "connection", {});
    }
    std::optional<std::string> instanceMethodEncoding(const std::string& cls,
                                                      const std::string& sel) override {
        auto it = encodings.find({cls, sel});
        if (it == encodings.end()) return std::nullopt;
        return it->second;
    }
    std::string classOf(const Object& object) override {
        const Obj* o = get(object);
        if (!o) return {};
        if (o->kind == "connection") return connectionClass;
        if (o->kind == "manager") return "FPItemManager";
        return "FPItem";
    }
    void fetchItem(const Object& manager, const std::string& path,
                   std::function<void(Object, std::optional<platform::Error>)> done) override {
        ++fetches;
        Object found;
        std::optional<platform::Error> error;
        if (const Obj* m = get(manager); m && m->kind == "manager" && items.count(path))
            found = make("item", path);
        // at() runs only when found is set, which implies that the path is in items. With
        // withError the completion gets both item and error; without an item it gets only the
        // error.
        if (!found || items.at(path).withError)
            error = platform::Error{"NSFileProviderErrorDomain", -1005, "No such item.", nullptr};
        deliver(fetchDelivery, [done, found, error] { done(found, error); });
    }
    Object itemID(const Object& item) override {
        const Obj* o = get(item);
        // The entry is looked up at each call, so edits to items after the fetch show here, while
        // an erased path makes at() throw.
        if (!o || o->kind != "item" || !items.at(o->path).hasID) return nullptr;
        return make("id", o->path);
    }
    bool boolProperty(const Object& item, const std::string& name) override {
        const Obj* o = get(item);
        if (!o || o->kind != "item") return false;
        const auto& flags = items.at(o->path).flags;
        auto it = flags.find(name);
        return it != flags.end() && it->second;
    }
    int64_t int64Property(const Object& item, const std::string& name) override {
        const Obj* o = get(item);
        if (!o || o->kind != "item" || name != "contentPolicy") return 0;
        return items.at(o->path).contentPolicy;
    }
    void evict(const Object& connection, const Object& id, uint32_t reason,
               std::function<void(std::optional<platform::Error>)> done) override {
        const Obj* c = get(connection);
        const Obj* i = get(id);
        if (!c || c->kind != "connection" || !i || i->kind != "id") {
            // Completes at once on the caller's thread, whatever evictDelivery says, and leaves no
            // entry in evictions.
            done(platform::Error{"FakeRuntime", 1, "wrong receiver or argument", nullptr});
            return;
        }
        {
            std::lock_guard lock(m_);
            evictions.emplace_back(i->path, reason);
        }
        auto result = evictResult;
        deliver(evictDelivery, [done, result] { done(result); });
    }

private:
    struct Obj {
        std::string kind;
        std::string path;
    };
    static Object make(std::string kind, std::string path) {
        return std::make_shared<Obj>(Obj{std::move(kind), std::move(path)});
    }
    // The cast is unchecked, so the Object must come from make. A null one gives a null pointer,
    // which the callers test before use.
    static const Obj* get(const Object& o) { return static_cast<const Obj*>(o.get()); }

    void deliver(Delivery how, std::function<void()> f) {
        std::lock_guard lock(m_);
        if (how == Delivery::held)
            held_.push_back(std::move(f));
        else
            threads_.emplace_back(std::move(f));
    }

    std::mutex m_;
    std::vector<std::function<void()>> held_;
    std::vector<std::thread> threads_;
};

} // namespace testing_support
