/*
 * Makes the contexts of group calls, started here or announced by the server, and passes member
 * and end notices on as signals of its own. Both ways in use createContext, then set the call's
 * number, start the context on its thread and announce it. Questions about active members go by a
 * separate path: a table keyed by opaque number links each answer to the group it was asked for.
 */
#include "core/api/calls/group_call_api.h"

#include "core/api/calls/group_call_context.h"
#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/network/calls/calllogging.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/serverendpoint.h"

#include <QCryptographicHash>

GroupCallApi::GroupCallApi(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
                           std::shared_ptr<FrontendConnectionInterface> frontend,
                           std::shared_ptr<CoreApi::AccountModelInternalInterface> account,
                           std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                           GroupCallPlayerFactory playerFactory)
    : GroupCallApiInterface(std::move(ownThread), std::move(callThread), std::move(frontend),
                            std::move(stateDispatcher))
    , account_(std::move(account))
    , playerFactory_(std::move(playerFactory))
{
}

GroupCallApi::~GroupCallApi() = default;

bool GroupCallApi::doInitialize()
{
    if (!frontend_)
        return false;
    FrontendConnectionInterface* f = frontend_.get();
    connections_ << connect(f, &FrontendConnectionInterface::callbackGroupCallNotify, this,
                            [this](qint64 callId, qint64 groupId, const QByteArray& loginHash,
                                   const QDateTime& startDate) {
                                onGroupCallNotify(qulonglong(callId), groupId, loginHash, startDate);
                            });
    // The end notice is passed on by group alone; its call id is dropped here.
    connections_ << connect(f, &FrontendConnectionInterface::callbackGroupCallEndNotify, this,
                            [this](qint64, qint64 groupId) { emit callbackGroupCallEnded(groupId); });
    connections_ << connect(f, &FrontendConnectionInterface::callbackGroupCallMemberConnected, this,
                            [this](qint64 callId, qint64 groupId, const QByteArray& loginHash) {
                                emit callbackGroupCallMemberConnected(qulonglong(callId), groupId, loginHash);
                            });
    connections_ << connect(f, &FrontendConnectionInterface::callbackGroupCallMemberDisconnected, this,
                            [this](qint64 callId, qint64 groupId, const QByteArray& loginHash) {
                                emit callbackGroupCallMemberDisconnected(qulonglong(callId), groupId, loginHash);
                            });
    // The answer is recognised by its opaque number; the id that comes with it is not used.
    connections_ << connect(f, &FrontendConnectionInterface::callbackGroupCallActiveMembers, this,
                            [this](quint64 opaque, qint64, const QByteArrayList& loginHashes) {
                                onActiveMembers(opaque, loginHashes);
                            });
    return CallApiBase::doInitialize();
}

void GroupCallApi::doDeinitialize()
{
    // An answer that still arrives after this finds no entry and is ignored by onActiveMembers.
    pendingActiveMembers_.clear();
    CoreComponent::doDeinitialize();
}

QString GroupCallApi::getVoiceCallInternalInfo() { return QString::fromUtf8("\xF0\x9F\x8C\x9A"); }

QByteArray GroupCallApi::loginResultCertificate() const
{
    QByteArray certificate;
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    postFuncAndWait(frontend.get(), [&certificate, frontend] { certificate = frontend->optionalLoginData(); });
    return certificate;
}

// One body serves the contexts of announced and of started calls, which differ only in type.
// Unlike the one-to-one API it does not start the context: the callers must first set the server
// call id or the opaque number.
template <class Context>
std::shared_ptr<Context> GroupCallApi::createContext(const CallEndPoint& endPoint, bool incoming)
{
    const std::shared_ptr<CallApiInterface> self = weak_from_this().lock();
    if (!self) {
        qCCritical(lcCallsAp).noquote() << objectName() << "a call API must be owned by a shared pointer";
        return {};
    }
    auto* context = new Context(endPoint, self, callThread_.get(), incoming, playerFactory_);
    // Destruction is left to the event loop of the context's thread, whichever thread drops the
    // last reference.
    const std::shared_ptr<Context> call(context, [](Context* c) { c->deleteLater(); });
    context->setSelf(call);
    if (account_) {
        // Read anew for every call; never logged.
        context->setEncryptionPrivateKey(account_->getEncryptionPrivateKey());
        context->setOwnLoginHash(ownLoginHash());
    }
    context->setTrust(pinnedCaCertificate(), loginResultCertificate());
    if (memberCheck_) {
        // The check is copied and bound to this group, so a later setMemberCheck reaches only
        // contexts made after it. With no check set, the context gets none.
        const MemberCheck check = memberCheck_;
        const ChatId groupId = endPoint.groupId();
        context->setMemberCheck([check, groupId](const QByteArray& loginHash) { return check(groupId, loginHash); });
    }
    return call;
}

void GroupCallApi::onGroupCallNotify(qulonglong callId, qlonglong groupId, QByteArray, QDateTime startDate)
{
    qCDebug(lcCallsAp).noquote() << objectName() << "onGroupCallNotify" << groupId << startDate;
    const CallEndPoint endPoint(groupId);
    const std::shared_ptr<GroupCallContext> context = createContext<GroupCallContext>(endPoint, true);
    if (!context)
        return;
    // Id and frontend connection come before start, and the announcement follows once start has
    // returned, so listeners get a running context with its id set.
    context->setServerCallId(CallId(callId));
    context->connectToFrontend(frontend_);
    GroupCallContext* raw = context.get();
    postFuncAndWait(raw, [raw] { raw->start(); });
    emit callbackNewCallContextCreated(context);
    emit callbackIncomingCall(endPoint, CallId(callId), startDate);
}

void GroupCallApi::startNewVoiceCall(CallEndPoint callEndPoint)
{
    if (!callEndPoint.isGroupCall()) {
        qCWarning(lcCallsAp).noquote() << objectName() << "startNewVoiceCall: not a group end point" << callEndPoint;
        return;
    }
    const std::shared_ptr<GroupCallInitiatorContext> context =
        createContext<GroupCallInitiatorContext>(callEndPoint, false);
    if (!context)
        return;
    const quint64 opaque = frontend_->nextOpaque();
    context->setOpaqueData(opaque);
    GroupCallInitiatorContext* raw = context.get();
    postFuncAndWait(raw, [raw] { raw->start(); });
    emit callbackNewCallContextCreated(context);
    // The raw pointer is also the receiver, so Qt drops the connection when the context is
    // destroyed and the lambda cannot outlive it.
    connect(frontend_.get(), &FrontendConnectionInterface::callbackGroupCallMemberConnected, raw,
            [raw](qint64 callId, qint64 groupId, const QByteArray& loginHash) {
                raw->onGroupCallMemberConnected(qulonglong(callId), groupId, loginHash);
            });
    context->connectToFrontend(frontend_);
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    const qint64 groupId = callEndPoint.groupId();
    // Posted last: the opaque number and the connections above must be there before the server can
    // answer.
    postFunc(frontend.get(), [frontend, opaque, groupId] { frontend->sendStartGroupCall(opaque, groupId); });
}

void GroupCallApi::requestActiveMembers(CallId groupCallId, ChatId groupId)
{
    const quint64 opaque = frontend_->nextOpaque();
    // Stored before the request is posted, so the answer cannot overtake its entry. Asking for
    // group 5 with opaque number 12 stores 12 to 5; the answer with 12 removes the entry and
    // reports group 5.
    pendingActiveMembers_.insert(opaque, groupId);
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_;
    const qint64 callId = qint64(groupCallId);
    postFunc(frontend.get(), [frontend, opaque, callId] { frontend->sendGetGroupCallActiveMembers(opaque, callId); });
}

void GroupCallApi::onActiveMembers(quint64 opaqueData, const QByteArrayList& loginHashes)
{
    const auto it = pendingActiveMembers_.find(opaqueData);
    // Answers never asked for, already handled or outlived by a deinitialisation end here.
    if (it == pendingActiveMembers_.end())
        return;
    const qint64 groupId = it.value();
    // The group id was copied out above because erasing invalidates the iterator. Erasing before
    // the emit means that a second answer with the same number is not reported again.
    pendingActiveMembers_.erase(it);
    // The server counts this account among the members; the others are
    // what a member's call shows.
    QByteArrayList others = loginHashes;
    // Compares raw hashes, so ownLoginHash must build its value in the same form as the entries of
    // the list.
    others.removeAll(ownLoginHash());
    emit callbackGroupCallActiveMembers(groupId, others);
}

QByteArray GroupCallApi::ownLoginHash() const
{
    if (!account_)
        return {};
    // Lower case first, so that "Anna" and "anna" give the same hash. The result is the raw
    // 32-byte digest, not hex text; without an account it is empty.
    const QString login = account_->getCurrentCredentialOrigin().toLower();
    return QCryptographicHash::hash(login.toUtf8(), QCryptographicHash::Sha256);
}
