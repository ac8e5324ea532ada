// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object runtime through which the private file-provider classes are found and
// called. On a system without them every lookup fails, and the bridge then works
// with the public calls alone.

#include "platform/system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class ObjectRuntime {
public:
    using Object = std::shared_ptr<void>; // opaque; null means nothing

    virtual ~ObjectRuntime() = default;

    // Loads a framework binary with immediate binding; the result may be ignored.
    virtual bool loadFramework(const std::string& path) = 0;
    virtual bool hasClass(const std::string& cls) = 0;
    virtual bool respondsToClassMethod(const std::string& cls, const std::string& sel) = 0;
    // Calls a class method without arguments that gives an object.
    virtual Object callClassMethod(const std::string& cls, const std::string& sel) = 0;
    // The type encoding of an instance method, when the class has one.
    virtual std::optional<std::string> instanceMethodEncoding(const std::string& cls,
                                                              const std::string& sel) = 0;
    // The run-time class name of an object.
    virtual std::string classOf(const Object& object) = 0;

    // FPItemManager fetchItemForURL:completionHandler:, completion on a thread of its own.
    virtual void fetchItem(const Object& manager, const std::string& path,
                           std::function<void(Object item, std::optional<Error>)> done) = 0;
    virtual Object itemID(const Object& item) = 0;
    virtual bool boolProperty(const Object& item, const std::string& name) = 0;
    virtual int64_t int64Property(const Object& item, const std::string& name) = 0;
    // FPDaemonConnection evictItemWithID:evictionReason:completionHandler:.
    virtual void evict(const Object& connection, const Object& itemID, uint32_t reason,
                       std::function<void(std::optional<Error>)> done) = 0;
};

// A runtime that has no classes at all: what this host offers.
class EmptyRuntime final : public ObjectRuntime {
public:
    bool loadFramework(const std::string&) override { return false; }
    bool hasClass(const std::string&) override { return false; }
    bool respondsToClassMethod(const std::string&, const std::string&) override { return false; }
    Object callClassMethod(const std::string&, const std::string&) override { return nullptr; }
    std::optional<std::string> instanceMethodEncoding(const std::string&,
                                                      const std::string&) override {
        return std::nullopt;
    }
    std::string classOf(const Object&) override { return {}; }
    void fetchItem(const Object&, const std::string&,
                   std::function<void(Object, std::optional<Error>)> done) override {
        done(nullptr, Error{"RwRuntime", 1, "No object runtime", nullptr});
    }
    Object itemID(const Object&) override { return nullptr; }
    bool boolProperty(const Object&, const std::string&) override { return false; }
    int64_t int64Property(const Object&, const std::string&) override { return 0; }
    void evict(const Object&, const Object&, uint32_t,
               std::function<void(std::optional<Error>)> done) override {
        done(Error{"RwRuntime", 1, "No object runtime", nullptr});
    }
};

// The object runtime of this process, made once; on this host an EmptyRuntime.
ObjectRuntime& processRuntime();

} // namespace platform
