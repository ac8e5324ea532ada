// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for widget tests: the language's text, waiting, and the menu as a person
// sees it.

#include "core/foundation.h"
#include "platform/wording.h"
#include "views/row_text.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testing_support {

// The English or Greek text, as the process's interface language picks.
inline QString tr2(const char* en, const char* el) {
    return QString::fromUtf8(core::greek() ? el : en);
}

// A text in this host's words, in the interface language.
inline QString hostText(platform::Text text) {
    return views::lq(text);
}

// A byte count as the window shows it: its number and unit joined by a no-break space.
inline QString shownSize(int64_t bytes) {
    return views::sizeq(bytes);
}

// Waits for the condition with a generous deadline.
template <class F> bool waitFor(F condition, int millis = 20000) {
    return QTest::qWaitFor(condition, millis);
}

// Opens the menu (it rebuilds itself on opening) and lists its rows; separators
// read "-".
inline QStringList openMenu(QMenu& menu) {
    menu.popup(QPoint(20, 20));
    QStringList rows;
    for (QAction* a : menu.actions()) rows << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return rows;
}

inline QAction* row(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Clicks a row of an open menu.
inline void clickRow(QMenu& menu, const QString& text) {
    QAction* a = row(menu, text);
    if (!a) return;
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(a).center());
}

// Calls `act` with the modal message box once one is up and has the keyboard, as a
// person meets it: a box just shown may not be active yet, and a key sent then would
// reach the window below. Polled from the event loop, never waited for inside it: the
// box's own loop runs below whatever opened it. A box that never gets there within
// 30 s is closed and the test fails, so that it cannot hang.
inline void whenAlertUp(std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, ticks, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const QWidget* focus = QApplication::focusWidget();
        const bool ready = box && box->isVisible() && box->isActiveWindow() && focus &&
                           (focus == box || box->isAncestorOf(focus));
        if (!ready && ++*ticks < 3000) return;
        poll->stop();
        poll->deleteLater();
        if (ready) return act(box);
        ADD_FAILURE() << "no message box came up with the keyboard within 30 s";
        if (box) box->reject();
    });
    poll->start(10);
}

} // namespace testing_support
