// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/line_list.h"

#include "views/focus.h"
#include "views/line_access.h"
#include "views/pieces.h"
#include "views/symbols.h"

#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace views {

namespace {

// Shows a virtual list whose rows and buttons are painted instead of being widgets. LineSource
// answers for a row on demand, LineGeometry turns the answers into boxes, and LineDelegate paints
// into the same boxes that LineList tests the pointer against, so a click lands on what is drawn.
// LineView moves the keyboard through a row's buttons, while LineList filters the viewport's mouse
// events. Both ways end in pressButton, which asks the source again before it calls press. Hover,
// held button and keyboard button are kept as plain numbers, so they are cleared or checked again
// when rows change.
constexpr QPair<int, int> none{-1, -1};

// The list view, placing the source's heading rows, with the keyboard's way through
// the rows and their buttons.
class LineView final : public UniformList, public FocusShape {
public:
    // Made before LineList calls setModel, so this connection comes ahead of the view's own to the
    // same signal, and afterReset_ is already set when the view handles the new rows.
    LineView(LineList* list, const LineSource* source)
        : UniformList(list), list_(list), source_(source) {
        // New rows: the keyboard's button stays only on the item it was on.
        connect(source, &QAbstractItemModel::modelReset, this, [this] { afterReset_ = true; });
    }

    int button() const { return button_; }
    void setButton(int b) {
        // Setting the same button again must not make a reader announce it twice.
        if (b == button_) return;
        button_ = b;
        moved();
    }

    QRect focusRect() const override {
        const QModelIndex at = currentIndex();
        if (!at.isValid()) return {};
        // The ring goes round the button, or round the row drawn in by 7 at the sides and 5 above
        // and below: a row of 500 by 46 gives 486 by 36.
        QRect r = button_ >= 0 ? list_->buttonRect(at.row(), button_)
                               : visualRect(at).adjusted(LineGeometry::padding / 2, 5,
                                                         -LineGeometry::padding / 2, -5);
        // Both rectangles are in viewport coordinates, so a row half scrolled away keeps only its
        // visible part. The viewport's position then turns the result into the view's own
        // coordinates.
        r = r.intersected(viewport()->rect());
        return r.isEmpty() ? QRect() : r.translated(viewport()->pos());
    }
    qreal focusRadius() const override { return button_ >= 0 ? 6 : 9; }

protected:
    std::span<const int> headingRows() const override { return source_->headings(); }
    // focusInEvent asks this too before it takes the first row in sight.
    bool rowSelectable(int row) const override { return !source_->heading(row); }

    // With a current row and neither Ctrl nor Alt held, the keys handled here are used up even
    // when they have nothing to do, such as Right on the last button. Other keys, and lists
    // without a current row, go to UniformList.
    void keyPressEvent(QKeyEvent* e) override {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        const std::vector<int> reach = row >= 0 ? list_->reachableButtons(row) : std::vector<int>();
        const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (row >= 0 && plain) switch (e->key()) {
            case Qt::Key_Right:
                // The first reachable button after the present one. The row itself is -1 and sorts
                // before them all, so with buttons 0 and 2 reachable, Right goes from -1 to 0,
                // then to 2, and stays there.
                if (auto it = std::upper_bound(reach.begin(), reach.end(), button_);
                    it != reach.end())
                    setButton(*it);
                return;
            case Qt::Key_Left:
                setButton(previous(reach));
                return;
            case Qt::Key_Space:
                if (button_ >= 0) list_->pressButton(row, button_);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (button_ >= 0)
                    list_->pressButton(row, button_);
                else if (const int open = opener(row); open >= 0)
                    list_->pressButton(row, open);
                return;
            default:
                break;
            }
        UniformList::keyPressEvent(e);
    }

    // Returning true keeps Tab inside the list. With buttons 0 and 2 reachable, Tab goes from the
    // row to 0, to 2 and then out through the base class; Shift+Tab goes from 2 to 0, to the row
    // and then out.
    bool focusNextPrevChild(bool next) override {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        if (row >= 0 && hasFocus()) {
            const std::vector<int> reach = list_->reachableButtons(row);
            if (next) {
                if (auto it = std::upper_bound(reach.begin(), reach.end(), button_);
                    it != reach.end()) {
                    setButton(*it);
                    return true;
                }
            } else if (button_ >= 0) {
                setButton(previous(reach));
                return true;
            }
        }
        return UniformList::focusNextPrevChild(next);
    }

    void focusInEvent(QFocusEvent* e) override {
        UniformList::focusInEvent(e);
        // The keyboard starts on the first row in sight (a click makes its own row current).
        if (!currentIndex().isValid() && e->reason() != Qt::MouseFocusReason) {
            // The row under the top left corner is taken only when it can be selected and is not
            // cut off at the top; otherwise the view's own step to a next row chooses.
            QModelIndex first = indexAt(QPoint(1, 1));
            if (!first.isValid() || !rowSelectable(first.row()) || visualRect(first).top() < 0)
                first = moveCursor(MoveNext, Qt::NoModifier);
            if (first.isValid()) setCurrentIndex(first);
        }
        // Coming back with Shift+Tab lands on the row's last button, as reading order
        // has it; with Tab on the row.
        if (e->reason() == Qt::TabFocusReason) button_ = -1;
        // Other reasons, such as a mouse click or the window becoming active again, leave button_
        // as it was. The mouse press in LineList relies on that, because it sets the button before
        // it gives the focus.
        if (e->reason() == Qt::BacktabFocusReason && currentIndex().isValid()) {
            const std::vector<int> reach = list_->reachableButtons(currentIndex().row());
            button_ = reach.empty() ? -1 : reach.back();
        }
        // button_ was written directly above, so the ring and the reader are told once here, also
        // when the number did not change, since the focus itself has just arrived.
        moved();
    }
    void focusOutEvent(QFocusEvent* e) override {
        UniformList::focusOutEvent(e);
        // The faint light on the current row depends on the focus, so it has to be painted away.
        viewport()->update();
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        UniformList::currentChanged(current, previous);
        // After new rows: another item at the keyboard's position (the acted one left
        // the list) is reached on its row, never straight on one of its buttons.
        const QString on = current.isValid() ? source_->name(current.row()) : QString();
        // The flag is only taken down when there is a current row, because && stops before the
        // exchange otherwise; a reset that leaves no current row keeps it up for the next one. If
        // the keyboard was on "a.zip" and "b.zip" now stands there, the button is dropped; if
        // "a.zip" is still there, it stays. The comparison must come before onName_ is
        // overwritten.
        if (current.isValid() && std::exchange(afterReset_, false) && on != onName_) button_ = -1;
        if (current.isValid()) onName_ = on;
        // The same button on the next row when it has one the keyboard reaches.
        if (button_ >= 0) {
            // Going down from button 1 to a row that reaches only button 0 lands on the row
            // itself. Without a current row the list is empty, which drops the button as well.
            const std::vector<int> reach =
                current.isValid() ? list_->reachableButtons(current.row()) : std::vector<int>();
            if (!std::binary_search(reach.begin(), reach.end(), button_)) button_ = -1;
        }
        moved();
    }

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override {
        UniformList::dataChanged(topLeft, bottomRight, roles);
        // A button that gave way (an "Empty" with nothing left to empty) hands the
        // keyboard to its row.
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        // Without a current row, -1 lies before the changed range, so this returns then too.
        if (button_ < 0 || row < topLeft.row() || row > bottomRight.row()) return;
        const std::vector<int> reach = list_->reachableButtons(row);
        if (!std::binary_search(reach.begin(), reach.end(), button_)) {
            button_ = -1;
            moved();
        }
    }

private:
    // Finds the last reachable button before the present one, or -1 for the row. It also works
    // when the present button is no longer reachable: from 2 with 0 and 3 reachable, lower_bound
    // stops at 3 and the answer is 0.
    int previous(const std::vector<int>& reach) const {
        auto it = std::lower_bound(reach.begin(), reach.end(), button_);
        return it == reach.begin() ? -1 : *(it - 1);
    }
    // The row's chevron: its symbol button that the keyboard reaches.
    int opener(int row) const {
        // reachableButtons gives numbers into this same full list, not positions among the
        // reachable ones, so they can index b directly.
        const std::vector<LineButton> b = source_->buttons(row);
        for (int i : list_->reachableButtons(row))
            if (!b[size_t(i)].symbol.isEmpty()) return i;
        return -1;
    }
    // Every change of the keyboard's place ends here. The announcement waits for the focus, so a
    // reader hears nothing of a list the keyboard is not in.
    void moved() {
        viewport()->update();
        FocusRing::refresh(this);
        if (hasFocus()) announceFocus(list_);
    }

    // Neither pointer is owned here: the LineList is this view's parent, and it owns the source
    // too.
    LineList* list_;
    const LineSource* source_;
    // The button's number in the source's buttons(row), counting hidden and disabled ones; -1 is
    // the row itself.
    int button_ = -1;
    QString onName_;          // the name of the item the keyboard was on last
    bool afterReset_ = false; // new rows came since the keyboard was last on one
};

// The cast holds only because LineList's constructor puts a LineView, and nothing else, into
// view_.
LineView* lineView(const UniformList* v) {
    return static_cast<LineView*>(const_cast<UniformList*>(v));
}

} // namespace

// --- LineSource ---

bool LineSource::heading(int row) const {
    // The binary search needs the subclass to give its headings in ascending order; out of order,
    // some would be taken for ordinary rows.
    const std::span<const int> h = headings();
    return std::binary_search(h.begin(), h.end(), row);
}

// The list is flat: a valid parent is a row, and rows have no children.
int LineSource::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LineSource::data(const QModelIndex& index, int role) const {
    // An index kept from a longer list gets an empty answer, so the subclass is not asked here
    // about a row past its end.
    if (!index.isValid() || index.row() >= count()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return name(row);
    case noteRole:
        return note(row);
    case sizeRole:
        return size(row);
    case headingRole:
        return heading(row);
    case Qt::DecorationRole:
        return icon(row);
    // A symbol button made by symbolic() has an empty title but is still listed, so position i in
    // this list remains button i.
    case buttonsRole: {
        QStringList titles;
        for (const LineButton& b : buttons(row)) titles << b.title;
        return titles;
    }
    default:
        return {};
    }
}

// Nothing is stored here, so the reset only tells the listeners to ask again. LineList clears its
// hovered and held buttons and checks the empty text; LineView notes that the next current row may
// be another item.
void LineSource::refresh() {
    beginResetModel();
    endResetModel();
}

void LineSource::repaintAll() {
    // Without rows there is no first or last index to send. Since the rows stay, hover and held
    // button stay as well, and LineView::dataChanged checks the keyboard's button.
    if (count() > 0) emit dataChanged(index(0), index(count() - 1));
}

// --- geometry ---

int LineGeometry::lineHeight() {
    // The taller of icon and text decides. Text heights of 18 and 15 make 18 + 2 + 15 = 35, more
    // than the icon's 28, so the line is 9 + 35 + 9 = 53 high; with small fonts it does not go
    // below 46.
    const int text = QFontMetrics(textFont(TextStyle::body)).height() + 2 +
                     QFontMetrics(textFont(TextStyle::callout)).height();
    return vertical + std::max(iconBox, text) + vertical;
}

int LineGeometry::headingHeight() {
    // The 18 above and 4 below are the same numbers that LineDelegate::paint takes off a heading's
    // rectangle; change them together.
    return 18 + QFontMetrics(textFont(TextStyle::body, QFont::DemiBold)).height() + 4;
}

QRect LineGeometry::textBox(const QRect& row, const std::vector<LineButton>& buttons,
                            int sizeWidth) {
    // In a row from 0 to 599 without buttons, a size 60 wide ends at 585, so the text may run to
    // 585 - 60 - 12 = 513. It starts at 14 + 28 + 12 = 54, which leaves 460. In a very narrow row
    // the width stops at 0.
    const int right = sizeRight(row, buttonBoxes(row, buttons)) - sizeWidth - spacing;
    const int left = row.left() + padding + iconBox + spacing;
    return {left, row.top(), std::max(0, right - left + 1), row.height()};
}

int LineGeometry::sizeRight(const QRect& row, const std::vector<QRect>& buttonBoxes) {
    // The boxes run from leading to trailing, so the front one is the leftmost. A hidden button
    // counts too, which keeps the sizes of such rows in line with the others.
    return buttonBoxes.empty() ? row.right() - padding : buttonBoxes.front().left() - spacing;
}

std::vector<QRect> LineGeometry::buttonBoxes(const QRect& row,
                                             const std::vector<LineButton>& buttons) {
    std::vector<QRect> boxes(buttons.size());
    int right = row.right() - padding;
    const int top = row.top() + (row.height() - buttonHeight) / 2;
    // Places the boxes from the right edge inwards while keeping their order. In a row from 0 to
    // 599, a last symbol button is 12 + 2 * 6 = 24 wide and covers 562 to 585; the next one ends
    // at 553, 8 pixels before it. The test runs before the decrement, so the unsigned index ends
    // the loop at 0 and an empty list never enters it.
    for (size_t i = buttons.size(); i-- > 0;) {
        const int w = buttons[i].symbol.isEmpty() ? rowButtonWidth(buttons[i].title)
                                                  : symbolSide + 2 * symbolPad;
        boxes[i] = QRect(right - w + 1, top, w, buttonHeight);
        right -= w + buttonGap;
    }
    return boxes;
}

// --- LineDelegate ---

QSize LineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The same two heights that LineList gives to setRowHeights; the two places have to agree.
    const bool head = index.data(headingRole).toBool();
    return {option.rect.width(), head ? LineGeometry::headingHeight() : LineGeometry::lineHeight()};
}

void LineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The view must show the LineSource directly: with a proxy model between them this cast gives
    // null and the row stays blank.
    const auto* source = qobject_cast<const LineSource*>(index.model());
    if (!source) return;
    const int row = index.row();
    using G = LineGeometry;
    // r already leaves out the side padding. The LineGeometry functions add it themselves, so they
    // get option.rect; passing r would pad twice.
    const QRect r = option.rect.adjusted(G::padding, 0, -G::padding, 0);
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                      QPainter::SmoothPixmapTransform);

    if (source->heading(row)) {
        p->setFont(textFont(TextStyle::body, QFont::DemiBold));
        p->setPen(Qt::white);
        p->drawText(r.adjusted(0, 18, 0, -4), Qt::AlignLeft | Qt::AlignVCenter, source->name(row));
        p->restore();
        return;
    }

    p->fillRect(QRect(r.left(), option.rect.bottom(), r.width(), 1), alpha(Qt::white, 0.08));
    // The keyboard's row, faintly lit (the focus ring marks it while the keyboard is used).
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(Qt::white, 0.06));
        p->drawRoundedRect(QRectF(option.rect.adjusted(G::padding / 2, 2, -G::padding / 2, -2)), 9,
                           9);
    }

    const QRect box(r.left(), r.top() + (r.height() - G::iconBox) / 2, G::iconBox, G::iconBox);
    const QPixmap icon = source->icon(row);
    if (!icon.isNull()) {
        // The size is taken without the screen's scale: a picture of 64 by 32 pixels at ratio 2
        // counts as 32 by 16 and is fitted to 28 by 14. Smaller pictures are enlarged to the box.
        QSizeF s = icon.deviceIndependentSize();
        s.scale(QSizeF(box.size()), Qt::KeepAspectRatio);
        const QRectF at(box.center().x() + 0.5 - s.width() / 2,
                        box.center().y() + 0.5 - s.height() / 2, s.width(), s.height());
        p->drawPixmap(at, icon, QRectF(icon.rect()));
    }

    const std::vector<LineButton> buttons = source->buttons(row);
    const std::vector<QRect> boxes = G::buttonBoxes(option.rect, buttons);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const LineButton& b = buttons[i];
        const QPair<int, int> at{row, int(i)};
        // A hidden button already has its box, so skipping it here does not move its neighbours.
        if (!b.shown) continue;
        if (b.symbol.isEmpty()) {
            paintRowButton(*p, QRectF(boxes[i]), b.title, b.enabled, b.enabled && hovered == at,
                           held == at);
            continue;
        }
        const int pad = G::symbolPad;
        // Being disabled decides first (0.35), then being held (0.4); otherwise the symbol has
        // 0.75. Hovering does not change a symbol.
        paintSymbol(*p, b.symbol, QRectF(boxes[i]).adjusted(pad, pad, -pad, -pad),
                    alpha(Qt::white, !b.enabled   ? 0.35
                                     : held == at ? 0.4
                                                  : 0.75));
    }
    const QFont sizeFont = textFont(TextStyle::body, QFont::Medium);
    const QString size = source->size(row);
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
    const int right = G::sizeRight(option.rect, boxes);
    p->setFont(sizeFont);
    p->setPen(Qt::white);
    // Two pixels wider than the measured text, with the spare room on the left: a size 60 wide
    // that ends at 585 gets 524 to 585.
    p->drawText(QRect(right - sizeWidth - 1, r.top(), sizeWidth + 2, r.height()),
                Qt::AlignRight | Qt::AlignVCenter, size);
    const QRect text = G::textBox(option.rect, buttons, sizeWidth);

    const int left = text.left();
    const int width = text.width();
    // Cut with room to spare: a glyph may reach past its advance (a Greek letter at
    // a fractional scale), and what passes the box is clipped.
    const int room = std::max(0, width - 2);
    const QFont nameFont = textFont(TextStyle::body);
    const QFont noteFont = textFont(TextStyle::callout);
    const QFontMetrics nameMetrics(nameFont), noteMetrics(noteFont);
    const QString note = source->note(row);
    // Without a note the name alone is centred in the line. With heights of 18 and 15 the block is
    // 35, so in a line of 53 it starts 9 from the top.
    const int blockHeight =
        note.isEmpty() ? nameMetrics.height() : nameMetrics.height() + 2 + noteMetrics.height();
    const int top = r.top() + (r.height() - blockHeight) / 2;
    p->setFont(nameFont);
    // Cutting in the middle keeps both the start of a long name and its end, where the file
    // extension is.
    p->drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(source->name(row), Qt::ElideMiddle, room));
    if (!note.isEmpty()) {
        p->setFont(noteFont);
        p->setPen(alpha(Qt::white, 0.70));
        p->drawText(QRect(left, top + nameMetrics.height() + 2, width, noteMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    noteMetrics.elidedText(note, Qt::ElideMiddle, room));
    }
    p->restore();
}

// --- LineList ---

LineList::LineList(LineSource* source, QWidget* parent) : QWidget(parent), source_(source) {
    // The list becomes the source's owner and deletes it with itself, so a source belongs to one
    // list and the caller must not delete it.
    source_->setParent(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    installLineAccess();
    view_ = new LineView(this, source_);
    view_->setRowHeights(LineGeometry::lineHeight(), LineGeometry::headingHeight());
    view_->setFrameShape(QFrame::NoFrame);
    // There is still a current index without a selection, and it alone says which row the keyboard
    // is on.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a mouse button is down, and hover would not
    // follow the pointer.
    view_->setMouseTracking(true);
    view_->setStyleSheet(QStringLiteral(
        "QAbstractItemView { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 12px; margin: 6px 2px 6px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.28); border-radius: 4px;"
        " min-height: 32px; margin: 0 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.42); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    delegate_ = new LineDelegate(view_);
    view_->setItemDelegate(delegate_);
    view_->setModel(source_);
    view_->viewport()->setAutoFillBackground(false);
    // Mouse and tooltip events go to the viewport, not to the view, so the filter has to sit
    // there.
    view_->viewport()->installEventFilter(this);
    grid->addWidget(view_, 0, 0);

    empty_ = new QLabel(this);
    empty_->setFont(textFont(TextStyle::body));
    QPalette pal = empty_->palette();
    pal.setColor(QPalette::WindowText, alpha(Qt::white, 0.75));
    empty_->setPalette(pal);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text and the spinner share the view's grid cell and lie over it; updateEmpty decides
    // which of them shows.
    grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
    spinner_ = new Spinner(this);
    grid->addWidget(spinner_, 0, 0, Qt::AlignCenter);

    // Held and hovered are row numbers. After an insertion or removal, row 3 may be another item,
    // and a release would press the wrong one, so both are forgotten.
    const auto changed = [this] {
        delegate_->hovered = delegate_->held = none;
        updateEmpty();
    };
    connect(source_, &QAbstractItemModel::modelReset, this, changed);
    connect(source_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(source_, &QAbstractItemModel::rowsRemoved, this, changed);
    updateEmpty();
}

void LineList::setEmptyText(const QString& text) {
    empty_->setText(text);
    updateEmpty();
}

QString LineList::emptyText() const {
    return empty_->text();
}

bool LineList::showsEmptyText() const {
    // Asked relative to this list, so the answer is also right before the window is shown.
    return empty_->isVisibleTo(this) && !empty_->text().isEmpty();
}

void LineList::setBusy(bool busy) {
    busy_ = busy;
    updateEmpty();
}

// At most one of the two shows: neither while there are rows, the spinner when an empty list is
// busy, and the text when it is not and there is one.
void LineList::updateEmpty() {
    const bool nothing = source_->count() == 0;
    empty_->setVisible(nothing && !busy_ && !empty_->text().isEmpty());
    spinner_->setVisible(nothing && busy_);
}

// Also gives the box of a hidden or disabled button; callers that care check that themselves. A
// number out of range, such as -1, gives an empty rectangle.
QRect LineList::buttonRect(int row, int button) const {
    if (row < 0 || row >= source_->count()) return {};
    const QRect line = view_->visualRect(source_->index(row));
    if (!line.intersects(view_->viewport()->rect())) return {};
    const std::vector<QRect> boxes = LineGeometry::buttonBoxes(line, source_->buttons(row));
    return button >= 0 && size_t(button) < boxes.size() ? boxes[size_t(button)] : QRect();
}

int LineList::currentRow() const {
    return view_->currentIndex().isValid() ? view_->currentIndex().row() : -1;
}

int LineList::focusedButton() const {
    return currentRow() >= 0 ? lineView(view_)->button() : -1;
}

std::vector<int> LineList::reachableButtons(int row) const {
    std::vector<int> out;
    // Heading rows and rows out of range have no reachable buttons. The numbers come out
    // ascending, which the binary searches here and in LineView depend on.
    if (row < 0 || row >= source_->count() || source_->heading(row)) return out;
    const std::vector<LineButton> b = source_->buttons(row);
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i].shown && b[i].enabled) out.push_back(int(i));
    return out;
}

// Checks the button again at the last moment, since the row may have changed since the key or
// mouse went down. press comes last because it may replace the rows.
void LineList::pressButton(int row, int button) {
    const std::vector<int> reach = reachableButtons(row);
    if (!std::binary_search(reach.begin(), reach.end(), button)) return;
    source_->press(row, button);
}

void LineList::keepPlace() {
    view_->keepPlaceOnce();
}

QPair<int, int> LineList::buttonAt(const QPoint& at) const {
    const QModelIndex index = view_->indexAt(at);
    if (!index.isValid() || source_->heading(index.row())) return none;
    const std::vector<LineButton> buttons = source_->buttons(index.row());
    const std::vector<QRect> boxes = LineGeometry::buttonBoxes(view_->visualRect(index), buttons);
    // A disabled button is found too, so that its tooltip shows and a click on it does not fall
    // through to the row.
    for (size_t i = 0; i < boxes.size(); ++i)
        if (buttons[i].shown && boxes[i].contains(at)) return {index.row(), int(i)};
    return none;
}

void LineList::setHovered(QPair<int, int> at) {
    if (delegate_->hovered == at) return;
    delegate_->hovered = at;
    view_->viewport()->update();
}

bool LineList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    // Asks the source anew each time, so a button that was disabled or removed while held is
    // noticed.
    const auto enabledAt = [this](QPair<int, int> at) {
        if (at == none) return false;
        const std::vector<LineButton> b = source_->buttons(at.first);
        return size_t(at.second) < b.size() && b[size_t(at.second)].enabled;
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPair<int, int> at = buttonAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        setHovered(at);
        view_->viewport()->setCursor(enabledAt(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    case QEvent::Leave:
        setHovered(none);
        return false;
    case QEvent::MouseButtonPress:
    // The second of two quick clicks arrives as a double click in place of a press; handled alike,
    // it still counts.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPair<int, int> at = buttonAt(e->position().toPoint());
        if (at == none) return false;
        if (e->button() == Qt::LeftButton && enabledAt(at)) {
            // The row is set first, as currentChanged may drop the button, then the button. The
            // focus comes last, with a reason that makes focusInEvent leave both alone.
            delegate_->held = at;
            view_->setCurrentIndex(source_->index(at.first));
            lineView(view_)->setButton(at.second);
            view_->setFocus(Qt::MouseFocusReason);
            view_->viewport()->update();
        }
        // A disabled button or another mouse button is used up as well, so the view does not take
        // it as a click on the row.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPair<int, int> held = delegate_->held;
        if (held == none) return buttonAt(e->position().toPoint()) != none;
        // Cleared before pressButton, so that whatever the press sets off finds no button held
        // down.
        delegate_->held = none;
        view_->viewport()->update();
        // A click counts where it began and ended on the same, still enabled, button.
        if (e->button() == Qt::LeftButton && buttonAt(e->position().toPoint()) == held &&
            enabledAt(held))
            pressButton(held.first, held.second);
        return true;
    }
    case QEvent::ToolTip: {
        auto* e = static_cast<QHelpEvent*>(event);
        const QPair<int, int> at = buttonAt(e->pos());
        QString tip;
        if (at != none) {
            const std::vector<LineButton> b = source_->buttons(at.first);
            if (size_t(at.second) < b.size()) tip = b[size_t(at.second)].tip;
        }
        // The button's box goes with the tip, so it disappears when the pointer leaves that
        // button, and the next button can show its own.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(e->globalPos(), tip, view_->viewport(),
                               buttonRect(at.first, at.second));
        return true;
    }
    default:
        return false;
    }
}

void LineList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(Qt::black, 0.20));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// --- section layout ---

QVBoxLayout* sectionColumn(QWidget* w, bool padded) {
    auto* column = new QVBoxLayout(w);
    if (padded)
        column->setContentsMargins(28, 12, 28, 28);
    else
        column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

QLabel* footnote(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(textFont(TextStyle::body));
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, alpha(Qt::white, 0.80));
    l->setPalette(pal);
    return l;
}

} // namespace views
