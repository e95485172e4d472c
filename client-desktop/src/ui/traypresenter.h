#pragma once

#include "itraypresenter.h"

#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// The system-tray icon: the unread count drawn on it, its tool tip, its menu
// (minimise to the tray or open, and exit) and the single click. With the
// main window it makes the stay-in-tray behaviour. The QML singleton
// "TrayPresenter". GUI thread only.
class TrayPresenter : public ITrayPresenter
{
    Q_OBJECT
    Q_PROPERTY(QString iconPath READ iconPath WRITE setIconPath NOTIFY iconPathChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(bool inTray READ inTray WRITE setInTray NOTIFY inTrayChanged)

public:
    explicit TrayPresenter(QObject* parent = nullptr);
    ~TrayPresenter() override;

    QString iconPath() const { return iconPath_; }
    void setIconPath(const QString& path);
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip);
    bool inTray() const override { return inTray_; }
    void setInTray(bool inTray);

    // Without a system tray the window must not hide into it: nothing would
    // bring it back.
    Q_INVOKABLE bool isTrayAvailable() const;

    // The icon as the desktop shows it.
    const QSystemTrayIcon& trayIcon() const { return trayIcon_; }

signals:
    void iconPathChanged();
    void toolTipChanged();
    void minimizeToTray();
    void restoreFromTray();
    void inTrayChanged();

public slots:
    void show();
    void minimized();
    void restored();
    void onTotalUnreadMessageCountChanged(int count) override;

private slots:
    void onIconPathChanged();
    void onToolTipChanged();
    void onCoreStarted();
    void onRestoredFromTray();
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void makeConnection();
    void buildMenu(bool inTray);
    void updateIcon(int count);
    void requestUnreadCount(const char* slotName);

    QSystemTrayIcon trayIcon_;
    QPointer<QMenu> menu_;
    QString iconPath_;
    QString toolTip_;
    bool inTray_ = false;
    bool unavailableLogged_ = false;
};
