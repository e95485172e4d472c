#pragma once

#include "int64.h"
#include "repositories/contact.h"

#include "core/controllers/uifacing/updateavatarresult.h"
#include "core/models/contactsmodeltypes.h"

#include <QObject>
#include <QSharedPointer>
#include <QUrl>
#include <QVariantMap>

class IContactService;

// Everything the screens show or do for one contact: its details, adding,
// removing, blocking, sharing, and for the own contact the names, the avatar
// and publishing. QML sets contactId; the properties follow the repository's
// entity. GUI thread.
class ContactDetailsPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 contactId READ contactId WRITE setContactId NOTIFY contactIdChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool contactIsBlocked READ contactIsBlocked NOTIFY contactIsBlockedChanged)
    Q_PROPERTY(bool inContactListFlag READ inContactListFlag NOTIFY inContactListFlagChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString youOrDisplayName READ youOrDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QVariantMap detailsInfo READ detailsInfo NOTIFY detailsInfoChanged)
    Q_PROPERTY(Int64 selfContactId READ selfContactId NOTIFY selfContactIdChanged)
    Q_PROPERTY(QString credential READ credential NOTIFY credentialChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)

public:
    explicit ContactDetailsPresenter(QObject* parent = nullptr);
    ~ContactDetailsPresenter() override;

    Int64 contactId() const { return contactId_; }
    bool ready() const { return ready_; }
    bool contactIsBlocked() const;
    bool inContactListFlag() const;
    QUrl avatarUrl() const;
    QString displayName() const;
    // "You" for the own contact.
    QString youOrDisplayName() const;
    // Only the own contact's phone number is shown.
    QVariantMap detailsInfo() const;
    Int64 selfContactId() const { return selfContactId_; }
    // The phone, else the user name, else the e-mail address.
    QString credential() const;
    QString phone() const;

signals:
    void readyChanged();
    void contactIdChanged(Int64 contactId);
    void contactIsBlockedChanged();
    void inContactListFlagChanged();
    void avatarUrlChanged();
    void displayNameChanged();
    void displayNameChangeError();
    void detailsInfoChanged();
    void selfContactIdChanged(Int64 selfId);
    void contactPublished(bool result);
    void contactAvatarUploaded(bool result);
    void contactAvatarDeleted();
    void contactAddedResult(bool succeeded);
    void contactRemovedResult(bool succeeded);
    void contactBlockedResult(bool succeeded);
    void contactUnblockedResult(bool succeeded);
    void credentialChanged();
    void phoneChanged();

public slots:
    void setContactId(Int64 contactId);
    void addContact();
    void removeContact();
    void deleteContact();
    void blockContact();
    void unblockContact();
    void updateContactNameStrings(QString displayName, QString companyName);
    // destinationId is a chat, or with isDestinationChat false a contact
    // whose one-to-one chat is opened first.
    void shareContact(Int64 destinationId, Int64 contactId, bool isDestinationChat = true);
    void updateContactAvatar(QUrl fileUrl);
    void deleteContactAvatar();
    void requestPublishMyContact();

private slots:
    void setSelfContactId(qlonglong selfId);
    void setReady(bool ready);
    void onContactChanged(QSharedPointer<Contact> contact);

private:
    void emitContactChanges();
    void onPublishResult(CoreApi::PublishContactResult result);
    // The service, or null with a critical line naming the operation.
    IContactService* contactService(const char* operation) const;

    QSharedPointer<Contact> contact_;
    qint64 contactId_ = 0;
    qint64 selfContactId_ = 0;
    bool ready_ = false;
};
