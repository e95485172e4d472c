#pragma once

#include "core/api/calls/groupcallplayer.h"
#include "core/network/calls/callcontextbase.h"
#include "core/network/groupcallserverkeysparams.h"

#include <QByteArray>
#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>

class FrontendConnectionInterface;
class GroupCallAudioProcessor;
class GroupCallConnection;
typedef struct x509_st X509;

// One group call as this member sees it, on the call thread: the server's
// keys and address, the group key (drawn by the member who started the call
// and handed to the others RSA-encrypted, one certificate at a time), the
// transport and the audio objects, the core's online state and the end
// notice. Every context sees every group notice and keeps its own.
class GroupCallContext : public CallContextBase
{
    Q_OBJECT

public:
    static constexpr int kRingTimeoutMs = 30000;
    static constexpr int kBitrate = 20000;
    static constexpr int kServerKeysSize = 64;
    static constexpr quint64 kResultConnectionDown = 0x4000001000000004ull;
    static constexpr quint64 kResultTimedOut = 0x4000001000000007ull;
    static constexpr quint64 kResultWrongState = 0x4000001000000011ull;
    // Starts of the members' packet numbers lie below this: the number goes
    // out as a signed 32-bit count, which stays positive for 2^24 frames
    // (93 hours) from any start.
    static constexpr quint32 kFirstPacketNumberLimit = 0x7F000000u;
    // A random start from the system's generator, below the limit.
    static quint32 drawFirstPacketNumber();

    // Whether a login hash belongs to the group, when that is known.
    using MemberCheck = std::function<bool(const QByteArray& loginHash)>;

    GroupCallContext(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api, QThread* thread,
                     bool incoming, GroupCallPlayerFactory playerFactory = {},
                     CallTimeSource time = CallTimeSource::system());
    ~GroupCallContext() override;

    // Set by the API before start; never logged.
    void setEncryptionPrivateKey(const QByteArray& pem) { encryptionPrivateKey_ = pem; }
    void setOwnLoginHash(const QByteArray& hash) { ownLoginHash_ = hash; }
    // What a member's certificate must chain to: the CA (PEM) through the
    // intermediate (DER).
    void setTrust(const QByteArray& caPem, const QByteArray& intermediateDer);
    void setMemberCheck(MemberCheck check) { memberCheck_ = std::move(check); }
    QByteArray ownLoginHash() const { return ownLoginHash_; }

    virtual void connectToFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend);

    void start() override;
    void stop() override;
    void accept() override;
    void sendRecord(quint16 type, const QByteArray& payload) override;
    bool hasCallDefinitions() const override { return serverKeys_.resultCode == 0 && hasServerKeys_; }
    std::shared_ptr<AudioInputProcessorOpusDirect> audioInputProcessor() const override { return inputProcessor_; }
    std::shared_ptr<AudioPlayerInterface> audioPlayer() const override;

    bool isInitiator() const { return isInitiator_; }
    bool hasGroupKey() const { return hasGroupKey_.load(); }
    std::shared_ptr<GroupCallConnection> connection() const { return connection_; }
    std::shared_ptr<GroupCallAudioProcessor> groupAudioProcessor() const { return audioProcessor_; }
    std::shared_ptr<GroupCallPlayer> groupPlayer() const { return player_; }
    bool isRinging() const { return ringTimer_ && ringTimer_->isActive(); }

signals:
    void sigRequestServerKeys(qulonglong callId);
    void sigRequestCallEncriptionKeys(qulonglong callId);
    void callbackGetGroupCallEncryptionKeyResult(qulonglong groupCallId, QByteArray loginHash, qulonglong deviceHash,
                                                 QByteArray encryptionKey);

public slots:
    void onGroupCallEndNotify(qulonglong callId, qlonglong groupId);
    void onGroupCallServerKeys(GroupCallServerKeysParams params);
    void onGetGroupCallEncryptionKey(qulonglong groupCallId, QByteArray loginHash, qulonglong deviceHash,
                                     QByteArray certPem);
    void onRequestGroupCallEncryptionKeyResult(qulonglong groupCallId, QByteArray encryptionKey,
                                               qlonglong resultCode);
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) override;

protected:
    bool isServerCall(qulonglong callId) const;
    void setGroupKey(const QByteArray& key);
    void startGroupConnection();
    void setInitiator(bool initiator) { isInitiator_ = initiator; }

private:
    void onRingStateChanged(CoreApi::CallState state);
    void isOk(bool ok);
    void pauseAudio();
    bool memberMayHaveTheKey(const QByteArray& loginHash, X509* certificate) const;

    const GroupCallPlayerFactory playerFactory_;
    bool wasOnline_ = true;
    bool isInitiator_ = false;
    // Set on the context's thread, read from others.
    std::atomic<bool> hasGroupKey_{false};
    QByteArray groupKey_;
    bool hasServerKeys_ = false;
    GroupCallServerKeysParams serverKeys_;
    QByteArray encryptionPrivateKey_;
    QByteArray ownLoginHash_;
    QByteArray caPem_;
    QByteArray intermediateDer_;
    MemberCheck memberCheck_;
    std::shared_ptr<GroupCallConnection> connection_;
    std::shared_ptr<AudioInputProcessorOpusDirect> inputProcessor_;
    std::shared_ptr<GroupCallPlayer> player_;
    std::shared_ptr<GroupCallAudioProcessor> audioProcessor_;
    std::unique_ptr<CallTimer> ringTimer_;
};

// A group call this member started: the start result draws the group key
// (or, for a call already running, joins as any member), the initiator
// notice asks for the server keys, and the first other member makes it
// established.
class GroupCallInitiatorContext : public GroupCallContext
{
    Q_OBJECT

public:
    static constexpr quint64 kResultCallRunning = 0x4000000800000005ull;

    using GroupCallContext::GroupCallContext;

    void connectToFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend) override;

public slots:
    void onStartGroupCallResult(qulonglong opaqueData, qlonglong resultCode, qlonglong serverGroupId);
    void onGroupCallInitiatorNotify(qulonglong callId, qlonglong groupId, QDateTime startDate);
    void onGroupCallMemberConnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);
};
