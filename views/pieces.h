// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The building blocks the section views share: Panel, Header, Rows, Line, warning,
// Start and Orb, with the fonts and the dark palette of the window. Sizes are in
// device-independent pixels, one per point.

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "views/focus.h"

#include <functional>
#include <utility>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace views {

enum class TextStyle { largeTitle, title2, title3, headline, body, callout };
// DejaVu Sans at the size of the text style; its digits are all of one width.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The window's dark palette.
QPalette darkPalette();
// Colour with an opacity between 0 and 1.
QColor alpha(QColor c, qreal a);
// A label in the font and text colour given.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A label that cuts its text in the middle with an ellipsis, on one line.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // What is drawn at the current width.
    QString shownText() const;
    void setColor(const QColor& c);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor colour_ = Qt::white;
};

// The content with 16 of padding on every side on a rounded white-9% card.
class Panel : public QFrame {
public:
    explicit Panel(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A bold large title with its explaining text under it, and a button at the trailing
// side (may be null).
class Header : public QWidget {
public:
    Header(const QString& title, const QString& text, QWidget* button, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);

private:
    QLabel* text_;
};

// A vertically scrolling column of rows on a rounded black-20% ground.
class Rows : public QScrollArea {
public:
    explicit Rows(QWidget* parent = nullptr);
    // Appends a row (normally a Line).
    void add(QWidget* row);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* column_;
};

// One row: icon in a 28 x 28 box, the name and (when not empty) the note cut in the
// middle, the size, then the buttons (may be null); a hairline along the bottom.
class Line : public QWidget {
public:
    Line(const QString& name, const QString& note, const QString& size, QWidget* icon,
         QWidget* buttons, QWidget* parent = nullptr);
    ElidedLabel* nameLabel() const { return name_; }
    // Null when the note is empty.
    ElidedLabel* noteLabel() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ElidedLabel* name_;
    ElidedLabel* note_ = nullptr;
};

// The yellow warning triangle followed by the text.
QWidget* warning(const QString& text, QWidget* parent = nullptr);

// A symbol filled with a vertical gradient from white to a colour, with a soft shadow.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& name, int size, const QColor& colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    QColor colour_;
};

// A turning arc for work in progress; still when motion is reduced.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal angle_ = 0;
};

// The empty state of a section: symbol, text and a large button, or a spinner while
// busy.
class Start : public QWidget {
public:
    Start(const QString& icon, const QString& text, const QString& button, bool busy,
          const QColor& colour, std::function<void()> action, QWidget* parent = nullptr);
    void setBusy(bool busy);
    QPushButton* button() const { return button_; }
    Spinner* spinner() const { return spinner_; }
    // True once when the button had the keyboard's focus as it gave way to the
    // spinner: the view then gives the focus to what the button brought (the list).
    bool takeFocus() { return std::exchange(hadFocus_, false); }

private:
    QPushButton* button_;
    Spinner* spinner_;
    bool hadFocus_ = false;
};

// A large prominent push button in the accent colour.
QPushButton* prominentButton(const QString& title, QWidget* parent = nullptr);

// The standard button on the dark ground, in headers, rows and lists: a small
// rounded button, white text on white 12%; lighter while hovered, darker while
// pressed, faded while disabled.
void paintRowButton(QPainter& p, const QRectF& box, const QString& title, bool enabled,
                    bool hovered, bool pressed);
// The width a row button takes for its title, and its height.
int rowButtonWidth(const QString& title);
constexpr int rowButtonHeight = 24;

// The window's checkbox: a rounded box, outlined while off, filled with the accent
// and ticked in white while on; the whole label takes clicks.
class CheckBox : public QCheckBox {
public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int box = 16;
    static constexpr int gap = 8;
};

// A push button with the row buttons' look.
class RowButton : public QPushButton {
public:
    explicit RowButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The round 200-point button of the overview: a gradient disc with a rim, a halo
// that grows while hovered, the number (or a cloud) and the title; while active a
// turning arc and no clicks.
class Orb : public QAbstractButton, public FocusShape {
public:
    Orb(const QString& title, const QString& number, bool active, const QColor& glow,
        std::function<void()> action, QWidget* parent = nullptr);
    void setNumber(const QString& number);
    void setTitle(const QString& title);
    // Its square's side, with room for the halo at its largest. Where the height is
    // short it may be as low as `leastHeight`: the halo gives way first, then the
    // whole orb is drawn smaller, to three quarters.
    static int side();
    static int leastHeight();
    QString title() const { return title_; }
    QString number() const { return number_; }
    void setActive(bool active);
    bool active() const { return active_; }
    // Scale of the halo: 1, and 1.12 while the pointer is over the orb.
    qreal haloScale() const { return halo_; }
    // Angle of the busy arc in degrees.
    qreal arcAngle() const { return arc_; }
    // Point size the number is drawn at (32, shrunk down to 60% to fit).
    qreal numberSize() const;
    // 1 at full height; less where the height is short of the disc and its arc.
    qreal scale() const;
    QSize sizeHint() const override;
    // The keyboard's ring goes round the disc.
    QRect focusRect() const override;
    qreal focusRadius() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void hoverTo(qreal scale);
    void nameForReaders();
    QString title_;
    QString number_;
    bool active_ = false;
    QColor glow_;
    bool still_;
    qreal halo_ = 1.0;
    qreal arc_ = 0;
    bool hadFocus_ = false; // when it went busy: it takes the focus back after
    QPointer<QWidget> heldBy_;
    QVariantAnimation* haloAnimation_;
    QVariantAnimation* arcAnimation_;
};

} // namespace views
