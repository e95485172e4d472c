/*
 * Turns each connected signal of one source into an entry in calls, and parks the functions and
 * larger parameters beside it. The constructor makes all the connections; from then on a signal
 * first stores what it carries besides the compared values, then records its name and those
 * values. A test reads calls, then passes the same name to complete() to run the parked function,
 * or calls addMessageCallback itself. Until then no continuation runs through this class.
 */
#pragma once

// Records the service-message signals of a ChatsServiceMessagesInterface by
// name, with the arguments that tests compare, and keeps the continuations
// they carry so that a test decides when (and whether) the receiver applies
// them. Header-only: only tests that link the models use it.

#include "core/models/chatsservicemessagesinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QObject>

#include <functional>

class ServiceMessageSignalRecorder
{
public:
    // Listens from here on: signals sent earlier are missed, and the source is not owned. The
    // connections are automatic, so a signal sent from the thread the recorder was made in is
    // recorded before the emit returns; one from another thread is queued until the recorder's
    // thread runs its event loop.
    explicit ServiceMessageSignalRecorder(ChatsServiceMessagesInterface* source)
    {
        using S = ChatsServiceMessagesInterface;
        // No continuation comes with this signal, so complete() with its name returns false.
        QObject::connect(source, &S::callbackCreated, &context_, [this](qlonglong id, QByteArray creator) {
            calls.record(QStringLiteral("callbackCreated"), {id, creator});
        });
        QObject::connect(source, &S::callbackCreatedV2, &context_,
                         [this](qlonglong id, QByteArray creator, ChatInfoParams params, std::function<void()> done) {
                             // The parameters stay out of the recorded arguments, so compare them
                             // through lastParams. callbackYouAdded writes the same field, and the
                             // later signal wins.
                             lastParams = params;
                             // Stored under the very name that is recorded, which is the key
                             // complete() looks up. A repeat of the signal replaces the function,
                             // and an earlier one not yet run is dropped.
                             onSuccess[QStringLiteral("callbackCreatedV2")] = done;
                             calls.record(QStringLiteral("callbackCreatedV2"), {id, creator});
                         });
        QObject::connect(source, &S::callbackUserAdded, &context_,
                         [this](qlonglong id, QByteArray initiator, QByteArray added, QString description,
                                QDateTime date, std::function<void()> done, bool forceContact) {
                             onSuccess[QStringLiteral("callbackUserAdded")] = done;
                             // The recorded list leaves out the function, so positions shift:
                             // forceContact is the seventh argument of the signal but the sixth
                             // value in the record, at index 5.
                             calls.record(QStringLiteral("callbackUserAdded"),
                                          {id, initiator, added, description, date, forceContact});
                         });
        QObject::connect(source, &S::callbackScreenshotTaken, &context_,
                         [this](qlonglong id, QByteArray taker, QByteArray mate, QDateTime date) {
                             calls.record(QStringLiteral("callbackScreenshotTaken"), {id, taker, mate, date});
                         });
        QObject::connect(source, &S::callbackUserRemoved, &context_,
                         [this](qlonglong id, QByteArray initiator, QByteArray removed, QDateTime date) {
                             calls.record(QStringLiteral("callbackUserRemoved"), {id, initiator, removed, date});
                         });
        QObject::connect(source, &S::callbackLeaved, &context_, [this](qlonglong id, QByteArray leaved, QDateTime date) {
            calls.record(QStringLiteral("callbackLeaved"), {id, leaved, date});
        });
        QObject::connect(source, &S::callbackNameChanged, &context_,
                         [this](qlonglong id, QByteArray initiator, QString name, QDateTime date) {
                             calls.record(QStringLiteral("callbackNameChanged"), {id, initiator, name, date});
                         });
        QObject::connect(source, &S::callbackAvatarChanged, &context_,
                         [this](qlonglong id, QByteArray initiator, QByteArray avatar, QDateTime date) {
                             calls.record(QStringLiteral("callbackAvatarChanged"), {id, initiator, avatar, date});
                         });
        QObject::connect(source, &S::callbackSetRights, &context_,
                         [this](qlonglong id, QByteArray initiator, QByteArray member, CoreApi::ChatMemberRole role,
                                QDateTime date, std::function<void()> done,
                                QList<QPair<QByteArray, quint8>> notAdmins) {
                             onSuccess[QStringLiteral("callbackSetRights")] = done;
                             // Replaced at each callbackSetRights, even by an empty list, so it
                             // describes the last such signal only.
                             lastMembersNotAdmin = notAdmins;
                             // The role is recorded as an int, so a test has to compare it with
                             // the enumerator cast the same way.
                             calls.record(QStringLiteral("callbackSetRights"),
                                          {id, initiator, member, static_cast<int>(role), date});
                         });
        QObject::connect(source, &S::callbackYouAdded, &context_,
                         [this](qlonglong id, QByteArray added, ChatInfoParams params, std::function<void()> done) {
                             lastParams = params;
                             onSuccess[QStringLiteral("callbackYouAdded")] = done;
                             calls.record(QStringLiteral("callbackYouAdded"), {id, added});
                         });
        QObject::connect(source, &S::callbackExcluded, &context_,
                         [this](qlonglong id, QByteArray initiator, QDateTime date) {
                             calls.record(QStringLiteral("callbackExcluded"), {id, initiator, date});
                         });
        QObject::connect(source, &S::callbackUserJoined, &context_,
                         [this](qlonglong id, QByteArray initiator, QDateTime date) {
                             calls.record(QStringLiteral("callbackUserJoined"), {id, initiator, date});
                         });
        QObject::connect(source, &S::callbackClosed, &context_,
                         [this](qlonglong id, QByteArray initiator, QDateTime date) {
                             calls.record(QStringLiteral("callbackClosed"), {id, initiator, date});
                         });
        QObject::connect(source, &S::callbackVoiceCallService, &context_,
                         [this](qlonglong chatId, QString data, QDateTime date, CoreApi::MessageType type,
                                std::function<void(std::function<void(qint64)>)> add) {
                             // This continuation takes a function itself, so it does not fit
                             // onSuccess and complete() cannot reach it. A test calls
                             // addMessageCallback with its own function of a qint64; before the
                             // first such signal it is empty and calling it throws.
                             addMessageCallback = add;
                             calls.record(QStringLiteral("callbackVoiceCallService"),
                                          {chatId, data, date, static_cast<int>(type)});
                         });
        QObject::connect(source, &S::callbackGroupChatMuteChanged, &context_, [this](qlonglong chatId, bool muted) {
            calls.record(QStringLiteral("callbackGroupChatMuteChanged"), {chatId, muted});
        });
        QObject::connect(source, &S::callbackMessageFromUnknownGroupChat, &context_, [this](qlonglong id) {
            calls.record(QStringLiteral("callbackMessageFromUnknownGroupChat"), {id});
        });
        QObject::connect(source, &S::callbackMessageEditedRawData, &context_, [this](qlonglong id, QByteArray data) {
            calls.record(QStringLiteral("callbackMessageEditedRawData"), {id, data});
        });
        // This signal and the next carry the same single id, so only the recorded name tells the
        // two kinds of deletion apart.
        QObject::connect(source, &S::callbackGroupChatDeletedByServiceMessage, &context_, [this](qlonglong id) {
            calls.record(QStringLiteral("callbackGroupChatDeletedByServiceMessage"), {id});
        });
        QObject::connect(source, &S::callbackGroupChatDeletedByAdminServiceMessage, &context_, [this](qlonglong id) {
            calls.record(QStringLiteral("callbackGroupChatDeletedByAdminServiceMessage"), {id});
        });
        // Identified by a hash: the first recorded value is a QByteArray, not a qlonglong as in
        // the signals above.
        QObject::connect(source, &S::callbackSingleChatMessagesDeletedByServiceMessage, &context_,
                         [this](QByteArray hash) {
                             calls.record(QStringLiteral("callbackSingleChatMessagesDeletedByServiceMessage"), {hash});
                         });
        QObject::connect(source, &S::callbackUserJoinedMessengerServiceMessageRecieved, &context_,
                         [this](QByteArray hash, std::function<void()> done) {
                             onSuccess[QStringLiteral("callbackUserJoinedMessengerServiceMessageRecieved")] = done;
                             calls.record(QStringLiteral("callbackUserJoinedMessengerServiceMessageRecieved"), {hash});
                         });
        QObject::connect(source, &S::callbackNewDeviceAuthorized, &context_,
                         [this](QByteArray hash, std::function<void()> done) {
                             onSuccess[QStringLiteral("callbackNewDeviceAuthorized")] = done;
                             calls.record(QStringLiteral("callbackNewDeviceAuthorized"), {hash});
                         });
    }

    // Runs the continuation the named signal carried last; false when it had none.
    bool complete(const QString& signal)
    {
        // value() gives an empty function for an unknown name and, unlike operator[], adds no
        // entry. It also returns a copy, which keeps the function alive if running it sends the
        // same signal again and replaces the stored one.
        const std::function<void()> done = onSuccess.value(signal);
        if (!done)
            return false;
        // The entry stays in the hash, so a second complete() with the same name runs the same
        // function again.
        done();
        return true;
    }

    CallRecorder calls;
    QHash<QString, std::function<void()>> onSuccess;
    std::function<void(std::function<void(qint64)>)> addMessageCallback;
    ChatInfoParams lastParams;
    QList<QPair<QByteArray, quint8>> lastMembersNotAdmin;

private:
    // Receiver of all the connections. Declared last and so destroyed first, which cuts them
    // before the members the lambdas write to are gone.
    QObject context_;
};
