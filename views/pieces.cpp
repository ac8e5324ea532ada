// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/pieces.h"

#include "views/section_style.h"
#include "views/symbols.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace views {

namespace {

constexpr int orbDisc = 200;
// At its largest the halo's radius is 100 * 1.3 * 1.12 = 145.6, just inside the half side of 150.
constexpr int orbSide = 300; // room for the halo at its largest

// Fills the whole widget with no outline. Opens its own painter, so no other may be active on the
// widget when it is called.
void roundedFill(QWidget* w, qreal radius, const QColor& colour) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(w->rect()), radius, radius);
}

} // namespace

// Sizes are in pixels, not points, so they don't follow the screen's font resolution. The starting
// 13 also serves a style the switch doesn't name.
QFont textFont(TextStyle style, QFont::Weight weight) {
    QFont f(QStringLiteral("DejaVu Sans"));
    int px = 13;
    switch (style) {
    case TextStyle::largeTitle:
        px = 26;
        break;
    case TextStyle::title2:
        px = 19;
        break;
    case TextStyle::title3:
        px = 16;
        break;
    case TextStyle::headline:
        px = 13;
        break;
    case TextStyle::body:
        px = 13;
        break;
    case TextStyle::callout:
        px = 12;
        break;
    }
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

namespace {

// Changes the text colour through the label's own palette. No colour group is named, so the colour
// holds for the disabled state too. Returns the same label so that it can be used inside an
// expression.
QLabel* dressed(QLabel* l, const QFont& font, const QColor& colour) {
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// A wrapped text placed by alignment: as wide as it runs up to `widest`, narrower
// when the room is (down to its longest word), and as tall as it wraps at the width
// it is given. A layout asks a label's height for the whole cell's width, which is
// too little for the narrower line it gets when aligned.
class CentredText : public QLabel {
public:
    CentredText(const QString& text, int widest, QWidget* parent)
        : QLabel(text, parent), widest_(widest) {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
    }
    // Asks QLabel for the height at exactly the width offered, so the two always belong together.
    QSize sizeHint() const override {
        const int w = natural();
        return {w, QLabel::heightForWidth(w)};
    }
    // The narrowest width is that of the longest word, never more than the natural width. Empty
    // text gives a word width of 0.
    QSize minimumSizeHint() const override {
        int word = 0;
        for (const QString& w : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            word = std::max(word, fontMetrics().horizontalAdvance(w) + 2);
        const int w = std::min(natural(), word);
        return {w, QLabel::heightForWidth(w)};
    }
    // For a cell of 600 and a natural width of 420, the height is measured at 420, the width the
    // line really gets; at 600 fewer lines would be counted and the last ones cut off.
    int heightForWidth(int w) const override {
        return QLabel::heightForWidth(std::min(w, natural()));
    }

private:
    // The width on one line, capped at widest_: with a cap of 420, a text 150 wide gives 152 and
    // one 1000 wide gives 420.
    int natural() const { return std::min(widest_, fontMetrics().horizontalAdvance(text()) + 2); }
    int widest_;
};

} // namespace

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return dressed(new QLabel(text, parent), font, colour);
}

// Works on a copy, so the caller's colour is unchanged. The given opacity, from 0 to 1, replaces
// the one the colour had.
QColor alpha(QColor c, qreal a) {
    c.setAlphaF(float(a));
    return c;
}

// Each role is set without a group, so active, inactive and disabled widgets share it until the
// loop at the end makes disabled texts fainter.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x1C, 0x1F, 0x2A), base(0x14, 0x17, 0x20), text(0xF2, 0xF4, 0xF8);
    const QColor accent(0x3F, 0x78, 0xE8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, alpha(text, 0.5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2A, 0x2F, 0x3D));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x9A, 0xD4, 0xFF));
    p.setColor(QPalette::Light, QColor(0x3A, 0x40, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x30, 0x35, 0x44));
    p.setColor(QPalette::Mid, QColor(0x25, 0x29, 0x35));
    p.setColor(QPalette::Dark, QColor(0x10, 0x12, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    // Has to come after the plain settings: those write all the groups and would overwrite the
    // disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, alpha(text, 0.4));
    return p;
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // Takes whatever width is left over, while the small minimum hint lets a layout squeeze it and
    // have the text cut.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFont(textFont(TextStyle::body));
}

void ElidedLabel::setColor(const QColor& c) {
    colour_ = c;
    update();
}

// Cuts in the middle, so the start and the end of the text stay readable. The result is worked out
// from the current width at each call and not stored, so a resize needs no extra step. A width
// below 2 counts as 0.
QString ElidedLabel::shownText() const {
    // Room to spare for a glyph that reaches past its advance.
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, std::max(0, width() - 2));
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

// 40 pixels whatever the text, so a long name can't force its row wider than the window.
QSize ElidedLabel::minimumSizeHint() const {
    return {40, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// --- Panel ---

Panel::Panel(QWidget* content, QWidget* parent) : QFrame(parent) {
    // Adding the content to this layout makes it a child of the panel, which then deletes it.
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(16, 16, 16, 16);
    // Content that wants the width gets all of it; other content keeps its own width
    // at the leading side (an alignment caps a widget at its size hint).
    if (content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
        l->addWidget(content);
    else
        l->addWidget(content, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// A thin white veil, so the section's background still shows through the panel.
void Panel::paintEvent(QPaintEvent*) {
    roundedFill(this, 14, alpha(Qt::white, 0.09));
}

// --- Header ---

Header::Header(const QString& title, const QString& text, QWidget* button, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The title wraps where the action beside it leaves too little room (a short
    // window at a large scale).
    QLabel* heading = label(title, textFont(TextStyle::largeTitle, QFont::Bold), Qt::white, this);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // Kept as a member because setText() changes it later; the label itself holds the text, with
    // no second copy.
    text_ = label(text, textFont(TextStyle::body), alpha(Qt::white, 0.75), this);
    text_->setWordWrap(true);
    column->addWidget(text_);
    // The stretch gives the texts all the spare width, and the button keeps its own size.
    row->addLayout(column, 1);
    row->addSpacing(20);
    // The button is optional; null leaves only the texts.
    if (button) row->addWidget(button, 0, Qt::AlignTop);
}

QString Header::text() const {
    return text_->text();
}

void Header::setText(const QString& text) {
    text_->setText(text);
}

// --- Rows ---

Rows::Rows(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Makes the inner widget follow the viewport's width. With the horizontal bar off, long rows
    // must then shrink their texts instead of running out to the side.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    column_ = new QVBoxLayout(inner);
    column_->setSpacing(0);
    column_->setContentsMargins(14, 4, 14, 4);
    // Takes up the spare height below the rows, so a few rows stay together at the top.
    column_->addStretch(1);
    // The layout is in place before the widget is handed over, as QScrollArea expects. The scroll
    // area owns the widget from here on.
    setWidget(inner);
}

// Puts the row before the closing stretch, which must stay last. With three rows the layout counts
// 4 items, so the new row goes in at index 3, after the third.
void Rows::add(QWidget* row) {
    column_->insertWidget(column_->count() - 1, row);
}

// A scroll area's paint event is meant for its viewport, so the painter opens on that and not on
// this widget. The ground stays still while the rows scroll over it.
void Rows::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(Qt::black, 0.20));
    p.drawRoundedRect(QRectF(viewport()->rect()), 14, 14);
}

// --- Line ---

Line::Line(const QString& name, const QString& note, const QString& size, QWidget* icon,
           QWidget* buttons, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 9, 0, 9);
    row->setSpacing(12);
    // The 28 pixel box is there even without an icon, so the names of all rows start at the same
    // place.
    auto* box = new QWidget(this);
    box->setFixedSize(28, 28);
    if (icon) {
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(icon, 0, Qt::AlignCenter);
    }
    row->addWidget(box, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    name_ = new ElidedLabel(name, this);
    column->addWidget(name_);
    // An empty note makes no second label, and the name then stands alone, centred in the row.
    if (!note.isEmpty()) {
        note_ = new ElidedLabel(note, this);
        note_->setFont(textFont(TextStyle::callout));
        note_->setColor(alpha(Qt::white, 0.70));
        column->addWidget(note_);
    }
    row->addLayout(column, 1);
    row->addSpacing(12);
    row->addWidget(label(size, textFont(TextStyle::body, QFont::Medium), Qt::white, this), 0,
                   Qt::AlignVCenter);
    if (buttons) row->addWidget(buttons, 0, Qt::AlignVCenter);
}

// A faint one pixel line on the last row of pixels: at a height of 46 it lies at y = 45.
void Line::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), alpha(Qt::white, 0.08));
}

// --- warning ---

QWidget* warning(const QString& text, QWidget* parent) {
    const QColor yellow(0xFF, 0xD4, 0x79);
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(w);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, yellow,
                                 w->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* l = label(text, textFont(TextStyle::body), yellow, w);
    // A long warning wraps beside the icon, which stays centred on the height of all its lines.
    l->setWordWrap(true);
    row->addWidget(l, 1);
    return w;
}

// --- SymbolView ---

SymbolView::SymbolView(const QString& name, int size, const QColor& colour, QWidget* parent)
    : QWidget(parent), name_(name), colour_(colour) {
    // The size is fixed, so layouts neither stretch nor squeeze the symbol.
    setFixedSize(size, size);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(alpha(colour, 0.70));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    // The widget takes ownership of the effect. It renders the painted symbol and adds a glow in
    // the symbol's own colour, 4 pixels lower.
    setGraphicsEffect(shadow);
}

// The symbol is filled from white at the top to its colour at the bottom.
void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, colour_);
    paintSymbol(p, name_, QRectF(rect()), g);
}

// --- Spinner ---

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(28, 28);
    // With reduced motion no animation is made, and the arc is drawn standing still.
    if (reduceMotion()) return;
    auto* turn = new QVariantAnimation(this);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(1000);
    // Runs without end. 0 and 360 are the same place on the circle, so no jump shows between
    // turns.
    turn->setLoopCount(-1);
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toReal();
        update();
    });
    turn->start();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 3 wide pen, half of which lies outside its line, within the widget.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(alpha(Qt::white, 0.2), 3));
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The minus
    // sign makes the arc turn clockwise: an angle of 90 starts it at six o'clock. Its length is a
    // quarter of the circle.
    p.drawArc(r, int(-angle_ * 16), 90 * 16);
}

// --- Start ---

QPushButton* prominentButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFont(textFont(TextStyle::body, QFont::DemiBold));
    b->setCursor(Qt::PointingHandCursor);
    // The order of the rules matters: a pressed button is also hovered, and of two rules that fit
    // equally the later one wins.
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3F78E8; color: white; border: none; border-radius: 8px;"
        " padding: 9px 22px; }"
        "QPushButton:hover { background: #5288F0; }"
        "QPushButton:pressed { background: #2F62C8; }"
        "QPushButton:disabled { background: rgba(255,255,255,0.12); color: rgba(255,255,255,0.4); }"
        "QPushButton:focus { outline: none; }"));
    return b;
}

// --- row buttons ---

namespace {

// Shared by measuring and painting, so that the width computed for a title fits the title drawn.
QFont buttonFont() {
    return textFont(TextStyle::body, QFont::Medium);
}

} // namespace

// Draws with a painter the caller owns, so the same button can be painted where no widget stands.
// The painter's state is saved and restored.
void paintRowButton(QPainter& p, const QRectF& box, const QString& title, bool enabled,
                    bool hovered, bool pressed) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed and pressed over hovered, so a button held down under the pointer
    // gets 0.26.
    qreal fill = 0.12;
    if (!enabled)
        fill = 0.05;
    else if (pressed)
        fill = 0.26;
    else if (hovered)
        fill = 0.19;
    p.setPen(QPen(alpha(Qt::white, enabled ? 0.14 : 0.07), 1));
    p.setBrush(alpha(Qt::white, fill));
    // The half pixel inset puts the one pixel outline on whole pixels, sharp and inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(buttonFont());
    p.setPen(alpha(Qt::white, enabled ? 0.95 : 0.35));
    p.drawText(box, Qt::AlignCenter, title);
    p.restore();
}

// Measures with the font paintRowButton() draws with and leaves 12 pixels on either side of the
// title.
int rowButtonWidth(const QString& title) {
    return QFontMetrics(buttonFont()).horizontalAdvance(title) + 24;
}

RowButton::RowButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFont(buttonFont());
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint the button when the pointer enters or leaves, which the fill read from
    // underMouse() in paintEvent() needs.
    setAttribute(Qt::WA_Hover);
}

QSize RowButton::sizeHint() const {
    return {rowButtonWidth(text()) + 4, rowButtonHeight + 4};
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRowButton(p, QRectF(rect()), text(), isEnabled(), underMouse(), isDown());
}

// --- CheckBox ---

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setFont(textFont(TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize CheckBox::sizeHint() const {
    return {box + gap + fontMetrics().horizontalAdvance(text()) + 2,
            std::max(box, fontMetrics().height()) + 4};
}

// Paints the box and the text itself, in place of the style's look. The opacity set near the top
// fades both when the box is disabled.
void CheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b(0.5, (height() - box) / 2.0 + 0.5, box - 1, box - 1);
    const bool on = isChecked();
    const qreal fade = isEnabled() ? 1.0 : 0.45;
    p.setOpacity(fade);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3F, 0x78, 0xE8));
    } else {
        // Off stays plain to see on every section's ground: a light outline on a
        // light fill, brighter under the pointer.
        p.setPen(QPen(alpha(Qt::white, underMouse() && isEnabled() ? 0.85 : 0.6), 1.5));
        p.setBrush(alpha(Qt::white, 0.10));
    }
    p.drawRoundedRect(b, 4, 4);
    if (on) {
        // The tick's points are shares of the box. In a box 100 wide it would run from (24, 52)
        // down to (43, 72) and up to (78, 30).
        QPainterPath tick(QPointF(b.left() + b.width() * 0.24, b.top() + b.height() * 0.52));
        tick.lineTo(b.left() + b.width() * 0.43, b.top() + b.height() * 0.72);
        tick.lineTo(b.left() + b.width() * 0.78, b.top() + b.height() * 0.30);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(box + gap, 0, width() - box - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

Start::Start(const QString& icon, const QString& text, const QString& button, bool busy,
             const QColor& colour, std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(18);
    column->addWidget(new SymbolView(icon, 64, colour, this), 0, Qt::AlignHCenter);
    // A text this host leaves out leaves no line behind.
    if (!text.isEmpty()) {
        column->addWidget(dressed(new CentredText(text, 420, this), textFont(TextStyle::body),
                                  alpha(Qt::white, 0.80)),
                          0, Qt::AlignHCenter);
    }
    button_ = prominentButton(button, this);
    // The action is moved into the connection and lives as long as the button. An empty one is
    // skipped, since calling it would throw.
    QObject::connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    spinner_ = new Spinner(this);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    // Comes last because it needs both the button and the spinner; it shows one of them and hides
    // the other.
    setBusy(busy);
}

void Start::setBusy(bool busy) {
    if (busy && button_->hasFocus()) hadFocus_ = true;
    button_->setVisible(!busy);
    spinner_->setVisible(busy);
}

// --- Orb ---

Orb::Orb(const QString& title, const QString& number, bool active, const QColor& glow,
         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(title), number_(number), glow_(glow), still_(reduceMotion()) {
    // Starts at the full square. The owner may fix a smaller height later, and the drawing, the
    // click area and the focus ring then follow through scale().
    setFixedSize(orbSide, orbSide);
    setCursor(Qt::PointingHandCursor);
    nameForReaders();
    // Made here without start and end values; hoverTo() sets them for each run.
    haloAnimation_ = new QVariantAnimation(this);
    haloAnimation_->setDuration(250);
    haloAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(haloAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        halo_ = v.toReal();
        update();
    });
    arcAnimation_ = new QVariantAnimation(this);
    arcAnimation_->setStartValue(0.0);
    arcAnimation_->setEndValue(360.0);
    arcAnimation_->setDuration(1600);
    arcAnimation_->setLoopCount(-1);
    connect(arcAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        arc_ = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    // Must follow the making of the arc's animation, which it starts or stops.
    setActive(active);
}

QSize Orb::sizeHint() const {
    return {orbSide, orbSide};
}

int Orb::side() {
    return orbSide;
}

// 200 * 3 / 4 + 20 = 170. At that height scale() gives 170 / 226, about 0.75, so the disc is about
// 150 wide with about 10 left on each side for the busy arc.
int Orb::leastHeight() {
    return orbDisc * 3 / 4 + 2 * 10;
}

// How much the drawing shrinks. It stays at 1 down to a height of 226 and only the halo loses
// room; below that the disc and the texts get smaller too.
qreal Orb::scale() const {
    // The disc and the busy arc around it (9 out, 3 wide, and its round cap).
    return std::min(1.0, height() / qreal(orbDisc + 2 * 13));
}

// Changes three things together: the number, the name a screen reader hears and the picture.
void Orb::setNumber(const QString& number) {
    number_ = number;
    nameForReaders();
    update();
}

void Orb::setTitle(const QString& title) {
    title_ = title;
    nameForReaders();
    update();
}

void Orb::nameForReaders() {
    // What the disc shows, title first: "Clean 2.4 GB".
    setAccessibleName(number_.isEmpty() ? title_ : title_ + QLatin1Char(' ') + number_);
}

// The square around the disc as now scaled. An integer centre is rounded down, 149 for a side of
// 300, hence the + 1: the square starts at 149 - 100 + 1 = 50 and ends at 249, even on both sides.
QRect Orb::focusRect() const {
    const QPoint c = rect().center();
    const int disc = int(std::lround(orbDisc * scale()));
    return {c.x() - disc / 2 + 1, c.y() - disc / 2 + 1, disc, disc};
}

qreal Orb::focusRadius() const {
    return orbDisc * scale() / 2.0;
}

// Switches between idle and busy. The focus is asked for before the orb is disabled, because
// disabling takes it away, and it is given back only after the orb is enabled again. Reading
// hadFocus_ also clears it, so the focus returns once per busy spell.
void Orb::setActive(bool active) {
    active_ = active;
    // A disabled orb cannot keep the keyboard's focus; it takes it back when done,
    // unless the user has gone on to another control meanwhile.
    const bool focused = active && hasFocus();
    setEnabled(!active);
    if (focused) {
        hadFocus_ = true;
        heldBy_ = QApplication::focusWidget(); // where Qt moved it
    }
    if (!active && std::exchange(hadFocus_, false) &&
        (!QApplication::focusWidget() || QApplication::focusWidget() == heldBy_))
        setFocus(Qt::OtherFocusReason);
    // With reduced motion the arc is still drawn while busy, but it does not turn.
    if (active && !still_)
        arcAnimation_->start();
    else
        arcAnimation_->stop();
    update();
}

// Takes the halo to a new size. Each run starts from the size now shown, so a pointer that leaves
// halfway, at 1.06, shrinks the halo from there without a jump. With reduced motion the size
// changes at once.
void Orb::hoverTo(qreal scale) {
    if (still_) {
        halo_ = scale;
        update();
        return;
    }
    haloAnimation_->stop();
    haloAnimation_->setStartValue(halo_);
    haloAnimation_->setEndValue(scale);
    haloAnimation_->start();
}

void Orb::enterEvent(QEnterEvent*) {
    hoverTo(1.12);
}
void Orb::leaveEvent(QEvent*) {
    hoverTo(1.0);
}

// Only the disc takes clicks, not the halo or the corners. At full size the centre is (150, 150)
// and the radius 100: a click at (220, 220) gives 9800, below 10000, and hits; one at (225, 225)
// gives 11250 and misses.
bool Orb::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const qreal r = orbDisc * scale() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

// Looks for the largest size, from 32 down in half steps, at which the number fits 160 pixels. The
// sizes are cut to whole pixels, here as in paintEvent(). If none fits it returns 19.2, which is
// drawn as 19. An empty number fits at once.
qreal Orb::numberSize() const {
    QFont f = textFont(TextStyle::body, QFont::Bold);
    const qreal room = orbDisc - 40;
    for (qreal px = 32; px >= 32 * 0.6; px -= 0.5) {
        f.setPixelSize(int(px));
        if (QFontMetricsF(f).horizontalAdvance(number_) <= room) return px;
    }
    return 32 * 0.6;
}

void Orb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const qreal r = orbDisc / 2.0;
    // Drawn at its full size, made smaller around its centre in a short window.
    const qreal k = scale();
    // Moves the centre to the origin, scales, and moves it back, so the centre stays put.
    // Everything below is then written in full size units.
    p.translate(c);
    p.scale(k, k);
    p.translate(-c);

    // Halo behind the disc, within the widget.
    const qreal haloR = std::min(r * 1.3 * halo_, height() / 2.0 / k);
    QRadialGradient halo(c, haloR);
    // Up to 0.6 of the radius the glow is even. At rest that is 78 units, still under the disc, so
    // only the fading part is seen.
    halo.setColorAt(0.6, alpha(glow_, 0.35));
    halo.setColorAt(1.0, alpha(glow_, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, haloR, haloR);

    // Disc and its rim.
    const QRectF disc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0, QColor(0x9A, 0xD4, 0xFF));
    fill.setColorAt(0.5, QColor(0x3F, 0x78, 0xE8));
    fill.setColorAt(1, QColor(0x2A, 0x3F, 0xA8));
    p.setBrush(fill);
    p.drawEllipse(disc);
    QLinearGradient rim(disc.topLeft(), disc.bottomLeft());
    rim.setColorAt(0, alpha(Qt::white, 0.75));
    rim.setColorAt(1, alpha(Qt::white, 0.08));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), 1.5));
    // Drawn in by half of the pen's width, so the rim stays within the disc.
    p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));

    // The busy arc just outside the disc: 28% of the circle.
    if (active_) {
        const QRectF ring = disc.adjusted(-9, -9, 9, 9);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // 90 is twelve o'clock and taking away arc_ moves the start clockwise; the negative length
        // runs clockwise as well, over 100.8 degrees. With arc_ at 90 it starts at three o'clock.
        p.drawArc(ring, int((90 - arc_) * 16), int(-0.28 * 360 * 16));
    }

    // Number (or cloud) and title, in white with a small dark shadow.
    QFont numberFont = textFont(TextStyle::body, QFont::Bold);
    numberFont.setPixelSize(int(numberSize()));
    const QFont titleFont = textFont(TextStyle::title3, QFont::DemiBold);
    // The symbol gets a fixed height of 50. The two lines with the gap of 6 between them are then
    // centred as one block: with a title 20 high, 76 in all, it starts 38 above the centre.
    const qreal topH = number_.isEmpty() ? 50 : QFontMetricsF(numberFont).height();
    const qreal titleH = QFontMetricsF(titleFont).height();
    const qreal top = c.y() - (topH + 6 + titleH) / 2;
    // 160 wide, the same room numberSize() measures against; the two must change together.
    const QRectF topBox(disc.left() + 20, top, disc.width() - 40, topH);
    const QRectF titleBox(disc.left() + 10, top + topH + 6, disc.width() - 20, titleH);
    // The first pass draws the shadow one unit lower and the second the white text over it, so the
    // order matters.
    for (int pass = 0; pass < 2; ++pass) {
        const QPointF shift = pass == 0 ? QPointF(0, 1) : QPointF(0, 0);
        const QColor colour = pass == 0 ? alpha(Qt::black, 0.35) : QColor(Qt::white);
        if (number_.isEmpty()) {
            paintSymbol(p, QStringLiteral("cloud.fill"), topBox.translated(shift), colour);
        } else {
            p.setFont(numberFont);
            p.setPen(colour);
            p.drawText(topBox.translated(shift), Qt::AlignCenter, number_);
        }
        p.setFont(titleFont);
        p.setPen(colour);
        p.drawText(titleBox.translated(shift), Qt::AlignCenter, title_);
    }
}

} // namespace views
