// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-column list view for lists of any length that keeps nothing per row: every
// row has one height but for a few heading rows of another, so row i sits at
// i x height plus what the headings above it add, and layout, hit tests and
// scrolling are arithmetic (a QListView keeps a table of positions, one per row).

#include <QAbstractItemView>

#include <optional>
#include <span>

namespace views {

class UniformList : public QAbstractItemView {
public:
    explicit UniformList(QWidget* parent = nullptr);

    // The height of a row and of a heading row.
    void setRowHeights(int row, int heading);
    int rowHeight() const { return rowHeight_; }

    // The next reset (new rows) keeps the scroll offset and the current row, as near
    // as the new rows allow: for a list that lost or changed a row in place (a file
    // went to the Trash). Any other reset shows the new rows from their top.
    void keepPlaceOnce() { keepPlace_ = true; }

    QRect visualRect(const QModelIndex& index) const override;
    void setModel(QAbstractItemModel* model) override;
    void reset() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    // The heading rows, ascending; none here. Asked at each use, so it may follow the
    // model without being told.
    virtual std::span<const int> headingRows() const { return {}; }
    // Whether the keyboard can make the row current (headings cannot).
    virtual bool rowSelectable(int) const { return true; }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    int rows() const;
    // A row's top and height in the content, and the row at a content height (rows()
    // or more below the last row).
    qint64 rowTop(int row) const;
    int heightOf(int row) const;
    qint64 rowAt(qint64 y) const;

    int rowHeight_ = 50;
    int headingHeight_ = 50;
    bool keepPlace_ = false;
    int rowBeforeReset_ = -1;

    // After a reset, the row the keyboard goes back to once the selection model has
    // had the reset too (it clears the current row after the view); held: even while
    // the focus is away.
    struct Restore {
        int row = 0;
        bool held = false;
    };
    std::optional<Restore> restore_;
    void restoreRow();
};

} // namespace views
