// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/large_view.h"

#include "core/foundation.h"
#include "platform/path.h"
#include "platform/system.h"
#include "views/control_access.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/section_style.h"
#include "views/symbols.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace views {

// --- LargeRows ---

LargeRows::LargeRows(QObject* parent)
    : LineSource(parent), home_(core::home()), greek_(core::greek()),
      doc_(symbolPixmap(QStringLiteral("doc.fill"), 22, QColor(0xFF, 0xC0, 0x8A), 2)),
      cloud_(symbolPixmap(QStringLiteral("icloud.fill"), 24, QColor(0xFF, 0xC0, 0x8A), 2)) {}

// Swaps the list inside a model reset, so attached views drop indexes whose rows are about to mean
// other files. filter() comes after both assignments because it reads the new list and the new
// time. A null list leaves no rows.
void LargeRows::setFiles(const std::vector<large::BigFile>* files, std::time_t now) {
    beginResetModel();
    files_ = files;
    now_ = now;
    filter();
    endResetModel();
}

// Switching the filter changes which file each row stands for, hence a full reset and not just a
// repaint. The list itself stays the one given to setFiles().
void LargeRows::setOld(bool on, std::time_t now) {
    beginResetModel();
    old_ = on;
    now_ = now;
    filter();
    endResetModel();
}

void LargeRows::filter() {
    kept_.clear();
    // clear() alone keeps the capacity; this asks for the memory back, since the positions are not
    // needed while the filter is off.
    kept_.shrink_to_fit();
    if (!old_ || !files_) return;
    // Keeps the findings' order. If files 0, 2 and 5 are unused, kept_ is {0, 2, 5} and row 1
    // shows file 2. A file last used exactly 182 days ago is left out, as unused() compares
    // strictly.
    for (size_t i = 0; i < files_->size(); ++i)
        if (unused((*files_)[i], now_)) kept_.push_back(int(i));
}

int LargeRows::count() const {
    if (!files_) return 0;
    return old_ ? int(kept_.size()) : int(files_->size());
}

// Needs a list to be set and a row from 0 to count() - 1; neither is checked here. The reference
// points into the model's list and lasts only as long as that list does.
const large::BigFile& LargeRows::file(int row) const {
    return (*files_)[old_ ? size_t(kept_[size_t(row)]) : size_t(row)];
}

QString LargeRows::name(int row) const {
    return QString::fromStdString(std::string(platform::lastComponent(file(row).url)));
}

QString LargeRows::note(int row) const {
    const large::BigFile& f = file(row);
    // The handler is optional, and calling an empty std::function throws, so it is tested before
    // the call.
    if (moving && moving(f)) return movingText();
    return shortDate(f.used, greek_) + QStringLiteral(" · ") + tildePath(folderOf(f.url), home_);
}

QString LargeRows::size(int row) const {
    return sizeq(file(row).size, greek_);
}

QPixmap LargeRows::icon(int row) const {
    return file(row).synced ? cloud_ : doc_;
}

std::vector<LineButton> LargeRows::buttons(int row) const {
    const bool synced = file(row).synced;
    // The Trash would take a synced file off every device: never offered here.
    const bool going = moving && moving(file(row));
    // press() relies on this order: button 0 reveals the file, button 1 moves it to the Trash.
    return {{lq(platform::Text::revealButton), true, {}},
            {lq("Trash", "Κάδος"), !synced && !going,
             synced ? lq("It syncs with iCloud. The Trash would remove it from all your devices.",
                         "Συγχρονίζεται με iCloud. Ο Κάδος θα το έβγαζε από όλες τις συσκευές σου.")
                    : QString()}};
}

void LargeRows::press(int row, int button) {
    const large::BigFile f = file(row); // the list may be replaced by what the button does
    if (button == 0 && reveal) reveal(f);
    // Tests the sync and the running move again, so the rule holds however the press arrived and
    // not only through an enabled button.
    if (button == 1 && trash && !f.synced && !(moving && moving(f))) trash(f);
}

// --- LargeView ---

LargeView::LargeView(model::Model& m, QWidget* parent) : SectionView(m, parent) {
    again_ = new RowButton(lq("Search again", "Νέα αναζήτηση"), this);
    connect(again_, &QPushButton::clicked, this, [this] { m_.loadLarge(); });
    addHeader(lq("Large files", "Μεγάλα αρχεία"), lq(platform::Text::largeFolders), again_, true);
    addStart(QStringLiteral("doc.fill"), lq(platform::Text::largeAccess),
             lq("Find large files", "Βρες μεγάλα αρχεία"), [this] { m_.loadLarge(); });
    old_ = new CheckBox(
        lq("Only files not used for 6 months", "Μόνο όσα δεν χρησιμοποιήθηκαν 6 μήνες"),
        listPart());
    body()->addWidget(old_);
    rows_ = new LargeRows;
    // The rows reach the model's actions only through these three handlers. They capture this
    // view, so the rows must not call them once it is gone.
    rows_->reveal = [this](const large::BigFile& f) { m_.desktop().revealItem(f.url); };
    rows_->trash = [this](const large::BigFile& f) { m_.trash(f); };
    rows_->moving = [this](const large::BigFile& f) { return m_.trashing(f.id()); };
    addList(rows_);
    list()->setEmptyText(lq("No large files here", "Δεν βρέθηκαν μεγάλα αρχεία"));
    addFooter();
    // The time is taken at the click, so the 182 days count back from then and not from the last
    // search.
    connect(old_, &QCheckBox::toggled, this,
            [this](bool on) { rows_->setOld(on, std::time(nullptr)); });
    follow({model::Model::Field::large});
}

void LargeView::changed(model::Model::Field f) {
    using F = model::Model::Field;
    if (f == F::large) {
        // Bound by reference because the rows keep a pointer to the list inside it; a local copy
        // would leave them with a dangling one.
        const auto& found = m_.large();
        if (found) setListed();
        // A list that follows a list lost a file to the Trash: the rows keep their
        // place. One after a new search starts from its top.
        if (found && rows_->hasFiles()) list()->keepPlace();
        // The age filter counts from now at each new list.
        rows_->setFiles(found ? &*found : nullptr, std::time(nullptr));
        showState();
    } else if (f == F::busy || f == F::note) {
        showState();
    } else if (f == F::tasks) {
        // A running move changes only a row's note and its Trash button, so the rows keep their
        // places.
        rows_->repaintAll();
    }
}

// Brings the start panel, the search button, the spinner and the footer in line with the model. It
// changes no rows, so a new list must go through setFiles() first. The footer shows the model's
// note, or the iCloud hint while there is none.
void LargeView::showState() {
    const bool busy = m_.busy();
    showStart(busy);
    again_->setEnabled(!busy);
    // While "Search again" runs the list is empty: a spinner, not "No large files here".
    list()->setBusy(busy && !m_.large());
    setResultText(
        footer(),
        m_.note().empty()
            ? lq("Files with a cloud sync with iCloud, so they are not thrown away from here.",
                 "Όσα έχουν συννεφάκι συγχρονίζονται με iCloud και δεν πετιούνται από εδώ.")
            : shownq(m_.note()));
}

} // namespace views
