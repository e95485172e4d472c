#pragma once

#include "ui/itraypresenter.h"

#include <QString>
#include <QStringList>

// The tray presenter as the main window drives it: the properties it sets and
// the slots it calls, recorded in order ("show", "minimized", "restored").
class QmlTrayPresenter : public ITrayPresenter
{
    Q_OBJECT
    Q_PROPERTY(QString iconPath MEMBER iconPath NOTIFY iconPathChanged)
    Q_PROPERTY(QString toolTip MEMBER toolTip NOTIFY toolTipChanged)
    Q_PROPERTY(bool inTray READ inTray NOTIFY inTrayChanged)

public:
    using ITrayPresenter::ITrayPresenter;

    bool inTray() const override { return inTray_; }
    void onTotalUnreadMessageCountChanged(int) override {}

    QString iconPath;
    QString toolTip;
    QStringList calls;

public slots:
    void show() { calls.append(QStringLiteral("show")); }
    void minimized()
    {
        calls.append(QStringLiteral("minimized"));
        setInTray(true);
    }
    void restored()
    {
        calls.append(QStringLiteral("restored"));
        setInTray(false);
    }

signals:
    void iconPathChanged();
    void toolTipChanged();
    void minimizeToTray();
    void restoreFromTray();
    void inTrayChanged();

private:
    void setInTray(bool value)
    {
        if (inTray_ == value)
            return;
        inTray_ = value;
        emit inTrayChanged();
    }

    bool inTray_ = false;
};
