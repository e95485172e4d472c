#pragma once

#include <QApplication>
#include <QString>

// The program's application object: file-open events become URL requests,
// the tray menu's texts and the unread-count badge.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    static QString openActionText();
    static QString quitActionText();

    // The badge sits on the first top-level window found; below 1 removes it.
    // Before any window exists this does nothing, and the next call tries
    // again. GUI thread only.
    static void setBadgeCount(int count);

signals:
    void openUrlRequested(QString url);

protected:
    bool event(QEvent* event) override;
};
