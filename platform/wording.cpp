// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wording.h"

#include <array>

namespace platform {

namespace {

// A Mac without the folder has iCloud Drive turned off, so both cases get this.
constexpr Words cannotRead = {
    "Roomwell cannot read iCloud Drive. Check that iCloud Drive is on, and that Roomwell is "
    "allowed in System Settings › Privacy & Security › Files & Folders.",
    "Το Roomwell δεν μπορεί να διαβάσει το iCloud Drive. Δες ότι το iCloud Drive είναι "
    "ανοιχτό και ότι το Roomwell επιτρέπεται στο System Settings › Privacy & Security › "
    "Files & Folders."};

// One text in its two wordings, each in English and Greek. The words are views of string literals,
// so a Row owns nothing and the table can be a compile-time constant. Placeholders such as {size}
// stay in the text as written and nothing here fills them in. The two wordings of a row need not
// have the same ones: the host's cloudUnreadable has {reason}, the Mac's has none, so code that
// fills a text must know which wording it holds.
struct Row {
    // Kept only so that inOrder can compare it with the row's position. The lookups below never
    // read it.
    Text text;
    Words mac;
    // Left out as a pair: in welcomePinText, welcomeAccess and largeAccess both languages are
    // empty, so whether a text is shown does not depend on the language. A row with only one of
    // them empty would make a line come and go with the language.
    Words host;
};

// This host has no Finder, no System Settings, no Keep Downloaded and asks for no
// folder access: the file manager shows items, and a sentence that sends the user to
// one of those is left out (empty) rather than pointing at nothing.
constexpr std::array<Row, textCount> table = {{
    {Text::menuCloudSize,
     {"iCloud Drive on this Mac: {size}", "iCloud Drive στο Mac: {size}"},
     {"iCloud Drive on this computer: {size}", "iCloud Drive σε αυτόν τον υπολογιστή: {size}"}},
    {Text::keepClear,
     {"Keep this Mac clear", "Να μη μένει τίποτα στο Mac"},
     {"Keep this computer clear", "Να μη μένει τίποτα στον υπολογιστή"}},
    {Text::autoHint,
     {"Checks every 10 minutes. Anything marked Keep Downloaded in Finder stays.",
      "Έλεγχος κάθε 10 λεπτά. Μένουν όσα έχουν Keep Downloaded στο Finder."},
     {"Checks every 10 minutes.", "Έλεγχος κάθε 10 λεπτά."}},
    {Text::welcomeHeadline,
     {"Your files stay in iCloud. Your Mac gets its space back.",
      "Τα αρχεία μένουν στο iCloud. Ο χώρος γυρίζει στο Mac."},
     {"Your files stay in iCloud. This computer gets its space back.",
      "Τα αρχεία μένουν στο iCloud. Ο υπολογιστής παίρνει πίσω τον χώρο του."}},
    {Text::welcomePinText,
     {"In Finder, right-click a folder and choose Keep Downloaded. Roomwell leaves it alone.",
      "Στο Finder, δεξί κλικ σε φάκελο και Keep Downloaded. Το Roomwell δεν τον αγγίζει."},
     {"", ""}},
    {Text::welcomeAuto,
     {"Keep this Mac clear automatically, and open at login",
      "Αυτόματη αφαίρεση, και άνοιγμα με την εκκίνηση του Mac"},
     {"Keep this computer clear automatically, and open at login",
      "Αυτόματη αφαίρεση, και άνοιγμα κατά τη σύνδεση στον υπολογιστή"}},
    {Text::welcomeAccess,
     {"macOS may ask for access to iCloud Drive next.",
      "Μετά το macOS ίσως ζητήσει άδεια για το iCloud Drive."},
     {"", ""}},
    {Text::overviewTitle,
     {"Make room on your Mac", "Κάνε χώρο στο Mac"},
     {"Make room on this computer", "Κάνε χώρο στον υπολογιστή"}},
    {Text::overviewCloudDetail,
     {"Copies that can leave this Mac", "Αντίγραφα που μπορούν να φύγουν"},
     {"Copies that can leave this computer", "Αντίγραφα που μπορούν να φύγουν"}},
    {Text::cloudHeader,
     {"{local} on this Mac, {total} in total", "{local} σε αυτό το Mac, {total} συνολικά"},
     {"{local} on this computer, {total} in total",
      "{local} σε αυτόν τον υπολογιστή, {total} συνολικά"}},
    {Text::cloudUnreadable,
     cannotRead,
     {"Roomwell cannot read iCloud Drive: {reason}.",
      "Το Roomwell δεν μπορεί να διαβάσει το iCloud Drive: {reason}."}},
    {Text::cloudMissing,
     cannotRead,
     {"There is no iCloud Drive on this computer.",
      "Δεν υπάρχει iCloud Drive σε αυτόν τον υπολογιστή."}},
    {Text::optimizeOff,
     {"Optimize Mac Storage is off, so macOS will download the files again. Turn it on in "
      "System Settings › Apple Account › iCloud › Drive.",
      "Το Optimize Mac Storage είναι κλειστό, οπότε το macOS θα ξανακατεβάζει τα αρχεία. "
      "Άνοιξέ το στο System Settings › Apple Account › iCloud › Drive."},
     {"iCloud Drive’s storage optimization is off, so the files will download again.",
      "Η βελτιστοποίηση χώρου του iCloud Drive είναι κλειστή, οπότε τα αρχεία θα "
      "ξανακατεβαίνουν."}},
    {Text::cloudEmpty,
     {"Nothing here takes up space on this Mac", "Τίποτα εδώ δεν πιάνει χώρο στο Mac"},
     {"Nothing here takes up space on this computer",
      "Τίποτα εδώ δεν πιάνει χώρο σε αυτόν τον υπολογιστή"}},
    {Text::keptNote, {"Keep Downloaded", "Keep Downloaded"}, {"Kept here", "Μένει εδώ"}},
    {Text::revealButton, {"Finder", "Finder"}, {"Show", "Εμφάνιση"}},
    // The folders by the names this host gives them (the XDG user folders).
    {Text::largeFolders,
     {"Over 100 MB in Downloads, Movies, Desktop, Documents and Music.",
      "Πάνω από 100 MB σε Downloads, Movies, Desktop, Documents και Music."},
     {"Over 100 MB in Downloads, Videos, Desktop, Documents and Music.",
      "Πάνω από 100 MB στις Λήψεις, στα Βίντεο, στην Επιφάνεια εργασίας, στα Έγγραφα και στη "
      "Μουσική."}},
    {Text::largeAccess,
     {"macOS may ask for access to these folders.",
      "Το macOS ίσως ζητήσει άδεια για αυτούς τους φακέλους."},
     {"", ""}},
    {Text::backupsNote,
     {"Managed from Finder", "Διαχείριση από το Finder"},
     {"Managed by the program that made them", "Τα διαχειρίζεται το πρόγραμμα που τα έφτιαξε"}},
    {Text::trashNote,
     {"Empty it from Finder", "Αδειάζει από το Finder"},
     {"Empty it from the file manager", "Αδειάζει από τη διαχείριση αρχείων"}},
    {Text::keptSummary,
     {" stayed because of Keep Downloaded.", " έμειναν επειδή έχουν Keep Downloaded."},
     {" stayed because they are marked to stay on this computer.",
      " έμειναν επειδή είναι σημειωμένα να μένουν στον υπολογιστή."}},
    {Text::refusedSummary,
     {"macOS refused: ", "Το macOS αρνήθηκε: "},
     {"The system refused: ", "Το σύστημα αρνήθηκε: "}},
    {Text::uninstallPartial,
     {" macOS did not allow {k} related items.", " Το macOS δεν επέτρεψε {k} σχετικά στοιχεία."},
     {" The system did not allow {k} related items.",
      " Το σύστημα δεν επέτρεψε {k} σχετικά στοιχεία."}},
    {Text::loginErrorPrefix,
     {"Could not add the login item: ", "Δεν μπήκε στα Login Items: "},
     {"Could not add the login item: ", "Δεν προστέθηκε το στοιχείο εκκίνησης: "}},
    {Text::undoHint,
     {"If that was a mistake, use Put Back in the Trash.",
      "Αν ήταν λάθος, πάτα Put Back στον Κάδο."},
     {"If that was a mistake, restore them from the Trash.",
      "Αν ήταν λάθος, επανάφερέ τα από τον Κάδο."}},
}};

// The table lists every text once, in the order of Text, so a text is its index.
constexpr bool inOrder() {
    // textCount comes from the last enumerator, undoHint, which is 24, so 25 rows are compared.
    // With backupsNote and trashNote swapped, row 18 would hold 19 and the check would fail. A
    // forgotten row fails too: the rows after it move up and the last place is filled with zeros,
    // which reads as menuCloudSize and not 24. A new Text has to go before undoHint, or textCount
    // has to name the new last one, since a value past the count is not compared here.
    for (int i = 0; i < textCount; ++i)
        if (int(table[size_t(i)].text) != i) return false;
    return true;
}
// Evaluated while compiling, so a misplaced or missing row stops the build instead of showing the
// wrong sentence. Both functions below index without a search or a range check because of it.
static_assert(inOrder(), "the wording table follows the order of Text");

} // namespace

// Takes the host column of the text's row: revealButton is 15, so row 15 gives "Show" and
// "Εμφάνιση", and the caller picks one with in(greek). The views returned point to literals and
// stay valid for the whole run.
Words shown(Text text) {
    return table[size_t(text)].host;
}

// Reads the other column of the same row. Unlike the host column it has no empty text, so a caller
// can print the result without a check. cloudUnreadable and cloudMissing give the same sentence
// here, while shown tells them apart.
Words macWording(Text text) {
    return table[size_t(text)].mac;
}

} // namespace platform
