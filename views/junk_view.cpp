// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/junk_view.h"

#include "core/foundation.h"
#include "platform/system.h"
#include "views/control_access.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/section_style.h"
#include "views/symbols.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace views {

namespace {

// Fills the temporary-files list from two model lists laid end to end: catalogue entries, one
// heading row, then places. JunkRows turns a row number into an index in one of them, and JunkView
// tells it when to read again: on coming into view, after "Measure again" and when the model
// reports a change. The row count, the heading's position and the running flags are cached by
// reload(), while names, notes and sizes come from the model at each call, so reload() must follow
// a change to either list. A size not known yet shows as an ellipsis.
QString sizeText(const std::optional<int64_t>& size) {
    return size ? sizeq(*size) : QStringLiteral("…");
}

} // namespace

// --- JunkRows ---

JunkRows::JunkRows(model::Model& m, QObject* parent)
    : LineSource(parent), m_(m),
      wind_(symbolPixmap(QStringLiteral("wind"), 22, QColor(0xF2, 0xA3, 0xD6), 2)),
      folder_(symbolPixmap(QStringLiteral("folder.fill"), 22, alpha(Qt::white, 0.70), 2)) {
    reload();
}

// Asks once per entry whether its app runs and keeps the answers, so painting a row needs no
// system query. With 5 entries and 3 places, heading_ becomes 5 and counted_ 9. As counted_ starts
// at -1, the first call takes the refresh() branch.
void JunkRows::reload() {
    const int before = counted_;
    running_.clear();
    for (const cleanup::Junk& j : m_.junk()) running_.push_back(j.running(m_.system()) ? 1 : 0);
    heading_ = int(running_.size());
    counted_ = int(running_.size() + 1 + m_.places().size());
    // Same rows: repaint them, so that a button under the pointer keeps its hover.
    if (counted_ == before)
        repaintAll();
    else
        refresh();
}

int JunkRows::count() const {
    return counted_;
}

// Rows past the snapshot, such as the heading and the places, answer false. A negative row turns
// into a huge size_t and fails the same test.
bool JunkRows::running(int row) const {
    return size_t(row) < running_.size() && running_[size_t(row)];
}

QString JunkRows::name(int row) const {
    const auto& junk = m_.junk();
    if (row < int(junk.size())) return QString::fromStdString(junk[size_t(row)].name);
    if (row == headingRow()) return lq("View only", "Μόνο προβολή");
    // Skips the entries and the heading: with 5 entries, row 6 is place 0. A row past the last
    // place gives an empty name.
    const size_t p = size_t(row - headingRow() - 1);
    return p < m_.places().size() ? QString::fromStdString(m_.places()[p].name) : QString();
}

// An entry has up to three things to say, and the first that applies wins: emptying progress, then
// the app to quit, then its own note.
QString JunkRows::note(int row) const {
    const auto& junk = m_.junk();
    if (row < int(junk.size())) {
        const cleanup::Junk& j = junk[size_t(row)];
        if (const std::optional<int64_t> removed = m_.emptying(j.id()))
            return lq("Emptying… ", "Αδειάζει… ") +
                   lq("{n} items removed", "{n} στοιχεία σβήστηκαν")
                       .replace(QLatin1String("{n}"), QLocale().toString(qlonglong(*removed)));
        if (running(row)) return lq("Quit " + j.appName + " first", "Κλείσε πρώτα: " + j.appName);
        return QString::fromStdString(j.note);
    }
    // On the heading row this is -1, which wraps to a huge size_t; the tests below turn it into an
    // empty note.
    const size_t p = size_t(row - headingRow() - 1);
    return row > headingRow() && p < m_.places().size()
               ? QString::fromStdString(m_.places()[p].note)
               : QString();
}

QString JunkRows::size(int row) const {
    const auto& junk = m_.junk();
    if (row < int(junk.size())) return sizeText(junk[size_t(row)].size);
    const size_t p = size_t(row - headingRow() - 1);
    return row > headingRow() && p < m_.places().size() ? sizeText(m_.places()[p].size) : QString();
}

QPixmap JunkRows::icon(int row) const {
    if (row < headingRow()) return wind_;
    return row > headingRow() ? folder_ : QPixmap();
}

std::vector<LineButton> JunkRows::buttons(int row) const {
    const auto& junk = m_.junk();
    if (row < int(junk.size())) {
        const std::optional<int64_t>& size = junk[size_t(row)].size;
        // Never while its app runs, nor before it is measured, nor when there is
        // nothing, nor while it is being emptied.
        const bool ready =
            !running(row) && size && *size > 0 && !m_.emptying(junk[size_t(row)].id());
        return {{lq("Empty", "Άδειασμα"), ready, {}}};
    }
    if (row > headingRow()) return {{lq(platform::Text::revealButton), true, {}}};
    return {};
}

// The button index is ignored because no row here has more than one button. The heading row
// matches neither branch and does nothing.
void JunkRows::press(int row, int) {
    const auto& junk = m_.junk();
    if (row < int(junk.size())) {
        const cleanup::Junk entry = junk[size_t(row)]; // the model replaces its list meanwhile
        m_.empty(entry);
        return;
    }
    const size_t p = size_t(row - headingRow() - 1);
    if (row > headingRow() && p < m_.places().size()) m_.desktop().openFolder(m_.places()[p].url());
}

// --- JunkView ---

JunkView::JunkView(model::Model& m, QWidget* parent) : SectionView(m, parent) {
    measure_ = new RowButton(lq("Measure again", "Νέα μέτρηση"), this);
    connect(measure_, &QPushButton::clicked, this, [this] {
        m_.measureRest();
        rows_->reload();
    });
    addHeader(lq("Temporary files", "Προσωρινά αρχεία"),
              lq("Apps make these again when they need them. Each one asks before it is emptied.",
                 "Οι εφαρμογές τα ξαναφτιάχνουν όταν τα χρειαστούν. Κάθε άδειασμα ρωτάει πρώτα."),
              measure_);
    rows_ = new JunkRows(m_);
    addList(rows_);
    addFooter();
    follow({model::Model::Field::junkMessage});
}

void JunkView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Fresh sizes each time the section comes on screen.
    m_.measureRest();
    // Runs even if no size changes, because the owning apps may have started or quit while the
    // section was hidden.
    rows_->reload();
}

// Entries and places can change the number of rows, so they need a full reload; a task changes
// only what existing rows show, and a repaint is enough.
void JunkView::changed(model::Model::Field f) {
    using F = model::Model::Field;
    if (f == F::junk || f == F::places)
        rows_->reload();
    else if (f == F::tasks)
        rows_->repaintAll();
    else if (f == F::junkMessage) {
        setResultText(message(), shownq(m_.junkMessage()));
        message()->setVisible(!m_.junkMessage().empty());
    }
}

} // namespace views
