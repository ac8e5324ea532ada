// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One application per user: the first start listens on a local socket in the user's
// runtime folder; a later start finds it, asks it to show its window, and ends.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace app {

// The socket's path: $XDG_RUNTIME_DIR/<AppID>, else a folder of our own (mode 0700)
// under the temporary folder. Empty when neither is a private folder of this user.
QString instanceSocketPath();

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance answered at the socket; it was sent `request`
    // ("show" to bring its window up; empty to only find it).
    [[nodiscard]] bool askRunning(const QByteArray& request);
    // Listens for later starts; false when it cannot (the program then runs alone).
    [[nodiscard]] bool listen();

signals:
    // A later start asked for the window.
    void showRequested();

private:
    void accept();
    void read(int fd, QSocketNotifier* notifier);
    QString path_;
    int listener_ = -1;
    QSocketNotifier* accepting_ = nullptr;
};

} // namespace app
