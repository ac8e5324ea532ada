// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The departure notifications: registers the "gone" category with its "trash"
// action, asks for permission, posts notifications and answers the notification
// centre's callbacks. The model owns one, over its desktop.

#include "platform/system.h"

#include <string>

namespace watch {

class Notifier {
public:
    static constexpr const char* category = "gone";
    static constexpr const char* action = "trash";

    // How a notification is shown while the program is in front.
    struct Presentation {
        bool banner = false;
        bool list = false;
        bool sound = false;
        bool badge = false;
    };

    Notifier(platform::Desktop& desktop, platform::System& sys);

    // Becomes the centre's responder and registers the one category, replacing any
    // earlier set; the action's title in the interface language (or as greek says).
    void setUp();
    void setUp(bool greek);
    // Asks the user for permission to show alerts with sound; the answer is not used.
    void ask();
    // Posts one notification at once, with the default sound, under the category.
    void send(const std::string& title, const std::string& body);

    // A notification arrives while the program is in front: shown all the same.
    [[nodiscard]] static Presentation willPresent();
    // The user clicked a notification or its action: opens the Trash folder,
    // whatever the action. Called on the main thread by the desktop.
    void didReceive(const std::string& requestID, const std::string& actionID);

private:
    platform::Desktop& desktop_;
    platform::System& sys_;
};

} // namespace watch
