/*
 * Draws the rows of the cloud list and turns clicks on them into signals. The delegate makes no
 * widget per row: painting reads the item model's roles, and the functions that place the chevron
 * and the text buttons also decide what a click has hit, so drawing and clicking agree. A press
 * notes the part and the row, and only a release on that same part and row emits a signal. The
 * surrounding widget paints the rounded ground and lays a see-through list over it, with a centred
 * text in the same grid cell.
 */
#include "views/cloud_list.h"

#include "views/pieces.h"
#include "views/symbols.h"

#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace views {

namespace {

// The symbol stands in the middle of the box with (28 - 20) / 2 = 4 free on each side.
constexpr int iconBox = 28;
constexpr int iconSide = 20;
constexpr int chevronSide = 12;
constexpr int chevronPad = 6; // around the chevron, all of it clickable
constexpr int gap = 12;       // between the parts of a row
constexpr int buttonGap = 8;  // between the text buttons
constexpr int buttonHeight = 26;

} // namespace

CloudDelegate::CloudDelegate(QObject* parent)
    : QStyledItemDelegate(parent), name_(textFont(TextStyle::body)),
      note_(textFont(TextStyle::callout)), size_(textFont(TextStyle::body, QFont::Medium)),
      button_(textFont(TextStyle::callout, QFont::Medium)) {}

QSize CloudDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // One height for every row, note or not, so the view needs no per-row measuring.
    return {200, rowHeight};
}

// The clickable square is 12 + 2 * 6 = 24 across. QRect::right() is the last pixel inside, hence
// the + 1: in a row from x 0 to 399 the square starts at 399 - 14 - 24 + 1 = 362 and ends at 385,
// leaving 14 pixels of padding.
QRect CloudDelegate::chevronRect(const QRect& row) const {
    const int side = chevronSide + 2 * chevronPad;
    return {row.right() - padding - side + 1, row.center().y() - side / 2, side, side};
}

// Lays the buttons out from the chevron leftwards, last one first, because each width depends on
// its text. With the chevron at 362 and one text 46 wide, the button is 46 + 24 = 70 wide and
// starts at 362 - 8 - 70 = 284; the one before it ends 8 further left. An index out of range gives
// an empty rectangle, which contains no point.
QRect CloudDelegate::buttonRect(const QRect& row, const QModelIndex& index, int which) const {
    const QStringList buttons = index.data(buttonsRole).toStringList();
    if (which < 0 || which >= buttons.size()) return {};
    const QFontMetrics fm(button_);
    int right = chevronRect(row).left() - buttonGap;
    for (int i = int(buttons.size()) - 1; i >= 0; --i) {
        const int w = fm.horizontalAdvance(buttons[i]) + 24;
        const QRect r(right - w, row.center().y() - buttonHeight / 2, w, buttonHeight);
        if (i == which) return r;
        right = r.left() - buttonGap;
    }
    return {};
}

void CloudDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The parts are placed from both ends, and the name and note get what is left between them.
    // The size must therefore be measured before the text width is known.
    const QRect row = option.rect;
    const QRect content = row.adjusted(padding, 0, -padding, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // Hairline along the bottom.
    p->fillRect(QRect(content.left(), row.bottom(), content.width(), 1), alpha(Qt::white, 0.08));

    // Icon in its box.
    const QRect box(content.left(), row.center().y() - iconBox / 2, iconBox, iconBox);
    const QColor tint = index.data(iconColourRole).value<QColor>();
    paintSymbol(*p, index.data(iconRole).toString(),
                QRectF(box).adjusted((iconBox - iconSide) / 2.0, (iconBox - iconSide) / 2.0,
                                     -(iconBox - iconSide) / 2.0, -(iconBox - iconSide) / 2.0),
                tint.isValid() ? tint : QColor(Qt::white));

    // Trailing side: chevron, then the text buttons, then the size.
    const QRect chevron = chevronRect(row);
    // Only the drawing depends on the role. The chevron's rectangle is taken off the row either
    // way, so buttons line up in rows with and without one.
    if (index.data(chevronRole).toBool()) {
        const bool down = pressed_ == -1 && pressedRow_ == index;
        paintSymbol(*p, QStringLiteral("chevron.right"),
                    QRectF(chevron).adjusted(chevronPad, chevronPad, -chevronPad, -chevronPad),
                    alpha(Qt::white, down ? 0.4 : 0.75));
    }
    const QStringList buttons = index.data(buttonsRole).toStringList();
    int sizeRight = chevron.left() - gap;
    p->setFont(button_);
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect b = buttonRect(row, index, i);
        // Button 0 is the leftmost, so the size ends 12 before it; without buttons it ends 12
        // before the chevron's place.
        if (i == 0) sizeRight = b.left() - gap;
        const bool down = pressed_ == i && pressedRow_ == index;
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(Qt::white, down ? 0.24 : 0.12));
        p->drawRoundedRect(QRectF(b), 7, 7);
        p->setPen(Qt::white);
        p->drawText(b, Qt::AlignCenter, buttons[i]);
    }
    const QString size = index.data(sizeRole).toString();
    const QFontMetrics sizeMetrics(size_);
    const int sizeWidth = sizeMetrics.horizontalAdvance(size);
    const QRect sizeBox(sizeRight - sizeWidth, row.top(), sizeWidth, row.height());
    p->setFont(size_);
    p->setPen(Qt::white);
    p->drawText(sizeBox, Qt::AlignVCenter | Qt::AlignRight, size);

    // Name over the note, both cut in the middle; the name alone sits centred.
    const int textLeft = box.right() + 1 + gap;
    // In a very narrow row the trailing parts may leave less than nothing; zero keeps the width
    // valid.
    const int textWidth = std::max(0, sizeBox.left() - gap - textLeft);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(noteRole).toString();
    const QFontMetrics nm(name_), om(note_);
    const int height = note.isEmpty() ? nm.height() : nm.height() + 2 + om.height();
    const int top = row.center().y() - height / 2;
    p->setFont(name_);
    p->setPen(Qt::white);
    p->drawText(QRect(textLeft, top, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(name, Qt::ElideMiddle, textWidth));
    if (!note.isEmpty()) {
        p->setFont(note_);
        p->setPen(alpha(Qt::white, 0.70));
        p->drawText(QRect(textLeft, top + nm.height() + 2, textWidth, om.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    om.elidedText(note, Qt::ElideMiddle, textWidth));
    }
    p->restore();
}

// Returns true when the event is used up by a part of the row, false to leave it to the view.
bool CloudDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto type = event->type();
    // A quick second click arrives as a double click instead of a press, so it is handled as a
    // press; otherwise its release would find nothing pressed.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    // Same codes as pressed_: -2 nothing, -1 the chevron, 0 and up a text button.
    int part = -2;
    if (index.data(chevronRole).toBool() && chevronRect(option.rect).contains(at)) part = -1;
    const int count = int(index.data(buttonsRole).toStringList().size());
    for (int i = 0; i < count; ++i)
        if (buttonRect(option.rect, index, i).contains(at)) part = i;
    if (type != QEvent::MouseButtonRelease) {
        pressedRow_ = index;
        pressed_ = part;
        return part != -2;
    }
    // A press on bare ground stores -2 with the row, so a release there would match both; the
    // first test rules that out. Sliding to another part or row before letting go cancels the
    // click.
    const bool hit = part != -2 && part == pressed_ && pressedRow_ == index;
    // Cleared before the signal goes out, so a handler that resets the model leaves no pressed
    // part behind.
    pressed_ = -2;
    pressedRow_ = QPersistentModelIndex();
    if (!hit) return false;
    // The handler may replace the model's rows; nothing of `index` is used after this.
    if (part == -1)
        emit chevronClicked(index);
    else
        emit buttonClicked(index, part);
    return true;
}

bool CloudDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only a working chevron has this tooltip; over the rest of the row the base class decides.
    if (event->type() == QEvent::ToolTip && index.data(chevronRole).toBool() &&
        chevronRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(chevronLabelRole).toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- CloudList ---

CloudList::CloudList(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    view_ = new UniformList(this);
    view_->setRowHeights(CloudDelegate::rowHeight, CloudDelegate::rowHeight);
    view_->setFrameShape(QFrame::NoFrame);
    // List and viewport leave their background unfilled so that the ground from paintEvent() shows
    // through.
    view_->setAutoFillBackground(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.28); border-radius: 4px;"
        " min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // A view does not take ownership of its delegate, so the parent given here is what deletes it.
    delegate_ = new CloudDelegate(view_);
    view_->setItemDelegate(delegate_);
    grid->addWidget(view_, 0, 0);

    empty_ = new QLabel(this);
    empty_->setFont(textFont(TextStyle::body));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    // The text lies over the list in the same cell; mouse events pass through it to the list
    // below.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = empty_->palette();
    pal.setColor(QPalette::WindowText, alpha(Qt::white, 0.75));
    empty_->setPalette(pal);
    empty_->hide();
    grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
}

// The text alone decides whether the label shows. The model is not asked, so the caller must set
// or clear the text whenever the rows change.
void CloudList::setEmptyText(const QString& text) {
    empty_->setText(text);
    empty_->setVisible(!text.isEmpty());
}

void CloudList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(Qt::black, 0.20));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace views
