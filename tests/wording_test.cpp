// SPDX-License-Identifier: GPL-3.0-or-later
// This host's words for the texts that name a Mac, and the reasons the host gives
// for a failed file operation.
#include "platform/error_reason.h"
#include "platform/wording.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using platform::Text;

// Words of a Mac that a person on this host has nothing to do with.
constexpr const char* macWords[] = {"Mac",           "macOS",          "Finder", "System Settings",
                                    "Apple Account", "Keep Downloaded"};

// Expected Mac wording for one text, written out by hand so that a changed word in the wording
// table fails the test instead of changing the expectation with it.
struct MacText {
    Text text;
    // Also decides which placeholders the host's wording must carry: a hole found in this string
    // is looked for in both host languages.
    const char* en;
    const char* el;
};

// Every text as a Mac words it, which the command line prints too.
const MacText macTexts[] = {
    {Text::menuCloudSize, "iCloud Drive on this Mac: {size}", "iCloud Drive στο Mac: {size}"},
    {Text::keepClear, "Keep this Mac clear", "Να μη μένει τίποτα στο Mac"},
    {Text::autoHint, "Checks every 10 minutes. Anything marked Keep Downloaded in Finder stays.",
     "Έλεγχος κάθε 10 λεπτά. Μένουν όσα έχουν Keep Downloaded στο Finder."},
    {Text::welcomeHeadline, "Your files stay in iCloud. Your Mac gets its space back.",
     "Τα αρχεία μένουν στο iCloud. Ο χώρος γυρίζει στο Mac."},
    {Text::welcomePinText,
     "In Finder, right-click a folder and choose Keep Downloaded. Roomwell leaves it alone.",
     "Στο Finder, δεξί κλικ σε φάκελο και Keep Downloaded. Το Roomwell δεν τον αγγίζει."},
    {Text::welcomeAuto, "Keep this Mac clear automatically, and open at login",
     "Αυτόματη αφαίρεση, και άνοιγμα με την εκκίνηση του Mac"},
    {Text::welcomeAccess, "macOS may ask for access to iCloud Drive next.",
     "Μετά το macOS ίσως ζητήσει άδεια για το iCloud Drive."},
    {Text::overviewTitle, "Make room on your Mac", "Κάνε χώρο στο Mac"},
    {Text::overviewCloudDetail, "Copies that can leave this Mac",
     "Αντίγραφα που μπορούν να φύγουν"},
    {Text::cloudHeader, "{local} on this Mac, {total} in total",
     "{local} σε αυτό το Mac, {total} συνολικά"},
    {Text::cloudUnreadable,
     "Roomwell cannot read iCloud Drive. Check that iCloud Drive is on, and that Roomwell is "
     "allowed in System Settings › Privacy & Security › Files & Folders.",
     "Το Roomwell δεν μπορεί να διαβάσει το iCloud Drive. Δες ότι το iCloud Drive είναι "
     "ανοιχτό και ότι το Roomwell επιτρέπεται στο System Settings › Privacy & Security › Files "
     "& Folders."},
    {Text::cloudMissing,
     "Roomwell cannot read iCloud Drive. Check that iCloud Drive is on, and that Roomwell is "
     "allowed in System Settings › Privacy & Security › Files & Folders.",
     "Το Roomwell δεν μπορεί να διαβάσει το iCloud Drive. Δες ότι το iCloud Drive είναι "
     "ανοιχτό και ότι το Roomwell επιτρέπεται στο System Settings › Privacy & Security › Files "
     "& Folders."},
    {Text::optimizeOff,
     "Optimize Mac Storage is off, so macOS will download the files again. Turn it on in "
     "System Settings › Apple Account › iCloud › Drive.",
     "Το Optimize Mac Storage είναι κλειστό, οπότε το macOS θα ξανακατεβάζει τα αρχεία. "
     "Άνοιξέ το στο System Settings › Apple Account › iCloud › Drive."},
    {Text::cloudEmpty, "Nothing here takes up space on this Mac",
     "Τίποτα εδώ δεν πιάνει χώρο στο Mac"},
    {Text::keptNote, "Keep Downloaded", "Keep Downloaded"},
    {Text::revealButton, "Finder", "Finder"},
    {Text::largeFolders, "Over 100 MB in Downloads, Movies, Desktop, Documents and Music.",
     "Πάνω από 100 MB σε Downloads, Movies, Desktop, Documents και Music."},
    {Text::largeAccess, "macOS may ask for access to these folders.",
     "Το macOS ίσως ζητήσει άδεια για αυτούς τους φακέλους."},
    {Text::backupsNote, "Managed from Finder", "Διαχείριση από το Finder"},
    {Text::trashNote, "Empty it from Finder", "Αδειάζει από το Finder"},
    {Text::keptSummary, " stayed because of Keep Downloaded.",
     " έμειναν επειδή έχουν Keep Downloaded."},
    {Text::refusedSummary, "macOS refused: ", "Το macOS αρνήθηκε: "},
    {Text::uninstallPartial, " macOS did not allow {k} related items.",
     " Το macOS δεν επέτρεψε {k} σχετικά στοιχεία."},
    {Text::loginErrorPrefix, "Could not add the login item: ", "Δεν μπήκε στα Login Items: "},
    {Text::undoHint, "If that was a mistake, use Put Back in the Trash.",
     "Αν ήταν λάθος, πάτα Put Back στον Κάδο."},
};

// Asks for two wordings of each text. macWording() must return the listed strings exactly, while
// shown() must avoid every entry of macWords. A shown() that passed the Mac wording through would
// fail at the first row, whose English contains "Mac".
TEST(Wording, ThisHostNamesNothingOfAMacAndAMacKeepsItsOwnWords) {
    // A text added without a row here stops the test before the loop, which would otherwise pass
    // over it in silence. Only the counts are compared, so the table needs exactly one row per
    // text.
    ASSERT_EQ(std::size(macTexts), size_t(platform::textCount)) << "every text is listed here";
    for (const MacText& t : macTexts) {
        const platform::Words mac = platform::macWording(t.text);
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(mac.en, t.en);
        EXPECT_EQ(mac.el, t.el);
        const platform::Words host = platform::shown(t.text);
        // The search is case-sensitive and matches inside longer phrases: "Mac" catches "Optimize
        // Mac Storage" but not "macOS", which therefore has its own entry in macWords. A text left
        // empty on this host passes, as no word is found in it.
        for (std::string_view shown : {host.en, host.el})
            for (const char* word : macWords)
                EXPECT_EQ(shown.find(word), std::string_view::npos)
                    << "\"" << shown << "\" names " << word;
        // A text is left out in both languages or in neither.
        EXPECT_EQ(host.en.empty(), host.el.empty()) << t.en;
        // The placeholders the views fill stay in this host's words.
        for (const char* hole : {"{size}", "{local}", "{total}", "{k}"})
            if (std::string_view(t.en).find(hole) != std::string_view::npos) {
                // For cloudHeader this demands {local} and {total} in both languages and skips
                // {size} and {k}. An empty host text fails here too, so a text with a placeholder
                // cannot be left out on this host.
                EXPECT_NE(host.en.find(hole), std::string_view::npos) << t.en;
                EXPECT_NE(host.el.find(hole), std::string_view::npos) << t.el;
            }
    }
}

// The errors moving, removing and writing files meet are told in our own words in
// both languages (no English in the Greek ones); any other keeps the system's message.
TEST(ErrorReason, OwnWordsForTheCommonErrorsAndTheSystemsForTheRest) {
    // Holds no Greek string: the English reason is compared word for word, the Greek one only for
    // being non-empty and free of Latin letters.
    struct Case {
        int code;
        const char* en;
    };
    // Codes may share a reason, as EACCES and EPERM do, or ENOSPC and EDQUOT. A code added here
    // needs its own Greek words as well, since a system message in English would fail the letter
    // check.
    const Case own[] = {
        {EACCES, "permission denied"},
        {EPERM, "permission denied"},
        {EROFS, "the disk is read-only"},
        {ENOSPC, "there is no space left on the disk"},
        {EDQUOT, "there is no space left on the disk"},
        {ENAMETOOLONG, "the name is too long"},
        {ENOENT, "it is no longer there"},
        {EXDEV, "it is on another file system"},
        {EBUSY, "it is in use"},
        {ENOTDIR, "something on its way is not a folder"},
    };
    for (const Case& c : own) {
        // The second argument picks the language: false for English, true for Greek.
        EXPECT_EQ(platform::errorReason(c.code, false), c.en);
        const std::string el = platform::errorReason(c.code, true);
        // An empty string would pass the loop below without a single check, so it has to fail
        // here.
        ASSERT_FALSE(el.empty());
        // Greek letters in UTF-8 are bytes above 127, which isalpha() does not count as letters in
        // the C locale, so only Latin ones fail. A Latin "o" typed in place of the Greek omicron
        // is caught this way. The bytes are read as unsigned because isalpha() is undefined for
        // negative values other than EOF.
        for (unsigned char ch : el) EXPECT_FALSE(std::isalpha(ch)) << el;
    }
    // ENOEXEC is not among the codes above. Asking for Greek shows that the fallback to the
    // system's message holds even there, where it may be in another language.
    EXPECT_EQ(platform::errorReason(ENOEXEC, true), std::strerror(ENOEXEC));
}

} // namespace
