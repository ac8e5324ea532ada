// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Between the eviction pass and the file provider: whether an item is marked Keep
// Downloaded, and removing its local copy. The public calls come first; the private
// file-provider classes are used only when they were found with exactly the method
// signatures expected, and otherwise the bridge quietly works without them.

#include "platform/runtime.h"
#include "platform/system.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

// The extended attribute that marks Keep Downloaded items.
inline constexpr const char* pinnedAttribute = "com.apple.fileprovider.pinned#PX";

// How long a private call may take before the bridge stops waiting for it.
struct Waits {
    std::chrono::milliseconds fetch{15'000}; // fetching the private item of a path
    std::chrono::milliseconds evict{30'000}; // the private eviction
};

// The private classes as found in one object runtime, looked up once on first need.
class Bridge {
public:
    explicit Bridge(platform::ObjectRuntime& runtime, Waits waits = {});
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The process-wide bridge, made once over the runtime of the first System that
    // asks (the host's runtime lives for the whole process).
    static Bridge& process(platform::System& sys);

    // Whether the private calls were found with the expected signatures.
    [[nodiscard]] bool privateAvailable();
    // 1 Keep Downloaded, 0 not marked, -1 the state cannot be told.
    [[nodiscard]] int keepState(platform::System& sys, const std::string& path);
    // The same once the attribute has been probed (`pinned`: the probe of pinnedAttribute).
    [[nodiscard]] int keepState(platform::AttrProbe pinned, const std::string& path);
    // Nothing when the local copy is gone, else the error of the failure.
    [[nodiscard]] std::optional<platform::Error> removeLocalCopy(platform::System& sys,
                                                                 const std::string& path);

private:
    void load();
    void ensureLoaded();
    bool shape(const std::string& cls, const std::string& sel, const std::string& expected);
    platform::ObjectRuntime::Object item(const std::string& path);

    platform::ObjectRuntime& rt_;
    const Waits waits_;
    std::once_flag once_;
    // Set by load() alone, read-only afterwards.
    bool available_ = false;
    platform::ObjectRuntime::Object manager_;
    platform::ObjectRuntime::Object daemonConn_;
};

// The process-wide bridge's answers (Bridge::process), for the eviction pass.
[[nodiscard]] bool RwPrivateAvailable(platform::System& sys);
[[nodiscard]] int RwKeepState(platform::System& sys, const std::string& path);
[[nodiscard]] std::optional<platform::Error> RwRemoveLocalCopy(platform::System& sys,
                                                               const std::string& path);

} // namespace bridge
