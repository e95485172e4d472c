#include "support/fuzzestablishedcall.h"

#include "support/calltestwaiting.h"
#include "support/fuzzcallpki.h"

#include "core/network/serverendpoint.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr quint64 kCallId = 0x0000000100000042ull;
constexpr quint64 kOpaque = 77;
constexpr quint64 kCallerLoginKey = 0x1111000000000001ull;
constexpr quint64 kCalleeLoginKey = 0x1111000000000002ull;

LoopbackCallServer::Side sideOf(quint64 loginKey, char fill, const QByteArray& certificatePem)
{
    LoopbackCallServer::Side side;
    side.loginKey = loginKey;
    side.key = QByteArray(32, fill);
    side.clientIv = QByteArray(16, char(fill + 1));
    side.serverIv = QByteArray(16, char(fill + 2));
    side.certificatePem = certificatePem;
    return side;
}

CallDefinitionParams definitionsOf(const LoopbackCallServer::Side& side, quint16 port)
{
    CallDefinitionParams p;
    p.opaqueData = kOpaque;
    p.callId = qint64(kCallId);
    p.loginKey = qint64(side.loginKey);
    p.key = side.key;
    p.sendIv = side.clientIv;
    p.receiveIv = side.serverIv;
    p.host = "127.0.0.1";
    p.port = port;
    return p;
}

using CallTestWaiting::waitUntil;

std::unique_ptr<FuzzEstablishedCall> current;

}  // namespace

FuzzEstablishedCall& FuzzEstablishedCall::standing()
{
    if (current && current->established())
        return *current;
    current.reset();
    current.reset(new FuzzEstablishedCall);
    if (!current->established()) {
        // A target without its call would fuzz nothing.
        std::fprintf(stderr, "the loopback call did not come up\n");
        std::exit(1);
    }
    return *current;
}

FuzzEstablishedCall::FuzzEstablishedCall()
{
    const FuzzCallPki& pki = FuzzCallPki::instance();
    setPinnedCaCertificateForTesting(pki.caller.caCertificate);
    server.listen();
    const LoopbackCallServer::Side callerSide = sideOf(kCallerLoginKey, 'a', pki.caller.ownCertificate);
    const LoopbackCallServer::Side calleeSide = sideOf(kCalleeLoginKey, 'b', pki.callee.ownCertificate);
    server.addCall(kCallId, callerSide, calleeSide);
    caller_ = create(false);
    QMetaObject::invokeMethod(
        caller_.get(), [c = caller_.get(), p = definitionsOf(callerSide, server.port())] { c->onCallDefinitionsArrived(p); },
        Qt::QueuedConnection);
    callee_ = create(true);
    callee_->accept();
    QMetaObject::invokeMethod(
        callee_.get(), [c = callee_.get(), p = definitionsOf(calleeSide, server.port())] { c->onCallDefinitionsArrived(p); },
        Qt::QueuedConnection);
    waitUntil([this] { return established(); }, 20000);
}

std::shared_ptr<CallContext> FuzzEstablishedCall::create(bool incoming)
{
    const FuzzCallPki& pki = FuzzCallPki::instance();
    // The callee opens the key agreement, as the caller's counterpart.
    const EncryptionEstablisherParams& own = incoming ? pki.callee : pki.caller;
    auto* raw = new CallContext(CallEndPoint(own.peerLoginHash), {}, QThread::currentThread(), incoming,
                                clock.source());
    std::shared_ptr<CallContext> context(raw, [](CallContext* c) { c->deleteLater(); });
    raw->setObjectName(incoming ? "callee" : "caller");
    raw->setSelf(context);
    raw->setIntermediateCertificate(own.intermediateCertificate);
    raw->setPrivateKey(own.privateKey);
    raw->setOwnCertificate(own.ownCertificate);
    raw->setOpaqueData(kOpaque);
    raw->start();
    raw->begin();
    return context;
}

FuzzEstablishedCall::~FuzzEstablishedCall()
{
    for (std::shared_ptr<CallContext>* context : {&caller_, &callee_}) {
        if (*context && (*context)->isAlive())
            (*context)->die(CoreApi::CalledPartyReturnCode::NoError);
    }
    clock.advance(CallContextBase::kStopAfterDeathMs);
    // Posted work of the contexts holds them until it has run.
    for (std::shared_ptr<CallContext>* context : {&caller_, &callee_}) {
        if (*context)
            waitUntil([context] { return context->use_count() == 1; }, 5000);
        context->reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool FuzzEstablishedCall::established() const
{
    return caller_ && callee_ && caller_->isAlive() && callee_->isAlive()
           && caller_->callState() == CoreApi::CallState::Established
           && callee_->callState() == CoreApi::CallState::Established;
}

void FuzzEstablishedCall::runEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FuzzEstablishedCall::runUntilRelayed(int count, int rounds)
{
    const int target = server.relayedDatagrams() + count;
    for (int i = 0; i < rounds && server.relayedDatagrams() < target; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (i > 8)
            QThread::usleep(100);
    }
    runEvents();
}
