#pragma once

#include <QObject>

// What the UI service needs of the tray presenter, which it creates and owns.
// The tray presenter derives from this and takes its signal as its own.
class ITrayPresenter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // True while the main window is hidden in the tray.
    virtual bool inTray() const = 0;

public slots:
    virtual void onTotalUnreadMessageCountChanged(int count) = 0;

signals:
    void quitRequested();
};
