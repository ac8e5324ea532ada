// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/uniform_list.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace views {

UniformList::UniformList(QWidget* parent) : QAbstractItemView(parent) {
    setVerticalScrollMode(ScrollPerPixel);
}

void UniformList::setRowHeights(int row, int heading) {
    rowHeight_ = std::max(1, row);
    headingHeight_ = std::max(1, heading);
    scheduleDelayedItemsLayout();
}

int UniformList::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// 64-bit on the way: a million rows of 50 pass the range of int. The headings are
// few (a list has one or none), so walking them costs nothing per row.
qint64 UniformList::rowTop(int row) const {
    qint64 top = qint64(row) * rowHeight_;
    for (int h : headingRows()) {
        if (h >= row) break;
        top += headingHeight_ - rowHeight_;
    }
    return top;
}

int UniformList::heightOf(int row) const {
    const std::span<const int> headings = headingRows();
    return std::binary_search(headings.begin(), headings.end(), row) ? headingHeight_ : rowHeight_;
}

qint64 UniformList::rowAt(qint64 y) const {
    qint64 extra = 0; // what the headings above add
    for (int h : headingRows()) {
        const qint64 top = qint64(h) * rowHeight_ + extra;
        if (y < top) break;
        if (y < top + headingHeight_) return h;
        extra += headingHeight_ - rowHeight_;
    }
    return (y - extra) / rowHeight_;
}

int UniformList::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect UniformList::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex()) return {};
    const qint64 top = rowTop(index.row()) - verticalOffset();
    if (top > INT_MAX / 2 || top < INT_MIN / 2) return {};
    return {0, int(top), viewport()->width(), heightOf(index.row())};
}

QModelIndex UniformList::indexAt(const QPoint& point) const {
    if (!model() || point.y() < 0) return {};
    const qint64 row = rowAt(qint64(point.y()) + verticalOffset());
    if (row >= rows()) return {};
    return model()->index(int(row), 0, rootIndex());
}

void UniformList::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    // The scroll range follows a new row count only at the next layout; do it now.
    executeDelayedItemsLayout();
    const qint64 top = rowTop(index.row());
    const int height = heightOf(index.row());
    const int shown = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    const auto to = [bar](qint64 v) { bar->setValue(int(std::clamp<qint64>(v, 0, INT_MAX))); };
    switch (hint) {
    case PositionAtTop:
        to(top);
        break;
    case PositionAtBottom:
        to(top + height - shown);
        break;
    case PositionAtCenter:
        to(top - (shown - height) / 2);
        break;
    case EnsureVisible:
        if (top < bar->value())
            to(top);
        else if (top + height > bar->value() + shown)
            to(top + height - shown);
        break;
    }
}

QModelIndex UniformList::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    if (count == 0) return {};
    const int page = std::max(1, viewport()->height() / rowHeight_);
    const int from = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = from;
    int step = 1; // the way to look for a selectable row from there
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        step = -1;
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(count - 1, row + 1);
        break;
    case MovePageUp:
        row = std::max(0, row - page);
        step = -1;
        break;
    case MovePageDown:
        row = std::min(count - 1, std::max(0, row) + page);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        step = -1;
        break;
    default:
        row = std::max(0, row);
        break;
    }
    // Past a heading; at the list's end turn back, and stay put when nothing is left.
    for (int tries = 0; tries < 2 && !rowSelectable(row); ++tries, step = -step) {
        int r = row;
        while (r >= 0 && r < count && !rowSelectable(r)) r += step;
        if (r >= 0 && r < count) {
            row = r;
            break;
        }
    }
    if (!rowSelectable(row)) return from >= 0 ? currentIndex() : QModelIndex();
    return model()->index(row, 0, rootIndex());
}

void UniformList::setModel(QAbstractItemModel* model) {
    if (this->model())
        disconnect(this->model(), &QAbstractItemModel::modelAboutToBeReset, this, nullptr);
    QAbstractItemView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { rowBeforeReset_ = currentIndex().isValid() ? currentIndex().row() : -1; });
}

void UniformList::reset() {
    const bool keep = std::exchange(keepPlace_, false);
    const int offset = verticalScrollBar()->value();
    // The selection model drops the current row before this runs: the row it had
    // when the reset began.
    const int row = std::exchange(rowBeforeReset_, -1);
    QAbstractItemView::reset();
    updateGeometries();
    verticalScrollBar()->setValue(keep ? offset : 0);
    // The keyboard stays in the list: on the same row, or on the first. Once the
    // selection model has had the reset too, which clears the current row after us.
    // A kept place keeps its row while the focus is away too (in the alert that
    // asked about the row's action): it comes back to the same position.
    const bool held = keep && row >= 0;
    if (!hasFocus() && !held) return;
    restore_ = Restore{keep ? row : 0, held};
    QMetaObject::invokeMethod(
        this, [this] { restoreRow(); }, Qt::QueuedConnection);
}

void UniformList::restoreRow() {
    const std::optional<Restore> r = std::exchange(restore_, std::nullopt);
    const int count = rows();
    if (!r || (!hasFocus() && !r->held) || count == 0 || currentIndex().isValid()) return;
    int next = std::clamp(r->row, 0, count - 1);
    while (next < count && !rowSelectable(next)) ++next;
    while (next >= 0 && (next >= count || !rowSelectable(next))) --next;
    if (next >= 0) setCurrentIndex(model()->index(next, 0, rootIndex()));
}

void UniformList::focusInEvent(QFocusEvent* e) {
    // The focus may come back (from the alert that asked about a row's action) after
    // new rows came and before their row was restored: the row comes first, or the
    // view would take its first row as if there were none.
    restoreRow();
    QAbstractItemView::focusInEvent(e);
}

void UniformList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!selectionModel() || rows() == 0) return;
    const QRect r = rect.normalized();
    const QModelIndex first = indexAt(QPoint(0, std::max(0, r.top())));
    QModelIndex last = indexAt(QPoint(0, r.bottom()));
    if (!last.isValid()) last = model()->index(rows() - 1, 0, rootIndex());
    if (first.isValid()) selectionModel()->select(QItemSelection(first, last), flags);
}

QRegion UniformList::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void UniformList::updateGeometries() {
    const int count = rows();
    const qint64 content = count > 0 ? rowTop(count - 1) + heightOf(count - 1) : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(rowHeight_ / 2);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, int(std::clamp<qint64>(content - viewport()->height(), 0, INT_MAX)));
    QAbstractItemView::updateGeometries();
}

void UniformList::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void UniformList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // After the removal, when the count is the new one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateGeometries();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void UniformList::paintEvent(QPaintEvent* e) {
    if (!model()) return;
    QPainter p(viewport());
    const QRect area = e->rect();
    const int count = rows();
    const qint64 offset = verticalOffset();
    // Only the rows that meet the area to paint.
    const int first = int(std::max<qint64>(0, rowAt(offset + area.top())));
    const int last = int(std::min<qint64>(count - 1, rowAt(offset + area.bottom())));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        option.state = QStyle::State_Enabled;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == currentIndex() && hasFocus()) option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&p, option, index);
    }
}

} // namespace views
