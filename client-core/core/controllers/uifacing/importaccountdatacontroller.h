#pragma once

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/controllers/onlinechangedetector.h"
#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "core/models/contactrecoveryprogress.h"

#include <atomic>
#include <functional>
#include <memory>

class ChatsModelInterface;
class ContactsModelInterface;
class LocalSettingsStorage;
class QThread;

namespace CoreApi {

class CoreStateGeneratedInterface;
class StateDispatcherInterface;

// Turns the recovery of the account's contacts (and then its group chats and
// messages) into the import screen's state and percentages. Does no network
// work itself; the end of an import is marked in the container's settings.
class ImportAccountDataController : public ImportAccountDataManagerGeneratedInterface
{
    Q_OBJECT

public:
    // Milliseconds on a steady clock; tests drive their own.
    using Clock = std::function<qint64()>;

    // Progress reports closer together than this are dropped, except the one
    // that reaches the total.
    static constexpr qint64 reportIntervalMs = 100;

    ImportAccountDataController(const std::shared_ptr<QThread>& thread,
                                std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                                std::shared_ptr<LocalSettingsStorage> settingsStorage,
                                std::shared_ptr<ContactsModelInterface> contactsModel,
                                std::shared_ptr<ApiV2::MessageSendReceiverApiInterface> messageApi,
                                std::shared_ptr<ChatsModelInterface> chatsModel, Clock clock = {});
    ~ImportAccountDataController() override;

    ImportAccountDataState currentState() override;
    qint64 totalContactsCount() override;
    qint64 totalMessagesCount() override;
    qint64 currentContactsCount() override;
    qint64 currentMessagesCount() override;
    void retry() override;
    void abort() override;
    void start() override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    void setState(ImportAccountDataState state);

private slots:
    void setCurrentMessagesCount(qlonglong count);
    void setCurrentContactsCount(qlonglong count);
    void onContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
    void onCoreStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state);
    void onMessageReceivedNotify(qulonglong msgId, CoreApi::ApiV2::DownloadedMessage msg, bool haveMore);
    void onCallbackErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode,
                                 qulonglong msgId, CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode,
                                 QByteArray senderHash);
    void onCallbackIncomingMessagesListLoaded(qlonglong msg_count);

private:
    // Runs call on the controller's thread; false when it could not start there.
    template <typename Call>
    bool onOwnThread(Call call);
    void connectRecordedOnce(QMetaObject::Connection connection);
    void connectContactsProgress();
    void startByOnlineState();
    void requestContactRecovery();
    void setFinishMarks();
    static qint64 percent(qint64 current, qint64 total);

    Clock clock_;
    qint64 lastReportTime_ = 0;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<ApiV2::MessageSendReceiverApiInterface> messageApi_;
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    std::shared_ptr<ChatsModelInterface> chatsModel_;
    std::atomic<qint16> state_{qint16(ImportAccountDataState::ConnectingToServer)};
    qint64 totalContacts_ = 0;
    qint64 totalMessages_ = 0;
    qint64 currentContacts_ = 0;
    qint64 currentMessages_ = 0;
    qint64 lastMessagesPercent_ = 0;
    OnlineChangeDetector online_;
    int errorCount_ = 0;
};

}  // namespace CoreApi
