// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private D-Bus session bus for a test: a dbus-daemon of its own with a config
// that allows everything and activates nothing, stopped when the object goes.

#include <string>
#include <sys/types.h>

namespace testing_support {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus address; empty when the daemon could not be started.
    const std::string& address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace testing_support
