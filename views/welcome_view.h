// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first-run sheet: what the program does with iCloud Drive, two choices and a
// Start button that hands them to the model. Escape and the window's controls do not
// close it; MainView closes it once the model's welcome is over.

#include "model/model.h"

#include <QCheckBox>
#include <QDialog>

class QHBoxLayout;
class QPainter;
class QPushButton;
class QVBoxLayout;

namespace views {

// A check box drawn as a switch.
class Switch : public QCheckBox {
public:
    explicit Switch(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint&) const override { return true; }
    // The track and its knob at the leading edge, 40 wide, centred vertically (the
    // window's focus ring marks the keyboard's focus).
    void paintTrack(QPainter& p) const;
};

class WelcomeView : public QDialog {
public:
    WelcomeView(model::Model& m, QWidget* parent);

    Switch* autoSwitch() const { return auto_; }
    Switch* warningsSwitch() const { return warnings_; }
    QPushButton* startButton() const { return start_; }

    // Closes the sheet; only MainView calls it, when the welcome is over.
    void finish();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}

private:
    QHBoxLayout* buildTitle();
    void buildPoints(QVBoxLayout* column);
    void buildChoices(QVBoxLayout* column);
    QHBoxLayout* buildStartRow();

    model::Model& m_;
    Switch* auto_;
    Switch* warnings_;
    QPushButton* start_;
    bool finishing_ = false;
};

} // namespace views
