// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_alert.h"

#include "platform/shown_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace platform {

namespace {

// A message box whose Escape key and close button end it unconfirmed. QMessageBox
// itself ignores both when no button has a cancelling role, and giving one that role
// would let the box reorder the buttons.
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override { QDialog::closeEvent(e); }
};

QMessageBox::Icon iconOf(Alert::Style s) {
    switch (s) {
    case Alert::Style::critical:
        return QMessageBox::Critical;
    case Alert::Style::informational:
        return QMessageBox::Information;
    case Alert::Style::warning:
        return QMessageBox::Warning;
    }
    return QMessageBox::Warning;
}

QString shown(const std::string& text) {
    return QString::fromStdString(keepSizesWhole(text));
}

// The width of a text's longest paragraph line in a label's font.
int widest(const QLabel* l) {
    int w = 0;
    const QFontMetrics fm(l->font());
    for (const QString& line : l->text().split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

} // namespace

void styleHostAlert(QMessageBox& box) {
    // The window's colours: its dark ground, white text, its row buttons and its
    // accent for the default one; a white ring marks the keyboard's focus.
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background: #1C1F2A; }"
        "QMessageBox QLabel { color: #F2F4F8; font-size: 13px; }"
        "QMessageBox QLabel#qt_msgbox_label { font-size: 15px; font-weight: 600; }"
        "QMessageBox QLabel#qt_msgbox_informativelabel { color: rgba(242,244,248,0.80); }"
        "QMessageBox QPushButton { background: rgba(255,255,255,0.12); color: white;"
        " border: 1px solid rgba(255,255,255,0.14); border-radius: 6px; padding: 5px 16px;"
        " min-width: 72px; font-size: 13px; font-weight: 500; }"
        "QMessageBox QPushButton:hover { background: rgba(255,255,255,0.19); }"
        "QMessageBox QPushButton:pressed { background: rgba(255,255,255,0.26); }"
        "QMessageBox QPushButton:default { background: #3F78E8; border-color: #3F78E8; }"
        "QMessageBox QPushButton:default:hover { background: #5288F0; }"
        "QMessageBox QPushButton:focus { border: 2px solid white; }"));
    // Wide enough for its texts, up to a comfortable line, whatever width the box's
    // own rule (a fraction of the screen) would pick; longer texts wrap.
    constexpr int least = 360, most = 520;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* l = box.findChild<QLabel*>(QLatin1String(name)); l && !l->text().isEmpty()) {
            l->setWordWrap(true);
            l->setMinimumWidth(std::clamp(widest(l) + 4, least, most));
        }
}

int runHostAlert(const Alert& alert) {
    QWidget* over = QApplication::activeWindow();
    AlertBox box(over);
    box.setIcon(iconOf(alert.style));
    box.setWindowTitle(QStringLiteral("Roomwell"));
    box.setText(shown(alert.message));
    box.setInformativeText(shown(alert.informative));
    // One role for all buttons: the button box then keeps the order they were added in.
    std::vector<QPushButton*> buttons;
    for (const std::string& title : alert.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    styleHostAlert(box);
    box.exec();
    // Back to the window it came over, with the keyboard where it was.
    if (over) over->activateWindow();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return firstButton + int(i);
    return 0;
}

} // namespace platform
