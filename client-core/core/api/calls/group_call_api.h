#pragma once

#include "core/api/calls/callapibase.h"
#include "core/api/calls/groupcallplayer.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QHash>

#include <functional>

namespace CoreApi {
class AccountModelInternalInterface;
}

class GroupCallApiInterface : public CallApiBase
{
    Q_OBJECT

public:
    using CallApiBase::CallApiBase;

signals:
    void callbackWeAreGroupCallInitiator(qlonglong groupId, QDateTime date);
    void callbackGroupCallActiveMembers(qlonglong groupId, QByteArrayList loginHashes);
    void callbackGroupCallEnded(qlonglong groupId);
    void callbackGroupCallMemberConnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
    void callbackGroupCallMemberDisconnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);

public slots:
    virtual void requestActiveMembers(CallId groupCallId, ChatId groupId) = 0;
};

// The call API of group calls: makes the context of a call this member
// starts or that the server announces, passes the member and end notices
// on, and asks who is in a call. What happens inside a call is the
// context's.
class GroupCallApi : public GroupCallApiInterface
{
    Q_OBJECT

public:
    // Whether a login hash is a member of the group, when that is known.
    using MemberCheck = std::function<bool(ChatId groupId, const QByteArray& loginHash)>;

    GroupCallApi(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
                 std::shared_ptr<FrontendConnectionInterface> frontend,
                 std::shared_ptr<CoreApi::AccountModelInternalInterface> account,
                 std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                 GroupCallPlayerFactory playerFactory = {});
    ~GroupCallApi() override;

    void setMemberCheck(MemberCheck check) { memberCheck_ = std::move(check); }

    void startNewVoiceCall(CallEndPoint callEndPoint) override;
    // A group context accepts through its own accept.
    void accept(CallContextPtr) override {}
    QString getVoiceCallInternalInfo() override;
    void requestActiveMembers(CallId groupCallId, ChatId groupId) override;

    int pendingActiveMembersCount() const { return pendingActiveMembers_.size(); }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onGroupCallNotify(qulonglong callId, qlonglong groupId, QByteArray loginHash, QDateTime startDate);

private:
    void onActiveMembers(quint64 opaqueData, const QByteArrayList& loginHashes);
    QByteArray ownLoginHash() const;
    template <class Context>
    std::shared_ptr<Context> createContext(const CallEndPoint& endPoint, bool incoming);
    QByteArray loginResultCertificate() const;

    const std::shared_ptr<CoreApi::AccountModelInternalInterface> account_;
    const GroupCallPlayerFactory playerFactory_;
    MemberCheck memberCheck_;
    QHash<quint64, qint64> pendingActiveMembers_;
};
