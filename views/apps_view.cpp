// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/apps_view.h"

#include "core/foundation.h"
#include "views/app_icon.h"
#include "views/control_access.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/section_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace views {

namespace {

// In device-independent pixels; with iconScale the pixmaps are 56 pixels wide.
constexpr int iconSide = 28;
constexpr qreal iconScale = 2; // drawn at twice the size, sharp on dense screens too

} // namespace

// --- AppRows ---

AppRows::AppRows(QObject* parent)
    : LineSource(parent), greek_(core::greek()), icons_(256),
      generic_(genericAppIcon(iconSide, iconScale)) {}

// Keeps the pointer, not a copy, so the list must stay alive until the next setApps(); null means
// no inventory. The filter runs inside the reset because kept_ holds indexes into the old list.
// Cached icons go too, as an app's files may have changed.
void AppRows::setApps(const std::vector<apps::InstalledApp>* list) {
    beginResetModel();
    apps_ = list;
    icons_.clear();
    filter();
    endResetModel();
}

void AppRows::setQuery(const QString& query) {
    beginResetModel();
    // The query is folded once here and each name in filter(), so both sides are compared in the
    // same form.
    query_ = folded(query);
    filter();
    endResetModel();
}

void AppRows::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    repaintAll();
}

// Collects the indexes of the matching apps in list order. If only the second of three apps
// matches, kept_ is {1} and row 0 shows app 1. Without a query kept_ stays empty and rows index
// the list directly.
void AppRows::filter() {
    kept_.clear();
    kept_.shrink_to_fit();
    if (query_.isEmpty() || !apps_) return;
    for (size_t i = 0; i < apps_->size(); ++i)
        if (folded(QString::fromStdString((*apps_)[i].name)).contains(query_))
            kept_.push_back(int(i));
}

int AppRows::count() const {
    if (!apps_) return 0;
    // The query decides, not kept_: an empty kept_ with a query set means that nothing matched.
    return query_.isEmpty() ? int(apps_->size()) : int(kept_.size());
}

// Needs a list and a row below count(); neither is checked. The reference points into the list
// given to setApps() and ends with it.
const apps::InstalledApp& AppRows::app(int row) const {
    return (*apps_)[query_.isEmpty() ? size_t(row) : size_t(kept_[size_t(row)])];
}

QString AppRows::name(int row) const {
    return QString::fromStdString(app(row).name);
}

QString AppRows::note(int row) const {
    const apps::InstalledApp& a = app(row);
    // The first case that applies wins: an app being removed shows that alone, and one with its
    // own uninstaller shows neither origin nor last use.
    if (leaving && leaving(a)) return movingText();
    if (a.ownUninstaller())
        return lq("Use Adobe’s own uninstaller", "Θέλει το πρόγραμμα απεγκατάστασης της Adobe");
    // A Flatpak app says where it comes from: Flatpak removes it, not the Trash.
    const QString from =
        !a.flatpak        ? QString()
        : a.flatpak->user ? lq("Flatpak · ", "Flatpak · ")
                          : lq("Flatpak, for all users · ", "Flatpak, για όλους τους χρήστες · ");
    if (!a.used) return from + lq("No record of use", "Χωρίς στοιχεία χρήσης");
    return from + lq("Last opened ", "Τελευταίο άνοιγμα ") + shortDate(*a.used, greek_);
}

QString AppRows::size(int row) const {
    return sizeq(app(row).size, greek_);
}

QPixmap AppRows::icon(int row) const {
    const apps::InstalledApp& a = app(row);
    const QString key = QString::fromStdString(a.url);
    // Looked up by url, so a repaint does not read the icon file again. On a miss, the app's own
    // icon file comes before the one its bundle declares.
    if (QPixmap* known = icons_.object(key)) return *known;
    QPixmap pm = a.icon.empty() ? appIconFor(a.url, iconSide, iconScale)
                                : iconFileFor(a.icon, iconSide, iconScale);
    icons_.insert(key, new QPixmap(pm));
    return pm;
}

std::vector<LineButton> AppRows::buttons(int row) const {
    // The button is disabled rather than left out when the app cannot be uninstalled from here or
    // other work is running.
    return {{lq("Uninstall", "Απεγκατάσταση"), !busy_ && !app(row).ownUninstaller(), {}}};
}

void AppRows::press(int row, int) {
    const apps::InstalledApp a = app(row); // the list may be replaced meanwhile
    // Repeats the conditions of buttons(), so a press that arrives after the state changed does
    // nothing.
    if (uninstall && !busy_ && !a.ownUninstaller()) uninstall(a);
}

// --- AppsView ---

AppsView::AppsView(model::Model& m, QWidget* parent) : SectionView(m, parent) {
    search_ = new QLineEdit(this);
    search_->setFixedWidth(180);
    search_->setPlaceholderText(lq("Search", "Αναζήτηση"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    search_->setFont(textFont(TextStyle::body));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(0,0,0,0.25); color: white; border: 1px solid "
                       "rgba(255,255,255,0.22); border-radius: 7px; padding: 4px 8px; }"
                       "QLineEdit:focus { border: 1px solid rgba(47,184,155,0.9); }"));
    addHeader(lq("Apps", "Εφαρμογές"),
              lq("Uninstall an app together with its own files. Everything goes to the Trash.",
                 "Απεγκατάσταση μαζί με τα αρχεία της εφαρμογής. Όλα πάνε στον Κάδο."),
              search_, true);
    addStart(QStringLiteral("square.grid.2x2.fill"),
             lq("Shows how much space each app takes and when you last opened it.",
                "Δείχνει πόσο χώρο πιάνει κάθε εφαρμογή και πότε την άνοιξες τελευταία."),
             lq("Show apps", "Δείξε εφαρμογές"), [this] { m_.loadApps(); });
    rows_ = new AppRows;
    // The rows reach the model only through these two callbacks, one to start an uninstall and one
    // to ask whether it is under way.
    rows_->uninstall = [this](const apps::InstalledApp& a) { m_.uninstall(a); };
    rows_->leaving = [this](const apps::InstalledApp& a) { return m_.uninstalling(a.id()); };
    addList(rows_);
    addFooter();
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& q) { rows_->setQuery(q); });
    // Comes last because changed() uses the rows, the list and the footer built above.
    follow({model::Model::Field::apps});
}

void AppsView::changed(model::Model::Field f) {
    using F = model::Model::Field;
    if (f == F::apps) {
        const auto& found = m_.apps();
        if (found) setListed();
        // A list that follows a list lost an uninstalled app: the rows keep their place.
        if (found && rows_->hasApps()) list()->keepPlace();
        // Points into the model's own inventory. This has to follow the hasApps() test, which asks
        // about the previous list; afterwards a first inventory would look like a replacement.
        rows_->setApps(found ? &*found : nullptr);
        // An inventory that found nothing says so; a search that matches nothing
        // leaves the list empty without a word.
        list()->setEmptyText(found && found->empty() ? lq("No apps found", "Δεν βρέθηκαν εφαρμογές")
                                                     : QString());
        showState();
    } else if (f == F::busy || f == F::note) {
        showState();
    } else if (f == F::tasks) {
        // Tasks change what a row says, through leaving, but not which rows exist, so a repaint is
        // enough.
        rows_->repaintAll();
    }
}

void AppsView::showState() {
    const bool busy = m_.busy();
    showStart(busy);
    rows_->setBusy(busy);
    // The list as a whole is busy only while there is no inventory yet. During later work the rows
    // stay as they are and just their buttons are disabled.
    list()->setBusy(busy && !m_.apps());
    // Without a result to tell, a list that holds Flatpak apps says what happens to them.
    const auto& found = m_.apps();
    // Tests for an inventory first, as there is nothing to search before one is loaded.
    const bool flatpaks = found && std::any_of(found->begin(), found->end(),
                                               [](const auto& a) { return a.flatpak.has_value(); });
    // A note always wins. With no note and no Flatpak app the empty note is passed on, so an
    // earlier text does not linger.
    setResultText(footer(),
                  !m_.note().empty() || !flatpaks
                      ? shownq(m_.note())
                      : lq("Flatpak removes its apps itself, for good; their own files go to "
                           "the Trash.",
                           "Τις εφαρμογές Flatpak τις αφαιρεί οριστικά το ίδιο το Flatpak· "
                           "τα αρχεία τους πάνε στον Κάδο."));
}

} // namespace views
