#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class ContainerService;
class CoreService;

// Backs the security settings and the container dialogs: whether the user set
// a container password (one other than the default), setting, removing and
// changing it, deleting the container, and the key export and import.
class ContainerPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The largest key file read for an import.
    static constexpr qint64 kMaxImportFileBytes = 16 * 1024 * 1024;

    ContainerPresenter(ContainerService* containerService, CoreService* coreService, QObject* parent = nullptr);

    bool hasPassword() const { return hasPassword_; }
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }

signals:
    void currentPasswordInvalid();
    void newPasswordInvalid();
    void passwordUnset();
    void passwordSet();
    void hasPasswordChanged();
    void readyChanged();
    void busyChanged();
    void keysExportError();
    void keysExportSuccess();
    void keysImportError(QString error);
    void keysImportSuccess();

public slots:
    void setPassword(QString newPassword);
    void unsetPassword(QString currentPassword);
    void changePassword(QString currentPassword, QString newPassword);
    void deleteContainer();
    void exportKeys(QUrl path, QString password);
    void importKeys(QUrl path, QString password);

private:
    void setHasPassword(bool hasPassword);
    void setReady();
    void setBusy(bool busy);

    ContainerService* const containerService_;
    CoreService* const coreService_;
    bool ready_ = false;
    bool busy_ = false;
    bool hasPassword_ = false;
};
