#include "platform/host_alert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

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

} // namespace

int runHostAlert(const Alert& alert) {
    AlertBox box(QApplication::activeWindow());
    box.setIcon(iconOf(alert.style));
    box.setWindowTitle(QStringLiteral("Roomwell"));
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informative));
    // One role for all buttons: the button box then keeps the order they were added in.
    std::vector<QPushButton*> buttons;
    for (const std::string& title : alert.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return firstButton + int(i);
    return 0;
}

} // namespace platform
