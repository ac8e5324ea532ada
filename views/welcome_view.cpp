// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/welcome_view.h"

#include "views/focus.h"
#include "views/pieces.h"
#include "views/row_text.h"
#include "views/symbols.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace views {

namespace {

// Builds the welcome dialog and holds it open until finish() is called. The constructor stacks the
// title, the points, the two switches and the start row, in that order. Pressing the start button
// only hands both switches' states to the model; the dialog itself closes through finish(), which
// raises the flag that closeEvent() checks. Escape and other attempts to close are swallowed.
QLabel* wrapped(const QString& s, const QFont& f, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(s, parent);
    l->setFont(f);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

const QColor accent(0x4C, 0x9B, 0xF5);
// White at 0x99 of 0xFF, that is 60 per cent opacity.
const QColor secondary(0xFF, 0xFF, 0xFF, 0x99);

// One of the three points: symbol, then title over text.
QWidget* point(const QString& symbol, const QString& title, const QString& body, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* icon = new QLabel(w);
    // One fixed width for each symbol's column, wider than the 22 pixel symbol, lines up the texts
    // of the points.
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Drawn at the screen's pixel ratio so that it stays sharp on dense displays.
    icon->setPixmap(symbolPixmap(symbol, 22, accent, w->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(wrapped(title, textFont(TextStyle::body, QFont::DemiBold), Qt::white, w));
    column->addWidget(wrapped(body, textFont(TextStyle::body), secondary, w));
    // The stretch gives the text all the width left over, which is where its lines wrap.
    row->addLayout(column, 1);
    return w;
}

} // namespace

// --- Switch ---

Switch::Switch(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
    setFont(textFont(TextStyle::body));
    setCursor(Qt::PointingHandCursor);
}

QSize Switch::sizeHint() const {
    const QFontMetrics fm(font());
    // Track of 40, gap of 12, then the label: a text 200 wide asks for 252. paintEvent() starts
    // the text at the same 52, so the numbers must change together. The minimum height of 24
    // leaves room for the track's 22.
    return {40 + 12 + fm.horizontalAdvance(text()), std::max(24, fm.height() + 4)};
}

// Replaces the check box's own drawing entirely; the state and the handling of clicks and keys
// still come from QCheckBox. When disabled, only the text dims.
void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTrack(p);
    p.setPen(isEnabled() ? QColor(Qt::white) : alpha(Qt::white, 0.4));
    p.setFont(font());
    p.drawText(QRectF(52, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void Switch::paintTrack(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - 22) / 2.0, 40, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? accent : alpha(Qt::white, 0.22));
    p.drawRoundedRect(track, 11, 11);
    // The knob is 18 wide and keeps 2 pixels from the track's edge on both sides: it spans 2 to 20
    // when off and 20 to 38 when on. QRectF::right() is the true edge, 40 here, unlike that of
    // QRect.
    const qreal knobX = isChecked() ? track.right() - 20 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(knobX, track.top() + 2, 18, 18));
}

// --- WelcomeView ---

WelcomeView::WelcomeView(model::Model& m, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_(m) {
    setWindowTitle(QStringLiteral("Roomwell"));
    // Blocks the parent window, not the application's other windows.
    setWindowModality(Qt::WindowModal);
    setPalette(darkPalette());
    setAutoFillBackground(true);
    // Only the width is fixed; the height follows from how the texts wrap in either language.
    setFixedWidth(560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    column->addLayout(buildTitle());
    buildPoints(column);
    buildChoices(column);
    column->addLayout(buildStartRow());
    // start_ is made by buildStartRow(), so this cannot move above it.
    start_->setFocus();
    new FocusRing(this);
}

// The application's icon beside the promise.
QHBoxLayout* WelcomeView::buildTitle() {
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* icon = new QLabel(this);
    QIcon appImage = QApplication::windowIcon();
    // Without an icon set on the application, the one painted by appIcon() stands in.
    if (appImage.isNull()) appImage = appIcon();
    icon->setPixmap(appImage.pixmap(64, 64));
    // QIcon may return a smaller pixmap than asked for; the fixed size keeps the headline in
    // place.
    icon->setFixedSize(64, 64);
    icon->setAccessibleName(QString()); // decorative
    top->addWidget(icon, 0, Qt::AlignVCenter);
    top->addWidget(wrapped(lq(platform::Text::welcomeHeadline),
                           textFont(TextStyle::title2, QFont::DemiBold), Qt::white, this),
                   1);
    return top;
}

// The three points: what is removed, what stays, what is never deleted.
void WelcomeView::buildPoints(QVBoxLayout* column) {
    column->addWidget(point(
        QStringLiteral("icloud"),
        lq("Removes only the local copy", "Αφαιρεί μόνο το τοπικό αντίγραφο"),
        lq("Only files iCloud reports as uploaded. Open one and it downloads again, so you need "
           "internet for that.",
           "Μόνο όσα το iCloud λέει ότι έχουν ανέβει. Ανοίγεις ένα και ξανακατεβαίνει, οπότε "
           "τότε χρειάζεσαι ίντερνετ."),
        this));
    // Where the host gives the user no way to mark what stays, there is no such point.
    if (const QString pin = lq(platform::Text::welcomePinText); !pin.isEmpty())
        column->addWidget(point(QStringLiteral("pin"),
                                lq("You choose what stays", "Εσύ διαλέγεις τι μένει"), pin, this));
    column->addWidget(point(
        QStringLiteral("hand.raised"),
        lq("Never deletes from iCloud Drive", "Δεν σβήνει ποτέ από το iCloud Drive"),
        lq("Cleanup covers only a short list of temporary files, and asks every time.",
           "Το Καθάρισμα αφορά μόνο λίγα συγκεκριμένα προσωρινά αρχεία και ρωτάει κάθε φορά."),
        this));
}

// Under a divider, the two switches: the automatic mode (off) and the warnings (on).
void WelcomeView::buildChoices(QVBoxLayout* column) {
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.14);"));
    column->addWidget(divider);

    auto_ = new Switch(lq(platform::Text::welcomeAuto), this);
    auto_->setChecked(false);
    column->addWidget(auto_);
    warnings_ = new Switch(lq("Notify me when documents or folders leave iCloud Drive",
                              "Ειδοποίηση όταν φεύγουν έγγραφα ή φάκελοι από το iCloud Drive"),
                           this);
    warnings_->setChecked(true);
    column->addWidget(warnings_);
}

// The note on access and "Start", the default button.
QHBoxLayout* WelcomeView::buildStartRow() {
    auto* bottom = new QHBoxLayout;
    // An empty note gets no label, and a stretch takes its room so that the button stays at the
    // right.
    if (const QString access = lq(platform::Text::welcomeAccess); !access.isEmpty())
        bottom->addWidget(wrapped(access, textFont(TextStyle::callout), secondary, this), 1);
    else
        bottom->addStretch(1);
    bottom->addSpacing(12);
    start_ = prominentButton(lq("Start", "Ξεκίνα"), this);
    // As the default button it answers Enter from elsewhere in the dialog too.
    start_->setDefault(true);
    start_->setAutoDefault(true);
    // The switches are read at the click, so changes before it are not reported to the model.
    connect(start_, &QPushButton::clicked, this,
            [this] { m_.finishWelcome(auto_->isChecked(), warnings_->isChecked()); });
    bottom->addWidget(start_, 0, Qt::AlignVCenter);
    return bottom;
}

void WelcomeView::finish() {
    // Set before done(), so that a close event sent while the dialog ends passes closeEvent().
    finishing_ = true;
    done(QDialog::Accepted);
}

void WelcomeView::keyPressEvent(QKeyEvent* e) {
    // Escape must not end the welcome; everything else as in any dialog.
    if (e->matches(QKeySequence::Cancel)) {
        // Accepting the key without calling QDialog keeps it from rejecting the dialog and from
        // travelling on to the parent.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The title bar asks for no close button, but the window system can still request a close.
// Ignoring the event keeps the dialog open.
void WelcomeView::closeEvent(QCloseEvent* e) {
    if (finishing_)
        QDialog::closeEvent(e);
    else
        e->ignore();
}

} // namespace views
