// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/cloud_view.h"

#include "core/foundation.h"
#include "platform/error_reason.h"
#include "views/control_access.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/symbols.h"
#include "views/welcome_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace views {

namespace {

using Field = model::Model::Field;

// Decodes the bytes as UTF-8. Invalid bytes become replacement characters, so the result is for
// showing and may not turn back into the same path.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const QColor rowTint(0x8F, 0xD0, 0xF5);

// The seconds are stored as the picker's item data. A choice is sent to the model by that number
// and found again by it in updateAuto(), so the labels play no part; 604800 is 7 * 86400.
struct GraceChoice {
    int64_t seconds;
    const char* en;
    const char* el;
};
constexpr GraceChoice graceChoices[] = {
    {900, "15 minutes", "15 λεπτά"},
    {3600, "1 hour", "1 ώρα"},
    {86400, "1 day", "1 μέρα"},
    {604800, "1 week", "1 εβδομάδα"},
};

// The automatic mode's switch, labelled with a title over an explaining line that
// wraps when the row is narrow.
class TwoLineSwitch : public Switch {
public:
    // The size policy must announce height-for-width, or layouts would not ask heightForWidth()
    // and a wrapped line would not get its extra height.
    TwoLineSwitch(const QString& title, const QString& line, QWidget* parent)
        : Switch(title, parent), line_(line) {
        setFont(textFont(TextStyle::body, QFont::DemiBold));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override {
        const int w = textLeft +
                      std::min(wrapAt, std::max(QFontMetrics(font()).horizontalAdvance(text()),
                                                QFontMetrics(lineFont()).horizontalAdvance(line_)));
        return {w, heightForWidth(w)};
    }
    // At least 200 for text beside the track, 252 in all. GivingRow counts with this width when it
    // decides between its two forms.
    QSize minimumSizeHint() const override {
        return {textLeft + 200, heightForWidth(textLeft + 200)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        return QFontMetrics(font()).height() + 2 + lineBox(w).height();
    }

protected:
    // The base class supplies the track; both texts are drawn here, centred together as one block.
    // The title is cut when too wide, while the line wraps, since its height was already counted
    // in heightForWidth().
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTrack(p);
        const QFontMetrics tm(font());
        const QRect below = lineBox(width());
        const int top = (height() - tm.height() - 2 - below.height()) / 2;
        const int w = width() - textLeft;
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(QRect(textLeft, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(text(), Qt::ElideRight, w));
        p.setFont(lineFont());
        p.setPen(alpha(Qt::white, 0.75));
        p.drawText(QRect(textLeft, top + tm.height() + 2, w, below.height()),
                   Qt::AlignLeft | Qt::TextWordWrap, line_);
    }

private:
    static constexpr int textLeft = 52;
    static constexpr int wrapAt = 470;
    static QFont lineFont() { return textFont(TextStyle::body); }
    // Measures the line wrapped into the space right of the track, with the same font and width as
    // paintEvent(). At least 1 wide, so a width below 52 does not give a negative rectangle.
    QRect lineBox(int width) const {
        return QFontMetrics(lineFont())
            .boundingRect(QRect(0, 0, std::max(1, width - textLeft), 1000), Qt::TextWordWrap,
                          line_);
    }
    QString line_;
};

// A location-bar button: plain text in medium weight, on one line.
QPushButton* crumb(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFont(textFont(TextStyle::body, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(name);
    b->setToolTip(name);
    // Cut with the button's own metrics, so the font has to be set first. The whole name stays in
    // the tooltip and the accessible name.
    b->setText(b->fontMetrics().elidedText(name, Qt::ElideMiddle, 240));
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: white; border: none; border-radius: 6px;"
        " padding: 3px 6px; }"
        "QPushButton:hover { background: rgba(255,255,255,0.10); }"
        "QPushButton:pressed { background: rgba(255,255,255,0.18); }"
        "QPushButton:focus { outline: none; }"));
    return b;
}

QLabel* chevronLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is made once, for the parent's pixel ratio at this moment.
    l->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), 10, alpha(Qt::white, 0.6),
                              parent->devicePixelRatioF()));
    return l;
}

} // namespace

namespace {

// The switch with the grace picker at its right, or under it when the width is too
// small for both on one line (a small screen at a large scale): the row gives way
// rather than cutting its texts.
class GivingRow : public QWidget {
public:
    GivingRow() {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(10);
        grid_->setVerticalSpacing(10);
    }
    // Must be called before the row is laid out or resized: minimumSizeHint() and resizeEvent()
    // use all three widgets without testing for null.
    void set(QWidget* lead, QWidget* label, QWidget* picker) {
        lead_ = lead;
        label_ = label;
        picker_ = picker;
        arrange(true);
    }
    // Reports the width of the two-line form whatever the present form is. With the one-line width
    // as minimum, the layout would never make the row narrow enough for resizeEvent() to switch.
    QSize minimumSizeHint() const override {
        const int pair = label_->sizeHint().width() + 10 + picker_->sizeHint().width();
        const int w = std::max(lead_->minimumSizeHint().width(), pair);
        return {w, QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The width one line needs. With a switch of at least 252, a label of 120 and a picker of
        // 110 it is 252 + 22 + 120 + 10 + 110 = 514: at 514 the row is on one line, at 513 on two.
        // The sum does not depend on the present form, so the row cannot flip back and forth at
        // one width.
        const int line = lead_->minimumSizeHint().width() + 22 + label_->sizeHint().width() + 10 +
                         picker_->sizeHint().width();
        if ((e->size().width() >= line) != oneLine_) arrange(!oneLine_);
    }

private:
    // Moves the same widgets to other cells; removeWidget() takes them out of the grid without
    // deleting them.
    void arrange(bool oneLine) {
        oneLine_ = oneLine;
        for (QWidget* w : {lead_, label_, picker_}) grid_->removeWidget(w);
        // The grid remembers stretches per column even when the column is empty, so those of the
        // other form have to be cleared.
        for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, 0);
        if (oneLine) {
            grid_->addWidget(lead_, 0, 0);
            grid_->setColumnMinimumWidth(1, 12);
            grid_->addWidget(label_, 0, 2);
            grid_->addWidget(picker_, 0, 3);
            grid_->setColumnStretch(0, 1);
        } else {
            grid_->setColumnMinimumWidth(1, 0);
            // The switch spans all four columns above; below it the label and the picker stay at
            // the left, as column 3 takes the spare width.
            grid_->addWidget(lead_, 0, 0, 1, 4);
            grid_->addWidget(label_, 1, 0);
            grid_->addWidget(picker_, 1, 2, 1, 2, Qt::AlignLeft);
            grid_->setColumnStretch(3, 1);
        }
    }

    QGridLayout* grid_;
    QWidget* lead_ = nullptr;
    QWidget* label_ = nullptr;
    QWidget* picker_ = nullptr;
    bool oneLine_ = true;
};

} // namespace

// --- CloudRows ---

namespace {

// A row icon: the symbol 20 across in the middle of the 28-point icon box, tinted.
QPixmap rowIcon(const char* symbol) {
    constexpr int box = LineGeometry::iconBox, side = 20;
    constexpr qreal dpr = 2; // sharp on dense screens too
    QPixmap pm(QSize(box, box) * dpr);
    // Set before the painter opens, so that drawing is in points: the 56 by 56 pixels count as 28
    // by 28, and the symbol starts at (28 - 20) / 2 = 4.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = (box - side) / 2.0;
    paintSymbol(p, QString::fromLatin1(symbol), QRectF(inset, inset, side, side), rowTint);
    return pm;
}

} // namespace

// The three icons are drawn once here; icon() hands out cheap shared copies for the rows.
CloudRows::CloudRows(QObject* parent)
    : LineSource(parent), folderIcon_(rowIcon("folder.fill")), docIcon_(rowIcon("doc.fill")),
      pinIcon_(rowIcon("pin.fill")) {}

// Shows the children of `folder`, which must belong to `tree`: the tree is held along with the
// bare pointer, and without a tree the folder is dropped. Rows are not copied; only a count and
// one left-out position are kept.
void CloudRows::set(core::TreePtr tree, const core::Node* folder, bool onlyLocal,
                    std::optional<core::Outcome> last) {
    beginResetModel();
    tree_ = std::move(tree);
    folder_ = tree_ ? folder : nullptr;
    last_ = std::move(last);
    count_ = 0;
    skip_ = -1;
    if (folder_) {
        // The partition point is found by halving, which works only while the children with local
        // bytes stand before those without. Local sizes 900, 40, 0, 0 give two rows.
        const auto kids = folder_->children();
        // Largest local first: the items with local bytes come before all others.
        const auto end =
            onlyLocal ? std::partition_point(kids.begin(), kids.end(),
                                             [](const core::Node& n) { return n.local >= 1; })
                      : kids.end();
        count_ = int(end - kids.begin());
        // One child of this name is left out by its position. If the filter has already cut it
        // off, the loop does not meet it and skip_ stays -1.
        for (int i = 0; i < count_; ++i)
            if (kids[size_t(i)].name() == ".DS_Store") {
                skip_ = i;
                --count_;
                break;
            }
    }
    endResetModel();
}

int CloudRows::count() const {
    return count_;
}

// The one way from a row to its item; null for a row out of range, which the callers turn into an
// empty answer. Rows from the left-out position on shift by one: with children A, .DS_Store, B the
// skip is 1, so row 0 is A and row 1 is child 2, B.
const core::Node* CloudRows::node(int row) const {
    if (!folder_ || row < 0 || row >= count_) return nullptr;
    const int i = skip_ >= 0 && row >= skip_ ? row + 1 : row;
    return &folder_->children()[size_t(i)];
}

// With "Docs" kept, "Docs/a" matches because the character at position 4 is a slash, while
// "Docs2/a" has a 2 there. The length is tested first, so that position exists. Kept paths must
// not end in a slash, or nothing below them would match.
bool CloudRows::kept(const std::string& path, const std::vector<std::string>& keptPaths) {
    for (const std::string& k : keptPaths) {
        if (path == k) return true;
        // Below a kept folder; a neighbour whose name merely starts the same is not.
        if (path.size() > k.size() && path.compare(0, k.size(), k) == 0 && path[k.size()] == '/')
            return true;
    }
    return false;
}

// Before there is an outcome no item counts as kept.
bool CloudRows::isKept(const core::Node& n) const {
    return last_ && kept(n.path(), last_->keptPaths);
}

QString CloudRows::name(int row) const {
    const core::Node* n = node(row);
    return n ? QString::fromUtf8(n->name().data(), qsizetype(n->name().size())) : QString();
}

QString CloudRows::note(int row) const {
    const core::Node* n = node(row);
    return n && isKept(*n) ? lq(platform::Text::keptNote) : QString();
}

// Zero local bytes are shown as words instead of a size, for folders as for files.
QString CloudRows::size(int row) const {
    const core::Node* n = node(row);
    if (!n) return {};
    return n->local != 0 ? sizeq(n->local) : lq("only in iCloud", "μόνο στο iCloud");
}

QPixmap CloudRows::icon(int row) const {
    const core::Node* n = node(row);
    if (!n) return {};
    // Being kept outranks the kind of item: a kept folder shows the pin. The iconRole case in
    // data() follows the same order.
    return isKept(*n) ? pinIcon_ : n->isDir() ? folderIcon_ : docIcon_;
}

std::vector<LineButton> CloudRows::buttons(int row) const {
    const core::Node* n = node(row);
    if (!n) return {};
    // A file's chevron keeps its place, unseen and dead, so that the buttons line up.
    const bool dir = n->isDir();
    // The positions are a contract: press() takes 0 as reveal and 1 as the chevron, and data()
    // reads the label from position 1.
    return {{lq(platform::Text::revealButton)},
            LineButton::symbolic(QStringLiteral("chevron.right"), dir,
                                 dir ? lq("Open ", "Άνοιγμα: ") + name(row) : QString(), dir)};
}

void CloudRows::press(int row, int button) {
    const core::Node* n = node(row);
    if (!n) return;
    // Copies: what the button does may replace the rows and the tree under them.
    if (button == 0 && reveal) reveal(n->path());
    // The button number is tested first, so after reveal() has run the node, which may be gone by
    // then, is not touched again.
    if (button == 1 && n->isDir() && open) open(std::string(n->name()));
}

// Answers the roles CloudDelegate and assistive tools need beyond those of LineSource, which gets
// all others. An invalid index has row -1, finds no node and gives an empty value.
QVariant CloudRows::data(const QModelIndex& index, int role) const {
    const core::Node* n = node(index.row());
    if (!n) return {};
    switch (role) {
    case iconRole:
        return isKept(*n)   ? QStringLiteral("pin.fill")
               : n->isDir() ? QStringLiteral("folder.fill")
                            : QStringLiteral("doc.fill");
    case chevronRole:
        return n->isDir();
    case chevronLabelRole:
    case Qt::AccessibleDescriptionRole:
        // A file's chevron has no tip, so this is empty for files.
        return buttons(index.row())[1].tip;
    case pathRole:
        return qs(n->path());
    case keptRole:
        return isKept(*n);
    default:
        return LineSource::data(index, role);
    }
}

// --- CloudView ---

CloudView::CloudView(model::Model& m, QWidget* parent) : SectionView(m, parent) {
    body()->setSpacing(14);
    buildHeader();
    buildAutoPanel();
    // Added while still empty to hold its place between the automatic panel and the notice;
    // updateWarnings() fills it later.
    warningsColumn_ = new QVBoxLayout;
    warningsColumn_->setSpacing(8);
    body()->addLayout(warningsColumn_);
    buildNotice();
    buildLocationBar();
    buildList();
    buildStatusLine();
    // Back to the enclosing folder, as file managers go back.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::AltModifier | Qt::Key_Left),
          QKeySequence(Qt::AltModifier | Qt::Key_Up)}) {
        auto* back = new QShortcut(keys, this);
        // Works only while the focus is in this view or one of its children, so the keys stay free
        // elsewhere in the window.
        back->setContext(Qt::WidgetWithChildrenShortcut);
        connect(back, &QShortcut::activated, this, &CloudView::goUp);
    }

    // The first fill has to wait for all the build steps: updateCrumbs() puts controls from the
    // header down to "Measure again" in one tab order, and updateRows() needs the list and its
    // rows.
    updateHeader();
    updateAuto();
    updateWarnings();
    updateNotice();
    updateCrumbs();
    updateRows(false);
    updateStatus();
    follow({});
}

// The header with "Remove now" or "Stop".
void CloudView::buildHeader() {
    // Both buttons share the row, and updateHeader() shows one at a time.
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    remove_ = prominentButton(lq("Remove now", "Αφαίρεση τώρα"), buttons);
    stop_ = new RowButton(lq("Stop", "Διακοπή"), buttons);
    // As large as "Remove now", whose place it takes.
    stop_->setMinimumSize(rowButtonWidth(stop_->text()) + 20, remove_->sizeHint().height());
    buttonRow->addWidget(remove_);
    buttonRow->addWidget(stop_);
    connect(remove_, &QPushButton::clicked, this, [this] { m_.clean(0); });
    connect(stop_, &QPushButton::clicked, this, [this] { m_.halt(); });
    addHeader(QStringLiteral("iCloud Drive"), QString(), buttons);
}

// The automatic mode's switch and its grace time, on a panel.
void CloudView::buildAutoPanel() {
    auto* autoRow = new GivingRow;
    auto_ = new TwoLineSwitch(lq(platform::Text::keepClear), lq(platform::Text::autoHint), autoRow);
    auto* graceLabel = label(lq("Remove after", "Αφαίρεση μετά από"), textFont(TextStyle::body),
                             Qt::white, autoRow);
    grace_ = new QComboBox(autoRow);
    grace_->setFont(textFont(TextStyle::body));
    grace_->setCursor(Qt::PointingHandCursor);
    for (const GraceChoice& g : graceChoices)
        grace_->addItem(lq(g.en, g.el), QVariant::fromValue<qlonglong>(g.seconds));
    const QString tip =
        lq("Time since the file was last used", "Χρόνος από την τελευταία χρήση του αρχείου");
    grace_->setToolTip(tip);
    graceLabel->setToolTip(tip);
    graceLabel->setBuddy(grace_);
    grace_->setAccessibleName(graceLabel->text());
    autoRow->set(auto_, graceLabel, grace_);
    // The signals clicked and activated come from the user's action, not from updateAuto() setting
    // the controls, so a value shown from the model is not sent back to it.
    connect(auto_, &QAbstractButton::clicked, this, [this](bool on) { m_.setAuto(on); });
    connect(grace_, &QComboBox::activated, this,
            [this](int i) { m_.setGrace(grace_->itemData(i).toLongLong()); });
    body()->addWidget(new Panel(autoRow, this));
}

// The departure notice with "Trash" and "OK"; its text and warning come with updateNotice.
void CloudView::buildNotice() {
    notice_ = new QWidget(this);
    noticeRow_ = new QHBoxLayout(notice_);
    noticeRow_->setContentsMargins(0, 0, 0, 0);
    noticeRow_->setSpacing(8);
    // Space between the warning, which updateNotice() inserts at position 0, and the buttons.
    noticeRow_->addSpacing(12);
    trash_ = new RowButton(lq("Trash", "Κάδος"), notice_);
    ok_ = new RowButton(lq("OK", "Εντάξει"), notice_);
    noticeRow_->addWidget(trash_, 0, Qt::AlignVCenter);
    noticeRow_->addWidget(ok_, 0, Qt::AlignVCenter);
    connect(trash_, &QPushButton::clicked, this, [this] { m_.openTrash(); });
    // An empty text is what puts the notice away: updateNotice() hides it when gone() is empty.
    connect(ok_, &QPushButton::clicked, this, [this] { m_.setGone(std::string()); });
    body()->addWidget(notice_);
}

// The location bar: the crumbs (updateCrumbs) and "Only what takes up space".
void CloudView::buildLocationBar() {
    crumbRow_ = new QHBoxLayout;
    crumbRow_->setSpacing(4);
    // Keeps the checkbox at the trailing end. The crumbs are inserted ahead of this stretch.
    crumbRow_->addStretch(1);
    onlyLocalBox_ = new CheckBox(lq("Only what takes up space", "Μόνο όσα πιάνουν χώρο"), this);
    // Set before the connection is made: a toggled signal at this point would run updateRows()
    // before buildList() has made the rows.
    onlyLocalBox_->setChecked(onlyLocal_);
    connect(onlyLocalBox_, &QCheckBox::toggled, this, [this](bool on) {
        onlyLocal_ = on;
        updateRows(false);
    });
    crumbRow_->addWidget(onlyLocalBox_);
    body()->addLayout(crumbRow_);
}

// The measured folder's rows: "Finder" reveals, the chevron opens a folder.
void CloudView::buildList() {
    rows_ = new CloudRows;
    rows_->reveal = [this](const std::string& path) { m_.reveal(path); };
    rows_->open = [this](const std::string& name) {
        // Works on a copy of the path: opening "b" inside {a} sets {a, b}. Rows and crumbs follow
        // when changed() gets Field::path.
        std::vector<std::string> path = m_.path();
        path.push_back(name);
        m_.setPath(std::move(path));
    };
    addList(rows_);
}

// The status line: a spinner, the state of measuring or removing, "Measure again".
void CloudView::buildStatusLine() {
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    spinner_ = new Spinner(this);
    spinner_->setFixedSize(16, 16);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    status_ = label(QString(), textFont(TextStyle::body), alpha(Qt::white, 0.75), this);
    status_->setWordWrap(true);
    // Room for two lines, so a long message cannot keep growing at the cost of the list.
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing() + 2);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    markResultLine(status_);
    statusRow->addWidget(status_, 1);
    measure_ = new RowButton(lq("Measure again", "Νέα μέτρηση"), this);
    connect(measure_, &QPushButton::clicked, this, [this] { m_.rescan(); });
    statusRow->addWidget(measure_, 0, Qt::AlignVCenter);
    body()->addLayout(statusRow);
}

// Removing comes before measuring, and both before the last result. The result needs an outcome
// and its date, and starts with the time in the system's short format; with neither work nor
// result the line is empty.
QString CloudView::status(const model::Model& m) {
    if (m.working()) return shownq(m.progress());
    if (m.measuring()) return lq("Measuring…", "Μέτρηση…");
    if (m.last() && m.lastDate()) {
        const QTime time = QDateTime::fromSecsSinceEpoch(qint64(*m.lastDate())).time();
        return QLocale::system().toString(time, QLocale::ShortFormat) + QStringLiteral(": ") +
               shownq(m.last()->shownSummary(core::greek()));
    }
    return {};
}

// Refreshes only the parts that read the changed field; a new use of a field in one of the update
// methods needs its call here too. Fields not listed change nothing.
void CloudView::changed(Field f) {
    switch (f) {
    case Field::root:
        updateHeader();
        // A new measurement of the same folder: the list stays where the user was.
        updateRows(true);
        break;
    case Field::path:
        updateCrumbs();
        // Another folder is shown now, so the old place in the list has no meaning.
        updateRows(false);
        break;
    case Field::working:
        updateHeader();
        updateStatus();
        break;
    case Field::measuring:
        updateStatus();
        // The rows are set again because the text for an empty list is held back while measuring.
        updateRows(true);
        break;
    case Field::readable:
        updateHeader();
        updateWarnings();
        break;
    case Field::optimize:
    case Field::loginError:
    case Field::watchWarning:
        updateWarnings();
        break;
    case Field::gone:
        updateNotice();
        break;
    case Field::autoMode:
    case Field::grace:
        updateAuto();
        break;
    case Field::progress:
    case Field::lastDate:
        updateStatus();
        break;
    case Field::last:
        updateRows(true);
        updateStatus();
        break;
    default:
        break;
    }
}

void CloudView::updateHeader() {
    if (const core::TreePtr& root = m_.root())
        header()->setText(lq(platform::Text::cloudHeader)
                              .replace(QLatin1String("{local}"), sizeq(root->root().local))
                              .replace(QLatin1String("{total}"), sizeq(root->root().total)));
    else
        header()->setText(lq("Measuring…", "Μέτρηση…"));
    // The keyboard stays on the header's button when "Remove now" turns into "Stop"
    // and back, instead of going on to the next control.
    QWidget* focus = QApplication::focusWidget();
    // Asked before the buttons change places, because hiding the focused one makes Qt move the
    // focus on.
    const bool held = focus && (focus == remove_ || focus == stop_);
    QPushButton* shown = m_.working() ? stop_ : remove_;
    shown->setVisible(true);
    (m_.working() ? remove_ : stop_)->setVisible(false);
    // An unreadable folder blocks only the start of a removal; "Stop" stays usable.
    remove_->setEnabled(m_.readable());
    if (held && shown->isEnabled()) shown->setFocus(Qt::OtherFocusReason);
}

void CloudView::updateAuto() {
    // The controls are set from the model here, so their signals are held back until the method
    // returns.
    const QSignalBlocker a(auto_), g(grace_);
    auto_->setChecked(m_.autoMode());
    // A stored grace time that is none of the choices selects none.
    grace_->setCurrentIndex(grace_->findData(QVariant::fromValue<qlonglong>(m_.grace())));
}

// Reads the texts back from the labels on show, so the answer is what the user sees, in the same
// order.
QStringList CloudView::warnings() const {
    QStringList texts;
    for (QWidget* w : warningWidgets_)
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) texts << l->text();
    return texts;
}

void CloudView::updateWarnings() {
    // The warnings are made anew each time. The old ones are hidden at once, since deleteLater()
    // removes them only when control is back in the event loop.
    for (QWidget* w : warningWidgets_) {
        w->hide();
        w->deleteLater();
    }
    warningWidgets_.clear();
    QStringList texts;
    if (!m_.readable()) {
        // A folder that is not there at all: this computer has no iCloud Drive.
        const int error = m_.cloudError();
        texts << (error == ENOENT || error == ENOTDIR
                      ? lq(platform::Text::cloudMissing)
                      : lq(platform::Text::cloudUnreadable)
                            .replace(QLatin1String("{reason}"),
                                     qs(platform::errorReason(error, core::greek()))));
    }
    if (!m_.optimize()) texts << lq(platform::Text::optimizeOff);
    // Drops texts that came out empty, which would otherwise give a warning without words.
    texts.removeAll(QString());
    if (!m_.loginError().empty()) texts << qs(m_.loginError());
    if (!m_.watchWarning().empty()) texts << qs(m_.watchWarning());
    for (const QString& t : texts) {
        QWidget* w = warning(t, this);
        warningsColumn_->addWidget(w);
        warningWidgets_ << w;
    }
}

QString CloudView::noticeText() const {
    // isHidden() asks about the notice itself, not its parents, so the text is also found while
    // the whole view is not on screen.
    if (!noticeWarning_ || notice_->isHidden()) return {};
    for (QLabel* l : noticeWarning_->findChildren<QLabel*>())
        if (!l->text().isEmpty()) return l->text();
    return {};
}

void CloudView::updateNotice() {
    // The old warning goes first in every case. The pointer is cleared at once because
    // noticeText() relies on it and the widget is about to be deleted.
    if (noticeWarning_) {
        noticeWarning_->hide();
        noticeWarning_->deleteLater();
        noticeWarning_ = nullptr;
    }
    notice_->setVisible(!m_.gone().empty());
    if (m_.gone().empty()) return;
    noticeWarning_ = warning(shownq(m_.gone()), notice_);
    noticeRow_->insertWidget(0, noticeWarning_, 1);
}

// Builds the bar anew from the model's path: a root crumb, then a chevron and a crumb for each
// folder. For {a, b} that makes five parts, of which three are buttons.
void CloudView::updateCrumbs() {
    // The crumb that had the keyboard's focus hands it to the new one in its place.
    const int focused =
        int(crumbs_.indexOf(qobject_cast<QPushButton*>(QApplication::focusWidget())));
    // Later, not now: the click that cut the path may be a crumb's own.
    for (QWidget* w : crumbParts_) {
        w->hide();
        w->deleteLater();
    }
    crumbParts_.clear();
    crumbs_.clear();
    auto add = [this](QWidget* w) {
        // Counting from the left puts each part after those already added and before the stretch.
        // Old parts still waiting for deletion are hidden and pushed to the right, so they do not
        // disturb the order.
        crumbRow_->insertWidget(int(crumbParts_.size()), w, 0, Qt::AlignVCenter);
        crumbParts_ << w;
    };
    QPushButton* root = crumb(QStringLiteral("iCloud Drive"), this);
    connect(root, &QPushButton::clicked, this, [this] { m_.setPath({}); });
    add(root);
    crumbs_ << root;
    const std::vector<std::string> path = m_.path();
    for (size_t i = 0; i < path.size(); ++i) {
        add(chevronLabel(this));
        QPushButton* b = crumb(qs(path[i]), this);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Takes the path as it is at the click. In {a, b, c} the crumb of a has i = 0 and cuts
            // to {a}; the last crumb leaves the path as it is. The size test keeps resize() from
            // lengthening a shorter path with empty names.
            std::vector<std::string> cut = m_.path();
            if (cut.size() > i + 1) cut.resize(i + 1);
            m_.setPath(std::move(cut));
        });
        add(b);
        crumbs_ << b;
    }
    // Reading order: the crumbs come after the notice and before the checkbox, though
    // they are made anew after everything else.
    QList<QWidget*> order{remove_, stop_, auto_, grace_, trash_, ok_};
    for (QPushButton* c : crumbs_) order << c;
    order << onlyLocalBox_ << list()->view() << measure_;
    // Each call places one control after another, so the chain has to be built from front to back.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    // A shorter path has fewer crumbs: focus on crumb 3 goes to crumb 1 when only the root and one
    // folder are left. The root is always there, so the list is not empty.
    if (focused >= 0) crumbs_[std::min<qsizetype>(focused, crumbs_.size() - 1)]->setFocus();
}

void CloudView::updateRows(bool keepPlace) {
    // Has to come before set(), which resets the model.
    if (keepPlace) list()->keepPlace();
    rows_->set(m_.root(), m_.current(), onlyLocal_, m_.last());
    // While measuring, an empty list does not yet mean an empty folder, so nothing is claimed.
    list()->setEmptyText(rows_->rowCount() == 0 && !m_.measuring() ? lq(platform::Text::cloudEmpty)
                                                                   : QString());
}

void CloudView::goUp() {
    std::vector<std::string> path = m_.path();
    // Already at the top; the keys do nothing.
    if (path.empty()) return;
    // The keyboard goes on from the list, on the folder just left when it shows.
    const bool inList = list()->view()->hasFocus();
    // Copied before the path is shortened and moved away, for the search below.
    const std::string left = path.back();
    path.pop_back();
    m_.setPath(std::move(path));
    if (!inList) return;
    // Counts on the rows being those of the enclosing folder by the time setPath() returns. If the
    // filter hides the folder just left, no row matches and no current row is set here.
    for (int r = 0; r < rows_->count(); ++r)
        if (rows_->name(r) == qs(left)) {
            list()->view()->setCurrentIndex(rows_->index(r));
            break;
        }
}

// The spinner turns for removing and measuring alike, but only measuring disables "Measure again".
void CloudView::updateStatus() {
    setResultText(status_, status(m_));
    spinner_->setVisible(m_.working() || m_.measuring());
    setEnabledHoldingFocus(measure_, !m_.measuring());
}

} // namespace views
