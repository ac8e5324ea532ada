// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error_reason.h"

#include "platform/env.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Turns error numbers into English or Greek reasons and builds the Error values that carry them.
// errorReason searches one table of fixed texts and falls back on the system's message. The
// failure builders set the reason between a quoted name and a closing full stop, so a reason must
// not bring its own. trashFailure takes its reason from the caller, while the other two derive it
// from the error number.
struct Reason {
    int code;
    const char* en;
    const char* el;
};

// Codes that mean the same to a reader share their words, as EBUSY and ETXTBSY do. Code 0 has a
// row of its own because strerror would describe it as a success.
constexpr Reason reasons[] = {
    {0, "the reason is not known", "ο λόγος δεν είναι γνωστός"},
    {EACCES, "permission denied", "δεν υπάρχει άδεια"},
    {EPERM, "permission denied", "δεν υπάρχει άδεια"},
    {EROFS, "the disk is read-only", "ο δίσκος είναι μόνο για ανάγνωση"},
    {ENOSPC, "there is no space left on the disk", "δεν έμεινε χώρος στον δίσκο"},
    {EDQUOT, "there is no space left on the disk", "δεν έμεινε χώρος στον δίσκο"},
    {ENAMETOOLONG, "the name is too long", "το όνομα είναι πολύ μεγάλο"},
    {ENOENT, "it is no longer there", "δεν υπάρχει πια"},
    {ESTALE, "it is no longer there", "δεν υπάρχει πια"},
    {EXDEV, "it is on another file system", "βρίσκεται σε άλλο σύστημα αρχείων"},
    {EBUSY, "it is in use", "χρησιμοποιείται"},
    {ETXTBSY, "it is in use", "χρησιμοποιείται"},
    {ENOTDIR, "something on its way is not a folder", "κάτι στη διαδρομή του δεν είναι φάκελος"},
    {EEXIST, "something of the same name is in the way",
     "κάτι με το ίδιο όνομα βρίσκεται ήδη εκεί"},
    {ENOTEMPTY, "something of the same name is in the way",
     "κάτι με το ίδιο όνομα βρίσκεται ήδη εκεί"},
    {ELOOP, "a link is on its way", "στη διαδρομή του υπάρχει σύνδεσμος"},
    {EIO, "the disk could not be read or written", "ο δίσκος δεν διαβάστηκε ή δεν γράφτηκε"},
};

std::string quoted(const std::string& path) {
    return "“" + std::string(lastComponent(path)) + "”";
}

} // namespace

std::string errorReason(int code, bool greek) {
    for (const Reason& r : reasons)
        if (r.code == code) return greek ? r.el : r.en;
    // The greek flag has no effect here: the language of this message follows the process's
    // locale. The text is copied into the returned string, so a later strerror call cannot change
    // it.
    return std::strerror(code);
}

std::string errorReason(int code) {
    return errorReason(code, interfaceGreek());
}

Error trashFailure(const std::string& path, const std::string& why) {
    const std::string text = interfaceGreek()
                                 ? "Το " + quoted(path) + " δεν μπήκε στον Κάδο: " + why + "."
                                 : quoted(path) + " couldn’t be moved to the Trash: " + why + ".";
    // Domain and code are fixed because only a finished reason arrives here, not an error number.
    return Error{"NSCocoaErrorDomain", 513, text, nullptr};
}

Error removalFailure(const std::string& path, int code) {
    const std::string why = errorReason(code);
    // The number itself stays in the Error beside the text, so a caller can still tell causes
    // apart that share the same words. For EBUSY in English the text ends "couldn’t be removed: it
    // is in use."
    return Error{"NSPOSIXErrorDomain", code,
                 interfaceGreek() ? "Το " + quoted(path) + " δεν αφαιρέθηκε: " + why + "."
                                  : quoted(path) + " couldn’t be removed: " + why + ".",
                 nullptr};
}

Error openFailure(const std::string& path, int code) {
    const std::string why = errorReason(code);
    return Error{"NSPOSIXErrorDomain", code,
                 interfaceGreek() ? "Το " + quoted(path) + " δεν άνοιξε: " + why + "."
                                  : quoted(path) + " couldn’t be opened: " + why + ".",
                 nullptr};
}

} // namespace platform
