// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outcome.h"
#include "platform/system.h"

#include <gtest/gtest.h>

using core::Outcome;

// Each case pins the whole sentence string in English and Greek, so a change in wording, order,
// spacing or number format fails here.
TEST(Summary, SentencesInTheirOrderInBothLanguages) {
    // Starts from a default Outcome and hands back the changed copy, so a case names just the
    // fields it sets and the table can stay const.
    auto with = [](auto f) {
        Outcome o;
        f(o);
        return o;
    };
    struct Case {
        Outcome o;
        const char* en;
        const char* el;
    };
    // The removed count, not the bytes, picks the opening sentence: 3 removed with 0 bytes reads
    // "Freed Zero KB.", while 5000 bytes with 0 removed reads "Nothing to remove."
    const Case cases[] = {
        {Outcome{}, "Nothing to remove.", "Δεν υπήρχε κάτι να αφαιρεθεί."},
        {with([](Outcome& o) { o.removed = 3; }), "Freed Zero KB.", "Ελευθερώθηκαν Μηδέν KB."},
        {with([](Outcome& o) { o.freed = 5000; }), "Nothing to remove.",
         "Δεν υπήρχε κάτι να αφαιρεθεί."},
        {with([](Outcome& o) {
             // A count of -1 still gives the "Freed" sentence, unlike the negative counters in the
             // last case. 1250000 bytes is 1.25 MB in decimal units, shown rounded to 1.3, with a
             // comma in Greek.
             o.removed = -1;
             o.freed = 1250000;
         }),
         "Freed 1.3 MB.", "Ελευθερώθηκαν 1,3 MB."},
        {with([](Outcome& o) {
             o.inUse = 2;
             o.stopped = true;
         }),
         "Nothing to remove. Open right now: 2 Stopped.",
         "Δεν υπήρχε κάτι να αφαιρεθεί. Ανοιχτά τώρα: 2 Διακόπηκε."},
        {with([](Outcome& o) {
             // Set before looping here, yet its sentence comes after: the order belongs to the
             // summary.
             o.refused = 1;
             o.looping = 1;
         }),
         "Nothing to remove. Left alone because they keep downloading again: 1 macOS refused: 1",
         "Δεν υπήρχε κάτι να αφαιρεθεί. Ξανακατεβαίνουν συνέχεια και τα άφησα: 1 Το macOS "
         "αρνήθηκε: 1"},
        {with([](Outcome& o) {
             o.removed = 2;
             o.freed = 2000000;
             o.kept = 3000;
             o.recent = 1500000000;
             o.inUse = 1;
             o.notUploaded = 4;
             o.refused = 5;
             o.looping = 6;
             o.stopped = true;
             // The two path lists and the error text leave no trace in the expected sentences.
             o.keptPaths = {"/a"};
             o.waiting = {"/b"};
             o.lastError = "boom";
         }),
         "Freed 2 MB. 3 KB stayed because of Keep Downloaded. 1.5 GB used recently. Open right "
         "now: 1 "
         "Not uploaded yet: 4 Left alone because they keep downloading again: 6 macOS refused: 5 "
         "Stopped.",
         "Ελευθερώθηκαν 2 MB. 3 KB έμειναν επειδή έχουν Keep Downloaded. 1,5 GB χρησιμοποιήθηκαν "
         "πρόσφατα. "
         "Ανοιχτά τώρα: 1 Δεν έχουν ανέβει ακόμα: 4 Ξανακατεβαίνουν συνέχεια και τα άφησα: 6 "
         "Το macOS αρνήθηκε: 5 Διακόπηκε."},
        // Negative counters add nothing.
        {with([](Outcome& o) {
             o.kept = -1;
             o.recent = -1;
             o.inUse = -1;
             o.notUploaded = -1;
             o.refused = -1;
             o.looping = -1;
         }),
         "Nothing to remove.", "Δεν υπήρχε κάτι να αφαιρεθεί."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.o.summary(false), c.en);
        EXPECT_EQ(c.o.summary(true), c.el);
    }
    // Without an argument the summary is in English.
    EXPECT_EQ(Outcome{}.summary(), "Nothing to remove.");
}

// A result is made from a value or from an error and holds that one only: there is
// no empty result and no result with both, and asking for the other side throws.
TEST(Result, HoldsExactlyOneOfValueOrError) {
    using platform::Error;
    using platform::Result;
    // Checked at compile time: a Result that allowed either construction would break the build,
    // not just this test.
    static_assert(!std::is_default_constructible_v<Result<int64_t>>);
    static_assert(!std::is_constructible_v<Result<int64_t>, int64_t, Error>);

    const Result<std::string> moved = std::string("/trash/a");
    // Stops the test here on the wrong side, before value() could throw.
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.value(), "/trash/a");
    EXPECT_THROW((void)moved.error(), std::bad_variant_access);

    // An Error converts implicitly too, even where the value type is a string.
    const Result<std::string> refused = Error{"D", 513, "No.", nullptr};
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 513);
    EXPECT_EQ(refused.error().description, "No.");
    EXPECT_THROW((void)refused.value(), std::bad_variant_access);
}
