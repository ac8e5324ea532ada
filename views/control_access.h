// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What screen readers see of the window's own controls (AT-SPI on this desktop,
// through Qt's accessibility), and the one way their actions run: every Press and
// Toggle a reader asks for is a click, as Space gives, so that a control never
// changes its look without doing what it shows (Qt's own Toggle flips a checkable
// button without a click, which nothing listens to).
//
//  - push buttons, the orb, checkboxes and switches: named by their text (or the
//    name given), Press and, when checkable, Toggle, both clicking;
//  - the sidebar: a list of pages, its entries pages, the current one selected;
//  - the disk-usage bar: a progress bar with its value;
//  - the grace-time picker: named by its label, its choice as the value;
//  - result lines: a status line whose every new text is told to readers.

#include <QString>

class QLabel;
class QWidget;

namespace views {

// Registers the interfaces with Qt once; later calls do nothing.
void installControlAccess();

// The widget that lists the sidebar's pages.
void markPageList(QWidget* w, const QString& name);
// A line that tells the result of the latest action: readers hear each new text.
void markResultLine(QLabel* line);
// Shows a new text on a result line, telling readers when it differs.
void setResultText(QLabel* line, const QString& text);
// Tells readers the widget's value or name changed (the usage bar's figures, a page
// entry's selection).
void tellValueChanged(QWidget* w);
void tellSelectionChanged(QWidget* w);

} // namespace views
