/*
 * Each request override packs its parameters into QVariants and passes them with a label to
 * calls.record(). The few methods that return something answer at once from public fields or a
 * constant: the login state from loggedIn, new request numbers from lastOpaque. A test sets those
 * fields, runs the component, and matches its answer signals to requests by the opaque in the
 * record. Where the opaque stands differs between requests, as arguments keep the order of the
 * parameters.
 */
#pragma once

// The group-chat server API as a recorder of the requests made of it; tests
// emit its answer signals themselves. Header-only: only tests that link the
// network library use it.

#include "core/api/groupchatserverapiinterface.h"
#include "support/callrecorder.h"

#include <QVariant>

class RecordingGroupChatServerApi : public GroupChatServerApiInterface
{
public:
    RecordingGroupChatServerApi()
        : GroupChatServerApiInterface(false)
    {
    }

    void requestNewGroupChatV4(quint64 opaque, const QString& name, const QByteArray& bigAvatar,
                               const QByteArray& smallAvatar,
                               const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
                               qint64 chatProperties, const QString& creatorDescription) override
    {
        QVariantList members;
        // Each member becomes a nested [hash, description] list; the QVariant around it keeps the
        // pair from being spread into the outer list.
        for (const auto& member : membersHashAndDescription)
            members << QVariant(QVariantList{member.first, member.second});
        // Of the two avatars only the sizes are recorded: images of 5000 and 300 bytes give the
        // arguments 5000 and 300. A test can see that an avatar was passed, but not which one.
        calls.record(QStringLiteral("requestNewGroupChatV4"),
                     {opaque, name, bigAvatar.size(), smallAvatar.size(), QVariant(members), chatProperties,
                      creatorDescription});
    }
    void requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& parentUrl, const QString& referrer,
                                         qint64 chatProperties, bool temporary) override
    {
        calls.record(QStringLiteral("requestCreateOrJoinNewGroupChat"),
                     {opaque, parentUrl, referrer, chatProperties, temporary});
    }
    void requestNewSingleChat(quint64 opaque, const QByteArray& otherLoginHash, qint64 chatProperties) override
    {
        calls.record(QStringLiteral("requestNewSingleChat"), {opaque, otherLoginHash, chatProperties});
    }
    // Here the chat id comes before the opaque, while the creating requests above start with the
    // opaque; pick the argument index by each method's own parameter order.
    void requestGetGroupChatInfoV4(qint64 serverChatId, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestGetGroupChatInfoV4"), {serverChatId, opaque});
    }
    void requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 groupId, quint64 knownMembersHash,
                                             quint64 knownSmallAvatarHash, quint64 knownNameHash) override
    {
        calls.record(QStringLiteral("requestCheckAndGetChatInfoIfChanged"),
                     {opaque, groupId, knownMembersHash, knownSmallAvatarHash, knownNameHash});
    }
    // The two requests by URL have the same parameters, so only the label tells them apart.
    void requestLinkedChatInfoByUrl(const QString& url, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestLinkedChatInfoByUrl"), {url, opaque});
    }
    void requestChatCommentsInfoByUrl(const QString& url, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestChatCommentsInfoByUrl"), {url, opaque});
    }
    void requestGroupAvatarV2(qint64 groupId, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestGroupAvatarV2"), {groupId, opaque});
    }
    void requestUpdateChatName(qint64 groupId, quint64 opaque, const QString& name) override
    {
        calls.record(QStringLiteral("requestUpdateChatName"), {groupId, opaque, name});
    }
    void requestUpdateGroupAvatarV2(qint64 groupId, quint64 opaque, const QByteArray& bigAvatar,
                                    const QByteArray& smallAvatar) override
    {
        // Unlike in requestNewGroupChatV4(), the avatars are recorded as full bytes, so a test can
        // compare their content.
        calls.record(QStringLiteral("requestUpdateGroupAvatarV2"), {groupId, opaque, bigAvatar, smallAvatar});
    }
    void requestAddNewGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash,
                                    const QByteArray& description) override
    {
        calls.record(QStringLiteral("requestAddNewGroupChatUser"), {groupId, opaque, loginHash, description});
    }
    void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                       const QList<QPair<QByteArray, QByteArray>>& membersToAdd) override
    {
        QVariantList members;
        for (const auto& member : membersToAdd)
            members << QVariant(QVariantList{member.first, member.second});
        // The label gets "Add" at the end because the overload below, which removes members, has
        // the same method name. A test must look for this label and not for the bare name.
        calls.record(QStringLiteral("requestUpdateGroupChatMembersAdd"), {groupId, opaque, QVariant(members)});
    }
    void requestDeleteGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("requestDeleteGroupChatUser"), {groupId, opaque, loginHash});
    }
    // The removing overload takes hashes alone, so its members are recorded as a flat list:
    // removing h1 and h2 gives {groupId, opaque, [h1, h2]}.
    void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                       const QList<QByteArray>& membersToRemove) override
    {
        QVariantList members;
        for (const QByteArray& member : membersToRemove)
            members << member;
        calls.record(QStringLiteral("requestUpdateGroupChatMembersRemove"), {groupId, opaque, QVariant(members)});
    }
    // One request for both directions: the last argument is true to make the member an admin and
    // false to undo it.
    void requestSetGroupChatAdmin(qint64 groupId, quint64 opaque, const QByteArray& loginHash, bool set) override
    {
        calls.record(QStringLiteral("requestSetGroupChatAdmin"), {groupId, opaque, loginHash, set});
    }
    void requestCloseGroupChat(qint64 groupId, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestCloseGroupChat"), {groupId, opaque});
    }
    void requestUnsubscribeGroupChat(qint64 groupId, quint64 opaque) override
    {
        calls.record(QStringLiteral("requestUnsubscribeGroupChat"), {groupId, opaque});
    }
    // This and the mute request carry no opaque, so a test finds them by label and group id.
    void requestAcceptGroupChatInvite(qint64 groupId) override
    {
        calls.record(QStringLiteral("requestAcceptGroupChatInvite"), {groupId});
    }
    void requestSetGroupChatMute(qint64 groupId, bool mute) override
    {
        calls.record(QStringLiteral("requestSetGroupChatMute"), {groupId, mute});
    }
    void requestUserGroupChats() override { calls.record(QStringLiteral("requestUserGroupChats")); }
    void setGroupActivityStatus(qint64 serverGroupId, const QList<QByteArray>& receiversLoginHashes,
                                quint16 status) override
    {
        QVariantList receivers;
        for (const QByteArray& hash : receiversLoginHashes)
            receivers << hash;
        // The receivers are wrapped to stay one argument, which keeps the status at index 2
        // however many there are.
        calls.record(QStringLiteral("setGroupActivityStatus"), {serverGroupId, QVariant(receivers), status});
    }
    void sendPendingGroupChatInfoRequests(const QList<qint64>& chatIds) override
    {
        // The ids are stored as one typed QList<qint64>, not as a QVariantList as in the member
        // requests; a test reads them with value<QList<qint64>>(). The same holds for the
        // scheduling method below.
        calls.record(QStringLiteral("sendPendingGroupChatInfoRequests"), {QVariant::fromValue(chatIds)});
    }
    void scheduleGroupChatInfoRequests(const QList<qint64>& chatIds) override
    {
        calls.record(QStringLiteral("scheduleGroupChatInfoRequests"), {QVariant::fromValue(chatIds)});
    }
    // Answers from the public field and is not recorded, so asking for the state does not disturb
    // a check of the calls.
    bool isLoggedIn() override { return loggedIn; }
    bool removeCachedRequest(qint64 rowId) override
    {
        calls.record(QStringLiteral("removeCachedRequest"), {rowId});
        // Reports success for any row id, as no cache is kept here; the caller goes on as if the
        // row had been removed.
        return true;
    }
    void cacheRequest(const ScreenshotTakenRequest& request) override
    {
        // The label alone is recorded. A test can count how often a request was cached, but not
        // check its content.
        Q_UNUSED(request)
        calls.record(QStringLiteral("cacheRequest"));
    }
    // Increments before returning, so the first number is 1001, the next 1002, and lastOpaque
    // holds the number handed out last. A test can use it to answer the newest request.
    quint64 nextOpaque() override { return ++lastOpaque; }
    void requestShortUrlToChat(quint64 opaque, qint64 chatId) override
    {
        calls.record(QStringLiteral("requestShortUrlToChat"), {opaque, chatId});
    }
    void requestJoinToChat(quint64 opaque, qint64 chatId, qint64 key, const QString& referrer,
                           bool temporary) override
    {
        calls.record(QStringLiteral("requestJoinToChat"), {opaque, chatId, key, referrer, temporary});
    }
    void requestModifiedChatsInfo(const QDateTime& time) override
    {
        calls.record(QStringLiteral("requestModifiedChatsInfo"), {time});
    }
    void requestWhichUrl(quint64 opaque, const QByteArray& url) override
    {
        calls.record(QStringLiteral("requestWhichUrl"), {opaque, url});
    }
    // Takes the server's chat id first and the local one second. Both are qint64, so a swap
    // compiles and shows up only in the recorded order.
    void requestDeleteChat(qint64 serverGroupId, qint64 localChatId) override
    {
        calls.record(QStringLiteral("requestDeleteChat"), {serverGroupId, localChatId});
    }
    void requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) override
    {
        calls.record(QStringLiteral("requestDeleteChatForAll"), {serverGroupId, localChatId});
    }

    CallRecorder calls;
    // True from the start, so a component can send requests without any login step; set it to
    // false to test the logged-out path.
    bool loggedIn = true;
    // The number before the first one that nextOpaque() returns. Starting well above zero makes
    // these numbers easy to tell from small ids in a test.
    quint64 lastOpaque = 1000;
};
