// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A safety rule's refusal: an error whose description is the one text the user
// reads, already in the interface language.

#include "platform/system.h"

#include <string>

namespace core {

inline constexpr const char* refusalDomain = "RwRefusal";

inline platform::Error refusal(std::string text) {
    return platform::Error{refusalDomain, 1, std::move(text), nullptr};
}

inline bool isRefusal(const platform::Error& e) {
    return e.domain == refusalDomain;
}

} // namespace core
