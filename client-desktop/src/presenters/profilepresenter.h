/*
 * Declares the QML-facing object for the own profile, whose properties are read-only: QML changes
 * things through the public slots, and new values come back through the protected slots, which
 * store them and emit the notify signals. The contact properties are derived from one shared
 * contact, while connection status and two-factor state are kept as plain members. The enums
 * repeat core values under names that QML can use.
 */
#pragma once

#include "int64.h"

#include "core/controllers/uifacing/onlinestatus.h"
#include "core/models/changeloginpasswordresult.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <memory>

// Forward declarations are enough because the class holds and passes these types only through
// pointers; the source file includes the full definitions.
class AccountService;
class Contact;
class CoreService;
class IContactService;

// The signed-in user's own profile as QML shows it: the own contact (name,
// avatar, credential and its type, phone), the connection status, the
// two-factor key and switch, the password change and the acknowledgement of
// an account destruction. GUI thread.
class ProfilePresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 contactId READ contactId NOTIFY contactIdChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(ConnectionStatus connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString credential READ credential NOTIFY credentialChanged)
    Q_PROPERTY(CredentialType credentialType READ credentialType NOTIFY credentialTypeChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString twoFAKey READ twoFAKey NOTIFY twoFAKeyChanged)
    Q_PROPERTY(bool twoFAEnabled READ twoFAEnabled NOTIFY twoFAEnabledChanged)

public:
    // The core's online status values.
    enum ConnectionStatus { Offline = 0, Online = 1 };
    // Makes the names available to QML through the meta-object, so that scripts need not compare
    // bare numbers.
    Q_ENUM(ConnectionStatus)
    enum CredentialType { Username = 0, Phone = 1, Email = 2, Unknown = 3 };
    Q_ENUM(CredentialType)
    // Numbered as the core's password change result.
    enum PasswordUpdateResult {
        Ok = 0,
        WrongOldPassword = 1,
        PasswordsAreTheSame = 2,
        UnknownError = 3,
        NetworkError = 4
    };
    Q_ENUM(PasswordUpdateResult)

    // Any of the three may be absent; what needs it then does nothing.
    ProfilePresenter(std::shared_ptr<CoreService> coreService, IContactService* contactService,
                     AccountService* accountService, QObject* parent = nullptr);
    // Defined in the source file, where the types behind the smart pointers are complete.
    ~ProfilePresenter() override;

    Int64 contactId() const { return contactId_; }
    QString displayName() const;
    QUrl avatarUrl() const;
    ConnectionStatus connectionStatus() const { return connectionStatus_; }
    QString credential() const;
    CredentialType credentialType() const;
    QString phoneNumber() const;
    QString twoFAKey() const { return twoFAKey_; }
    bool twoFAEnabled() const { return twoFAEnabled_; }

signals:
    // The contact signals are emitted together for each change of the own contact, even if just
    // one value differs, so a handler must not take them as proof of a new value.
    void contactIdChanged();
    void displayNameChanged();
    void avatarUrlChanged();
    void connectionStatusChanged(ConnectionStatus status);
    void credentialChanged();
    void credentialTypeChanged();
    void phoneNumberChanged();
    void twoFAKeyChanged();
    void twoFAEnabledChanged();
    void enableTwoFAError(QString error);
    // The one way the outcome of changeAccountPassword is reported, for success (Ok) as well as
    // failure.
    void accountPasswordChangeResult(PasswordUpdateResult result);

public slots:
    void acceptAccountDestruction();
    void requestNewTwoFAKey();
    void updateTwoFAEnabled();
    void enableTwoFA(QString key, QString code);
    void disableTwoFA(QString code);
    void changeAccountPassword(QString currentPassword, QString newPassword);

protected slots:
    void setContactId(qlonglong contactId);
    // Protected, as are the other setters: they are the receiving ends of service signals, and QML
    // cannot write these values.
    void setConnectionStatus(CoreApi::OnlineStatus status);
    void onChangeAccountPasswordResult(CoreApi::ChangeLoginPasswordResult result);
    void onContactEntryChanged(QSharedPointer<Contact> contact);
    void setTwoFAKey(QString key);
    void setTwoFAEnabled(bool enabled);

private:
    void emitContactChanged();

    // Shared ownership keeps the core service alive as long as this object; the const pointer
    // cannot be exchanged later.
    const std::shared_ptr<CoreService> coreService_;
    // Not owned. QPointer turns null when the service is destroyed, so the check in front of each
    // call also covers a service that goes away first.
    const QPointer<AccountService> accountService_;
    QSharedPointer<Contact> contact_;
    // 0 until the contact service has given another id. It is kept even if no contact was found
    // for it, so contact_ may be null with a non-zero id.
    qint64 contactId_ = 0;
    ConnectionStatus connectionStatus_ = Offline;
    QString twoFAKey_;
    // Starts as false, which therefore also stands for a state not reported yet;
    // updateTwoFAEnabled asks the service for it.
    bool twoFAEnabled_ = false;
};
