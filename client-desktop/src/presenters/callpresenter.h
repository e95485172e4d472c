#pragma once

#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/controllers/uifacing/onlinestatus.h"
#include "int64.h"
#include "services/ichatservice.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class Chat;
class GroupCallContactModel;

// The call window's presenter: starts, accepts, rejects and hangs up voice
// calls, toggles the microphone, and turns the core's call state changes
// into one signal per phase. While a chat is set a call is in progress; the
// call window clears it when it closes. GUI thread.
class CallPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId)
    Q_PROPERTY(int chatType READ chatType CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QAbstractItemModel* contactModel READ contactModel CONSTANT)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)

public:
    using OnlineStatusSource = std::function<CoreApi::OnlineStatus()>;

    explicit CallPresenter(QObject* parent = nullptr);
    ~CallPresenter() override;

    // Where the core's online status is read; offline while none is set.
    static void setOnlineStatusSource(OnlineStatusSource source);

    static QString stateText(int callState);
    static QString callErrorText(int code);

    Int64 chatId() const;
    int chatType() const;
    bool muted() const { return muted_; }
    QString state() const { return stateText(callState_); }
    QString chatName() const;
    QAbstractItemModel* contactModel() const;
    QUrl chatAvatarUrl() const;

    // The guard on opening a contact's chat, for tests to drive.
    QTimer* openChatTimer() { return &timer_; }

signals:
    void incomingCall(Int64 chatId, QString error);
    void outgoingCall(Int64 chatId, QString error);
    void callEnded(Int64 chatId, QString error);
    void establishingCall(Int64 chatId, QString error);
    void callEstablished(Int64 chatId, QString error);
    void reconnectingCall(Int64 chatId, QString error);
    void continueCall(Int64 chatId, QString error);
    void showWarning(QString warning);
    void offlineCall(Int64 chatId, QString error);
    void mutedChanged();
    void stateChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onGroupCallStarted(qlonglong chatId);
    void onGroupCallEnded(qlonglong chatId);
    void onGroupCallMemberConnected(qlonglong chatId, qlonglong contactId);
    void onGroupCallMemberDisconnected(qlonglong chatId, qlonglong contactId);
    void onGroupCallMembers(qlonglong chatId, QList<qint64> contactIds);
    void onCallStateChanged(qlonglong chatId, CoreApi::CallState prevState, CoreApi::CallState newState,
                            CoreApi::CalledPartyReturnCode code);
    void onOpenChatWithContact(OpenChatResult result, qlonglong chatId);
    void onCallByContactIdTimeout();

public slots:
    void startCall(Int64 chatId);
    void startCallByContactId(Int64 contactId);
    void acceptCall(Int64 chatId);
    void rejectCall(Int64 chatId);
    void hangupCall(Int64 chatId);
    void toggleMute(Int64 chatId);
    void clearCall();

private:
    void makeConnections();
    bool callInit(qint64 chatId);
    bool isOnline() const;
    bool isCurrentChat(qint64 chatId) const;
    qint64 currentChatId() const;
    // False, after the mismatch warning, unless the id names the current call.
    bool checkCurrentChat(const char* operation, qint64 chatId) const;

    bool muted_ = false;
    int callState_ = 0;
    QSharedPointer<Chat> chat_;
    GroupCallContactModel* contactModel_ = nullptr;
    QTimer timer_;
    int timeout_ = 3000;
};
