#pragma once

#include "clientfeatures.h"
#include "services/icontactservice.h"

#include <functional>
#include <memory>

class CoreService;

// The contacts manager's face on the GUI thread (see IContactService). Core
// calls run on the manager's thread; without a started core they are dropped,
// but for the avatar read, the byte limits and the name checks, which answer
// at once.
class ContactService : public IContactService
{
    Q_OBJECT

public:
    using FeatureCheck = std::function<bool(ClientFeatures::Feature)>;

    explicit ContactService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    // Tests choose the build's features.
    ContactService(std::shared_ptr<CoreService> coreService, FeatureCheck features, QObject* parent = nullptr);
    ~ContactService() override;

    void requestContactList(ContactListDelegate delegate) override;
    void requestBlockedContactList(BlockedContactsListDelegate delegate) override;
    void requestContactDisplayNames(QSet<qint64> contactIds, ContactDisplayNamesDelegate delegate) override;
    void requestContactDisplayName(qint64 contactId, ContactDisplayNameDelegate delegate) override;
    void requestContactBigAvatar(qint64 contactId, QSize size, ContactAvatarDelegate delegate) override;
    void requestContactSearch(QString credential) override;
    void requestAddFoundContact(qint64 contactId, ContactResultDelegate delegate) override;
    void requestRemoveContact(qint64 contactId, ContactResultDelegate delegate) override;
    void requestUpdateContactBlocked(qint64 contactId, bool blocked, ContactResultDelegate delegate) override;
    void requestSupportContactId(ContactResultDelegate delegate) override;
    qint64 selfContactId() const override { return selfContactId_; }
    void updateSelfContactProfile(QVariantMap profile, ContactBoolDelegate delegate) override;
    void updateContactNameStrings(qint64 contactId, QString displayName, QString companyName,
                                  ContactBoolDelegate delegate) override;
    void updateContactAvatar(qint64 contactId, QByteArray bigAvatar, QByteArray smallAvatar,
                             UpdateAvatarDelegate delegate) override;
    void requestPublishMyContact() override;
    qint64 maxSmallAvatarBytes() override;
    qint64 maxBigAvatarBytes() override;
    QSize bigAvatarSize() const override { return QSize(512, 512); }
    QSize smallAvatarSize() const override { return QSize(120, 120); }

    // Called by the client on every account-state change: true unless there
    // is no account.
    void setAccountPresent(bool present);

public slots:
    void start() override;
    void stop() override;

private slots:
    void onUpdateSelfContactProfile_updateStringsResult(bool result, ContactBoolDelegate delegate);
    void onPublishContactResult(CoreApi::PublishContactResult result);

private:
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts() const;
    // Posts fn to the contacts manager's thread, where it runs with the
    // manager as the core hands it out then, or with null when there is none
    // any more.
    template <typename Fn>
    bool postToContacts(Fn fn);
    // A getter of the manager, run on its thread while this one waits; -1
    // without a manager.
    template <typename Read>
    qint64 readOnContacts(Read read);

    const std::shared_ptr<CoreService> coreService_;
    const FeatureCheck features_;
    qint64 selfContactId_ = 0;
    bool accountPresent_ = false;
};
