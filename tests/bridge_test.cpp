// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/bridge.h"
#include "platform/fake.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/xattr.h>
#include <thread>

using bridge::Bridge;
using platform::Error;
using testing_support::FakeRuntime;
using testing_support::Scratch;

namespace {

// On Linux an ordinary process may set extended attributes only under the "user." prefix, so the
// name carries it here.
constexpr const char* linuxPinned = "user.com.apple.fileprovider.pinned#PX";
// Generous for what must arrive, tiny for what must time out.
constexpr bridge::Waits patient{std::chrono::seconds(20), std::chrono::seconds(20)};
// The first wait limits fetching an item, the second the eviction;
// ALateCompletionGivesThePublicErrorAndChangesNothing sets them apart.
constexpr bridge::Waits impatient{std::chrono::milliseconds(20), std::chrono::milliseconds(20)};

// The attribute goes on the path itself and not on a link's target. Its presence is what counts,
// so empty content is a valid pin. A failed ASSERT leaves only this helper: the test is marked
// failed but goes on.
void pin(const std::string& path, const std::string& content = "") {
    ASSERT_EQ(lsetxattr(path.c_str(), linuxPinned, content.data(), content.size(), 0), 0);
}

// Marks the file so that the fake system's eviction of it fails. The tests set sys.evictError as
// well, to choose which error comes back.
void refusePublicEviction(const std::string& path) {
    ASSERT_EQ(lsetxattr(path.c_str(), "user.rw.evictfail", "1", 1, 0), 0);
}

// Wraps an error so that it can be the cause inside another one. A null pointer in that place ends
// the chain.
std::shared_ptr<const Error> chain(Error e) {
    return std::make_shared<const Error>(std::move(e));
}

// The public refusal the file manager gives for a non-evictable item: the
// file-provider error sits two levels down.
Error notEvictableTwoDown() {
    // Only the innermost of the three errors has the domain and code that matter, so a search that
    // stops at the outer error or at its direct cause would miss it.
    return Error{"NSCocoaErrorDomain", 256, "The file couldn’t be evicted.",
                 chain({"NSPOSIXErrorDomain", 1, "Operation not permitted",
                        chain({"NSFileProviderErrorDomain", -2008, "Not evictable.", nullptr})})};
}

} // namespace

TEST(BridgeLoad, EverySignatureMustHold) {
    struct Case {
        const char* name;
        std::function<void(FakeRuntime&)> change;
        bool available;
    };
    // Each row changes one thing in an otherwise complete runtime, and one mismatch is enough to
    // make everything private unavailable. The strings are Objective-C type encodings: the return
    // type comes first, then the arguments with their offsets.
    const Case cases[] = {
        {"all as expected", [](FakeRuntime&) {}, true},
        {"flags may answer B or c",
         [](FakeRuntime& r) {
             // "c" is a signed char, which is how BOOL is encoded on some Apple architectures,
             // while "B" is a true bool. Both are accepted.
             r.encodings[{"FPItem", "isPinned"}] = "c16@0:8";
         },
         true},
        {"no manager class method",
         [](FakeRuntime& r) {
             r.classMethods.erase({"FPItemManager", "defaultManager"});
         },
         false},
        {"no shared connection",
         [](FakeRuntime& r) {
             r.classMethods.erase({"FPDaemonConnection", "sharedConnection"});
         },
         false},
        {"no FPItem", [](FakeRuntime& r) { r.classes.erase("FPItem"); }, false},
        {"fetch with another shape",
         [](FakeRuntime& r) {
             // The selector takes two arguments, but this encoding has only one object after the
             // receiver and the selector.
             r.encodings[{"FPItemManager", "fetchItemForURL:completionHandler:"}] = "v24@0:8@16";
         },
         false},
        {"itemID missing",
         [](FakeRuntime& r) {
             r.encodings.erase({"FPItem", "itemID"});
         },
         false},
        {"itemID gives an integer",
         [](FakeRuntime& r) {
             // "Q" is an unsigned 64-bit integer where an object is needed; treating such a value
             // as an object pointer would crash.
             r.encodings[{"FPItem", "itemID"}] = "Q16@0:8";
         },
         false},
        {"contentPolicy unsigned",
         [](FakeRuntime& r) {
             r.encodings[{"FPItem", "contentPolicy"}] = "Q16@0:8";
         },
         false},
        {"isPinnedSubitem gives a 32-bit integer",
         [](FakeRuntime& r) {
             r.encodings[{"FPItem", "isPinnedSubitem"}] = "i16@0:8";
         },
         false},
        {"isKeepDownloaded missing",
         [](FakeRuntime& r) {
             r.encodings.erase({"FPItem", "isKeepDownloaded"});
         },
         false},
        {"eviction reason 64-bit",
         [](FakeRuntime& r) {
             // The reason is encoded as "Q", 64 bits wide, while the bridge passes a 32-bit one,
             // as the recorded evictions further down show.
             r.encodings[{"FPDaemonConnectionProxy",
                          "evictItemWithID:evictionReason:completionHandler:"}] =
                 "v40@0:8@16Q24@?32";
         },
         false},
        // The run-time class decides, not the nominal one.
        {"eviction only on the nominal class",
         [](FakeRuntime& r) {
             auto it = r.encodings.find(
                 {"FPDaemonConnectionProxy", "evictItemWithID:evictionReason:completionHandler:"});
             // The encoding is copied before the erase, because the erase ends the iterator that
             // the copy reads from.
             r.encodings[{"FPDaemonConnection", it->first.second}] = it->second;
             r.encodings.erase(it);
         },
         false},
        {"manager is nothing", [](FakeRuntime& r) { r.nullManager = true; }, false},
    };
    for (const Case& c : cases) {
        FakeRuntime rt;
        c.change(rt);
        Bridge b(rt, patient);
        EXPECT_EQ(b.privateAvailable(), c.available) << c.name;
        // One load is expected in the failing rows too: a check that fails has still loaded.
        EXPECT_EQ(rt.loads, 1) << c.name;
    }
}

TEST(BridgeLoad, LoadsOncePerBridgeEvenUnderConcurrentFirstCalls) {
    FakeRuntime rt;
    // The signature is wrong at first, so every thread must get false. Putting it right later then
    // shows whether the bridge checks again.
    rt.encodings[{"FPItem", "isPinnedSubitem"}] = "i16@0:8";
    Bridge b(rt, patient);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_FALSE(b.privateAvailable()); });
    // All threads are done before the encoding is changed below, so that write cannot race with a
    // bridge still reading it.
    for (auto& t : threads) t.join();
    // A failed check is not retried: the bridge stays without private calls.
    rt.encodings[{"FPItem", "isPinnedSubitem"}] = "B16@0:8";
    EXPECT_FALSE(b.privateAvailable());
    EXPECT_EQ(rt.loads, 1);
}

TEST(BridgeLoad, TheHostHasNoPrivateClasses) {
    platform::HostSystem host;
    EXPECT_FALSE(bridge::RwPrivateAvailable(host));
    Bridge own(host.runtime());
    EXPECT_FALSE(own.privateAvailable());
}

// In these tests keepState gives 1 for an item that is kept, 0 for one that is not and -1 when it
// cannot tell.
TEST(BridgeKeepState, ThePinningAttributeDecidesWithoutPrivateCalls) {
    Scratch s;
    platform::FakeSystem sys;
    FakeRuntime rt;
    Bridge b(rt, patient);
    const std::string empty = s.file("empty-pin.txt", 10);
    pin(empty);
    const std::string full = s.file("pin.txt", 10);
    pin(full, "anything");
    EXPECT_EQ(b.keepState(sys, empty), 1);
    EXPECT_EQ(b.keepState(sys, full), 1);
    EXPECT_EQ(rt.loads, 0);
    // A link to a pinned file is asked about itself, not its target.
    const std::string link = s.link("link.txt", full);
    EXPECT_EQ(b.keepState(sys, link), -1); // no private item for it
    // The attribute answered for the two files without any load. The link has none of its own, so
    // it was the first to need the private classes.
    EXPECT_EQ(rt.loads, 1);
    // An attribute that cannot be read for another reason: cannot tell.
    EXPECT_EQ(b.keepState(sys, s / "missing.txt"), -1);
}

TEST(BridgeKeepState, WithoutPrivateClassesUnpinnedItemsAreNotMarked) {
    Scratch s;
    platform::FakeSystem sys;
    FakeRuntime rt;
    // Having no private classes at all gives 0. That differs from having them and failing to fetch
    // the item, which gives -1 in AnItemThatCannotBeFetchedCannotBeTold.
    rt.classes.clear();
    Bridge b(rt, patient);
    EXPECT_EQ(b.keepState(sys, s.file("plain.txt", 10)), 0);
    EXPECT_EQ(b.keepState(sys, s.link("link.txt", s / "plain.txt")), 0);
    EXPECT_EQ(rt.fetches, 0);
}

TEST(BridgeKeepState, PrivateFlagsAndContentPolicy) {
    struct Case {
        const char* name;
        FakeRuntime::Item item;
        int want;
    };
    // The braces of an item hold its flags and then its content policy. Any one true flag gives 1,
    // whatever the others say. The policy alone decides only when it is 3: that row has four false
    // flags and still gives 1, while 0, 1 and 2 give 0.
    const Case cases[] = {
        {"nothing set", {{}, 0}, 0},
        {"isPinned", {{{"isPinned", true}}, 0}, 1},
        {"isKeepDownloaded", {{{"isKeepDownloaded", true}}, 0}, 1},
        {"isInPinnedFolder alone", {{{"isInPinnedFolder", true}, {"isPinned", false}}, 0}, 1},
        {"isPinnedSubitem", {{{"isPinnedSubitem", true}}, 0}, 1},
        {"all four false, policy 3",
         {{{"isPinned", false},
           {"isKeepDownloaded", false},
           {"isInPinnedFolder", false},
           {"isPinnedSubitem", false}},
          3},
         1},
        {"policy 1", {{}, 1}, 0},
        {"policy 2", {{}, 2}, 0},
    };
    Scratch s;
    platform::FakeSystem sys;
    for (const Case& c : cases) {
        FakeRuntime rt;
        // The file gets no pinning attribute, since that would answer before the item is looked
        // at.
        const std::string path = s.file(std::string(c.name) + ".txt", 10);
        rt.items[path] = c.item;
        Bridge b(rt, patient);
        EXPECT_EQ(b.keepState(sys, path), c.want) << c.name;
    }
}

TEST(BridgeKeepState, AnItemThatCannotBeFetchedCannotBeTold) {
    Scratch s;
    platform::FakeSystem sys;
    const std::string path = s.file("a.txt", 10);
    {
        FakeRuntime rt; // knows no item for the path: the fetch fails
        Bridge b(rt, patient);
        EXPECT_EQ(b.keepState(sys, path), -1);
    }
    {
        FakeRuntime rt;
        // This item would give 1 if it were waited for, so the -1 below can only come from the
        // wait running out.
        rt.items[path] = {{{"isPinned", true}}, 3};
        rt.fetchDelivery = FakeRuntime::Delivery::held; // answers after the wait
        Bridge b(rt, impatient);
        EXPECT_EQ(b.keepState(sys, path), -1);
        rt.releaseHeld(); // the late item changes nothing
        rt.fetchDelivery = FakeRuntime::Delivery::thread;
        // The item is now unmarked. If the late answer were taken for this call, the result would
        // be 1 and not 0.
        rt.items[path] = {{}, 0};
        EXPECT_EQ(b.keepState(sys, path), 0);
    }
    {
        // An item that comes with an error is no answer, whatever it says.
        FakeRuntime rt;
        // The third value says that the item has an identifier, the fourth that an error comes
        // along with it.
        rt.items[path] = {{{"isPinned", true}}, 3, true, true};
        Bridge b(rt, patient);
        EXPECT_EQ(b.keepState(sys, path), -1);
    }
}

TEST(BridgeRemove, PublicEvictionFirst) {
    Scratch s;
    platform::FakeSystem sys;
    FakeRuntime rt;
    Bridge b(rt, patient);
    const std::string path = s.file("a.bin", 40000);
    // No error means that the copy was removed. The public way was enough, so the private classes
    // were not even loaded.
    EXPECT_EQ(b.removeLocalCopy(sys, path), std::nullopt);
    EXPECT_EQ(sys.evicted, std::vector<std::string>{path});
    EXPECT_EQ(rt.loads, 0);
}

TEST(BridgeRemove, OnlyTheNotEvictableErrorTakesThePrivatePath) {
    struct Case {
        const char* name;
        Error publicError;
        bool privatePath;
    };
    const Case cases[] = {
        {"the error itself", {"NSFileProviderErrorDomain", -2008, "Not evictable.", nullptr}, true},
        {"two levels down", notEvictableTwoDown(), true},
        {"same domain, other code",
         {"NSCocoaErrorDomain", 256, "Failed.",
          chain({"NSFileProviderErrorDomain", -2001, "Other.", nullptr})},
         false},
        {"same code, other domain", {"NSCocoaErrorDomain", -2008, "Failed.", nullptr}, false},
    };
    Scratch s;
    for (const Case& c : cases) {
        platform::FakeSystem sys;
        sys.evictError = c.publicError;
        FakeRuntime rt;
        const std::string path = s.file(std::string(c.name) + ".bin", 1000);
        refusePublicEviction(path);
        // The item is ready for the private path in every row, so a row without private evictions
        // shows a decision and not a missing item.
        rt.items[path] = {};
        Bridge b(rt, patient);
        const auto result = b.removeLocalCopy(sys, path);
        if (c.privatePath) {
            EXPECT_EQ(result, std::nullopt) << c.name;
            ASSERT_EQ(rt.evictions.size(), 1u) << c.name;
            // The private eviction gets the identifier of this very item and the reason 2.
            EXPECT_EQ(rt.evictions[0], (std::pair<std::string, uint32_t>{path, 2}));
        } else {
            // The public error must come back unchanged, and the private classes must not have
            // been loaded just to find that out.
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(result->description, c.publicError.description) << c.name;
            EXPECT_EQ(result->code, c.publicError.code) << c.name;
            EXPECT_TRUE(rt.evictions.empty()) << c.name;
            EXPECT_EQ(rt.loads, 0) << c.name;
        }
    }
}

TEST(BridgeRemove, PrivatePathFailuresKeepThePublicError) {
    struct Case {
        const char* name;
        std::function<void(FakeRuntime&, const std::string&)> set;
    };
    // Each row stops the private path before an eviction can start. The row for an item not found
    // changes nothing, because a new runtime knows no items.
    const Case cases[] = {
        {"no private classes", [](FakeRuntime& r, const std::string&) { r.classes.clear(); }},
        {"item not found", [](FakeRuntime&, const std::string&) {}},
        {"item without identifier",
         [](FakeRuntime& r, const std::string& p) {
             r.items[p] = {{}, 0, false};
         }},
        {"item delivered with an error",
         [](FakeRuntime& r, const std::string& p) {
             r.items[p] = {{}, 0, true, true};
         }},
        {"fetch too late",
         [](FakeRuntime& r, const std::string& p) {
             r.items[p] = {};
             r.fetchDelivery = FakeRuntime::Delivery::held;
         }},
    };
    Scratch s;
    for (const Case& c : cases) {
        platform::FakeSystem sys;
        sys.evictError = notEvictableTwoDown();
        FakeRuntime rt;
        const std::string path = s.file(std::string(c.name) + ".bin", 1000);
        refusePublicEviction(path);
        c.set(rt, path);
        // The short wait keeps the held fetch quick. If it also runs out in another row, the
        // expected result is the same public error.
        Bridge b(rt, impatient);
        const auto result = b.removeLocalCopy(sys, path);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->description, "The file couldn’t be evicted.") << c.name;
        EXPECT_EQ(result->code, 256) << c.name;
        EXPECT_TRUE(rt.evictions.empty()) << c.name;
    }
}

TEST(BridgeRemove, PrivateEvictionResultWithinItsWait) {
    Scratch s;
    const std::string path = s.file("a.bin", 1000);
    refusePublicEviction(path);
    platform::FakeSystem sys;
    sys.evictError = notEvictableTwoDown();
    FakeRuntime rt;
    rt.items[path] = {};
    Bridge b(rt, patient);
    // Its own failure is given as is.
    rt.evictResult =
        Error{"NSFileProviderErrorDomain", -1004, "The server is unreachable.", nullptr};
    // Now the private path got as far as evicting, so its own error, -1004, is the answer and not
    // the public 256.
    auto result = b.removeLocalCopy(sys, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->description, "The server is unreachable.");
    EXPECT_EQ(result->code, -1004);
    rt.evictResult.reset();
    EXPECT_EQ(b.removeLocalCopy(sys, path), std::nullopt);
    // Each of the two calls started an eviction of its own; the earlier failure was not
    // remembered.
    EXPECT_EQ(rt.evictions.size(), 2u);
}

TEST(BridgeRemove, ALateCompletionGivesThePublicErrorAndChangesNothing) {
    Scratch s;
    const std::string path = s.file("a.bin", 1000);
    refusePublicEviction(path);
    platform::FakeSystem sys;
    sys.evictError = notEvictableTwoDown();
    FakeRuntime rt;
    rt.items[path] = {};
    rt.evictDelivery = FakeRuntime::Delivery::held;
    rt.evictResult = Error{"Late", 9, "late failure", nullptr};
    // The fetch gets its full time and only the eviction a short one, so it must be the eviction's
    // wait that runs out.
    Bridge b(rt, bridge::Waits{std::chrono::seconds(20), std::chrono::milliseconds(20)});
    const auto result = b.removeLocalCopy(sys, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, "NSCocoaErrorDomain");
    EXPECT_EQ(result->code, 256);
    rt.releaseHeld(); // arrives after the wait, into a cell nobody reads
    EXPECT_EQ(result->domain, "NSCocoaErrorDomain");
    // The next call waits for its own completion only.
    rt.evictDelivery = FakeRuntime::Delivery::thread;
    rt.evictResult.reset();
    // The late error was cleared just above, so success here means that this bridge took the
    // answer to its own eviction. A second bridge is needed because the waits are given when one
    // is built.
    Bridge patientBridge(rt, patient);
    EXPECT_EQ(patientBridge.removeLocalCopy(sys, path), std::nullopt);
}
