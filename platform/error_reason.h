// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a file operation failed, in the words people read in the window: this
// program's own texts, in both interface languages, for the errors that moving,
// removing and writing files commonly meet; the system's message for the rest.

#include "platform/system.h"

#include <string>

namespace platform {

// The reason for the error number, without a closing full stop ("permission denied",
// "δεν υπάρχει άδεια"); the system's message where this program has no words of its own.
std::string errorReason(int code, bool greek);
// The same in the interface language (interfaceGreek()).
std::string errorReason(int code);

// “name” couldn’t be moved to the Trash: why.  (why without its full stop)
Error trashFailure(const std::string& path, const std::string& why);
// “name” couldn’t be removed / opened: the reason of the error number.
Error removalFailure(const std::string& path, int code);
Error openFailure(const std::string& path, int code);

} // namespace platform
