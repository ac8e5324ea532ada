// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/usage.h"

#include "core/foundation.h"

namespace app {

// Builds the two texts the program gives about itself, each returned as a string that already ends
// in a newline, so no line break has to be added when it is written. The help is fixed text held
// in English and in Greek, and core::L gives one of them; the version line does not depend on the
// language. Neither function writes anything or keeps state, so they can be called in any order.
std::string helpText() {
    // Adjacent literals join into one argument, so the only comma between them is the one that
    // parts English from Greek; a comma added or lost elsewhere changes the argument count. An
    // option changed in one text needs the same change in the other, while option and section
    // names stay untranslated because they are typed as shown. Descriptions start after 18
    // characters, as in two spaces, "--section NAME" and two more; count Greek by characters, not
    // bytes. Figures such as 25 seconds and 100 MB are plain text here and follow no constant.
    // Status 1 for unwritable output matches finishOutput.
    return core::L(
        "Usage: roomwell [OPTION]...\n"
        "Gives disk space back without losing data. Without an option it starts in the\n"
        "system tray with its window.\n"
        "\n"
        "  --plan          show which local copies of iCloud Drive files a removal takes\n"
        "  --clean         remove the local copies of iCloud Drive files iCloud holds\n"
        "  --grace N       with --plan or --clean: spare files used in the last N seconds\n"
        "  --limit N       with --plan or --clean: remove at most N local copies\n"
        "  --watch PATH    report documents and folders that leave PATH, for 25 seconds\n"
        "  --selftest      check the safety rules on scratch files\n"
        "  --large         list files of 100 MB or more in the personal folders\n"
        "  --apps          list the installed applications with their sizes\n"
        "  --info          print the file-provider interfaces, language and system\n"
        "  --junk          list the temporary-file folders with their sizes\n"
        "  --json          with a listing, --plan or --clean: one JSON document, exact\n"
        "                  byte counts, ISO 8601 dates (see the manual page)\n"
        "  --section NAME  open the window on overview, cloud, junk, large or apps\n"
        "  --help          print this help and end\n"
        "  --version       print the version and end\n"
        "\n"
        "Mistakes in the options are told on standard error.\n"
        "Exit status: 0 on success; 1 when a self-check rule fails, the output cannot\n"
        "be written or there is no display; 2 when --clean is given a --grace or\n"
        "--limit that is not a number (nothing is removed then).\n",
        "Χρήση: roomwell [ΕΠΙΛΟΓΗ]...\n"
        "Ελευθερώνει χώρο στον δίσκο χωρίς να χαθούν δεδομένα. Χωρίς επιλογή ξεκινά\n"
        "στην περιοχή ειδοποιήσεων με το παράθυρό του.\n"
        "\n"
        "  --plan          δείχνει ποια τοπικά αντίγραφα του iCloud Drive θα αφαιρεθούν\n"
        "  --clean         αφαιρεί τα τοπικά αντίγραφα αρχείων που κρατά το iCloud\n"
        "  --grace N       με --plan/--clean: κρατά όσα άνοιξαν μέσα σε N δευτερόλεπτα\n"
        "  --limit N       με --plan/--clean: αφαιρεί το πολύ N τοπικά αντίγραφα\n"
        "  --watch PATH    για 25 δευτερόλεπτα αναφέρει ό,τι φεύγει από το PATH\n"
        "  --selftest      ελέγχει τους κανόνες ασφαλείας σε δοκιμαστικά αρχεία\n"
        "  --large         δείχνει αρχεία 100 MB και άνω στους προσωπικούς φακέλους\n"
        "  --apps          δείχνει τις εγκατεστημένες εφαρμογές με τα μεγέθη τους\n"
        "  --info          τυπώνει τις διεπαφές παρόχου αρχείων, γλώσσα και σύστημα\n"
        "  --junk          δείχνει τους φακέλους προσωρινών αρχείων με τα μεγέθη τους\n"
        "  --json          με λίστα, --plan ή --clean: ένα έγγραφο JSON, ακριβή byte,\n"
        "                  ημερομηνίες ISO 8601 (δες τη σελίδα εγχειριδίου)\n"
        "  --section NAME  ανοίγει το παράθυρο στο overview, cloud, junk, large ή apps\n"
        "  --help          τυπώνει αυτή τη βοήθεια και τελειώνει\n"
        "  --version       τυπώνει την έκδοση και τελειώνει\n"
        "\n"
        "Τα λάθη στις επιλογές αναφέρονται στο standard error.\n"
        "Κατάσταση εξόδου: 0 σε επιτυχία· 1 όταν αποτυγχάνει κανόνας του αυτοελέγχου,\n"
        "δεν μπορεί να γραφτεί η έξοδος ή δεν υπάρχει οθόνη· 2 όταν το --clean παίρνει\n"
        "--grace ή --limit που δεν είναι αριθμός (τότε δεν αφαιρείται τίποτα).\n");
}

std::string versionLine() {
    // Starting from a std::string makes each + an append, since two character literals cannot be
    // added. The macro must expand to a quoted string: "1.2.3" gives "roomwell 1.2.3" and a
    // newline.
    return std::string("roomwell ") + ROOMWELL_VERSION + "\n";
}

} // namespace app
