// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What screen readers see of the painted lists (AT-SPI on this desktop, through Qt's
// accessibility): the list, each row as an item with its name, size and note, and
// each shown button of a row as a push button with its text and a press action.
// The rows draw everything themselves, so without these interfaces a reader would
// find one nameless picture.

namespace views {

class LineList;

// Registers the interfaces with Qt once; later calls do nothing.
void installLineAccess();

// Tells readers which row, or which button of it, the keyboard is on now.
void announceFocus(LineList* list);

} // namespace views
