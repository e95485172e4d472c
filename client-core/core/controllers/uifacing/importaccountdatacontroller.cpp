/*
 * Feeds the import screen with a state and percentages derived from signals of the contacts model,
 * the message interface and the core state. start() and retry() subscribe and, when online, ask
 * for the contact list; progress reports then move the state and pass through
 * setCurrentContactsCount, while received messages, errors and loaded lists arrive in the message
 * slots. The counters have no lock, so the public calls that touch them go through onOwnThread.
 * The state is atomic and is read without that hop. Abort and the message slots that finish an
 * import pair the finished state with setFinishMarks.
 */
#include "core/controllers/uifacing/importaccountdatacontroller.h"

#include "core/components/blockingcall.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/monotonicmilliseconds.h"

#include <QLoggingCategory>
#include <QMetaEnum>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcImportAccountData, "c.accnt.cn")

constexpr int kImportAccountDataBlockingCallMs = 30000;
// Compared with errorCount_ before it is raised: errors one to three show ImportError and bring
// the count to 3, and the fourth ends the import.
constexpr int kImportAccountDataTolerableErrors = 3;
const char kImportAccountDataSection[] = "ImportAccountData";
const char kImportAccountDataFinishedKey[] = "ImportAccountDataFinished";

}  // namespace

namespace CoreApi {

using MessageApi = ApiV2::MessageSendReceiverApiInterface;

// An empty clock falls back to the monotonic one, and a null thread leaves the object on the
// thread that constructs it. Signals are connected later, in start() and retry().
ImportAccountDataController::ImportAccountDataController(
    const std::shared_ptr<QThread>& thread, std::shared_ptr<StateDispatcherInterface> stateDispatcher,
    std::shared_ptr<LocalSettingsStorage> settingsStorage, std::shared_ptr<ContactsModelInterface> contactsModel,
    std::shared_ptr<ApiV2::MessageSendReceiverApiInterface> messageApi, std::shared_ptr<ChatsModelInterface> chatsModel,
    Clock clock)
    : ImportAccountDataManagerGeneratedInterface(true)
    , clock_(clock ? std::move(clock) : Clock(MonotonicMilliseconds()))
    , stateDispatcher_(std::move(stateDispatcher))
    , contactsModel_(std::move(contactsModel))
    , messageApi_(std::move(messageApi))
    , settingsStorage_(std::move(settingsStorage))
    , chatsModel_(std::move(chatsModel))
{
    // The report interval counts from construction, so lastReportTime_ holds a real clock value
    // before the first report is compared with it.
    lastReportTime_ = clock_();
    if (thread)
        moveToThread(thread.get());
    // Queued delivery and string-based connects find a type by its spelled name, so the state is
    // registered both with the leading colons used in the signal's declaration and without them.
    qRegisterMetaType<ImportAccountDataState>("::CoreApi::ImportAccountDataState");
    qRegisterMetaType<ImportAccountDataState>("CoreApi::ImportAccountDataState");
    qRegisterMetaType<ContactRecoveryProgress>("ContactRecoveryProgress");
    qRegisterMetaType<ApiV2::DownloadedMessage>("CoreApi::ApiV2::DownloadedMessage");
    qRegisterMetaType<MessageApi::OperationType>("CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType");
    qRegisterMetaType<MessageApi::Result>("CoreApi::ApiV2::MessageSendReceiverApiInterface::Result");
}

ImportAccountDataController::~ImportAccountDataController() = default;

// The state begins as ConnectingToServer, so the first initialisation emits callbackStateChanged.
// This happens before the base class initialises, and no finish mark is written.
bool ImportAccountDataController::doInitialize()
{
    // Nothing is imported until an import is made available again.
    setState(ImportAccountDataState::ImportFinished);
    return ImportAccountDataManagerGeneratedInterface::doInitialize();
}

void ImportAccountDataController::doDeinitialize()
{
    // Forgets the last known connectivity, so that the next initialisation does not compare
    // against a stale value.
    online_.reset();
    ImportAccountDataManagerGeneratedInterface::doDeinitialize();
}

// Calls directly when already on the controller's thread, because a blocking queued call to one's
// own thread would wait for itself. From another thread the caller blocks until the call is done
// or the wait gives up, so call may capture the caller's locals by reference only under that
// blocking.
template <typename Call>
bool ImportAccountDataController::onOwnThread(Call call)
{
    if (QThread::currentThread() == thread()) {
        call();
        return true;
    }
    return invokeBlockedQueuedConnectionWithoutDeadlock(this, call, kImportAccountDataBlockingCallMs);
}

// Reads the atomic directly, so it neither blocks nor needs the controller's thread.
ImportAccountDataState ImportAccountDataController::currentState()
{
    return static_cast<ImportAccountDataState>(state_.load());
}

// Progress is published in percent, so the totals are the fixed 100 and not the real numbers held
// in totalContacts_ and totalMessages_.
qint64 ImportAccountDataController::totalContactsCount() { return 100; }

qint64 ImportAccountDataController::totalMessagesCount() { return 100; }

// Integer division rounds down: 199 of 200 gives 99, so 100 is not shown early. A total of 0
// counts as complete, which also avoids dividing by zero.
qint64 ImportAccountDataController::percent(qint64 current, qint64 total)
{
    return total == 0 ? 100 : current * 100 / total;
}

// Returns a percentage despite the name. It uses the latest stored count, which can be ahead of
// the last emitted signal because setCurrentContactsCount stores before it filters.
qint64 ImportAccountDataController::currentContactsCount()
{
    // 0 when the controller's thread could not be reached.
    qint64 value = 0;
    onOwnThread([this, &value] { value = percent(currentContacts_, totalContacts_); });
    return value;
}

qint64 ImportAccountDataController::currentMessagesCount()
{
    qint64 value = 0;
    onOwnThread([this, &value] { value = percent(currentMessages_, totalMessages_); });
    return value;
}

// The counters are cleared even when the state is not ReadyToImport; in that case nothing is
// connected or requested. The unique connections keep a second start from handling each signal
// twice.
void ImportAccountDataController::start()
{
    onOwnThread([this] {
        currentContacts_ = 0;
        currentMessages_ = 0;
        lastMessagesPercent_ = 0;
        if (currentState() != ImportAccountDataState::ReadyToImport)
            return;
        qCDebug(lcImportAccountData).noquote() << objectName() << "start";
        connectContactsProgress();
        if (stateDispatcher_)
            connectRecordedOnce(connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged, this,
                                        &ImportAccountDataController::onCoreStateChanged,
                                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
        if (MessageApi* api = messageApi_.get()) {
            connectRecordedOnce(connect(api, &MessageApi::callbackMessageReceivedNotify, this,
                                        &ImportAccountDataController::onMessageReceivedNotify, Qt::UniqueConnection));
            connectRecordedOnce(connect(api, &MessageApi::callbackErrorOccurred, this,
                                        &ImportAccountDataController::onCallbackErrorOccurred, Qt::UniqueConnection));
            connectRecordedOnce(connect(api, &MessageApi::callbackIncomingMessagesListLoaded, this,
                                        &ImportAccountDataController::onCallbackIncomingMessagesListLoaded,
                                        Qt::UniqueConnection));
        }
        // Comes after the connections, so that no report caused by the request is missed.
        startByOnlineState();
    });
}

// Unlike start(), this has no state check and keeps the counters. The contacts connection is asked
// for again because a finished recovery removes it.
void ImportAccountDataController::retry()
{
    onOwnThread([this] {
        qCDebug(lcImportAccountData).noquote() << objectName() << "retry";
        connectContactsProgress();
        startByOnlineState();
    });
}

void ImportAccountDataController::abort()
{
    onOwnThread([this] {
        qCDebug(lcImportAccountData).noquote() << objectName() << "abort";
        // setState stays silent if the import is already finished, but the marks below are written
        // either way.
        setState(ImportAccountDataState::ImportFinished);
        setFinishMarks();
    });
}

void ImportAccountDataController::connectRecordedOnce(QMetaObject::Connection connection)
{
    // An invalid connection is one that is already there.
    if (connection)
        connections_ << connection;
}

void ImportAccountDataController::connectContactsProgress()
{
    // One connection however often it is asked for, so that each report is
    // handled once, and removed with the others at de-initialisation.
    if (contactsModel_)
        connectRecordedOnce(connect(contactsModel_.get(), &ContactsModelInterface::callbackContactsRecoveryProgressChanged,
                                    this, &ImportAccountDataController::onContactsRecoveryProgressChanged,
                                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
}

// A missing dispatcher counts as offline. Offline, nothing is requested here: ConnectingToServer
// is the state in which onCoreStateChanged sends the request once the connection is back.
void ImportAccountDataController::startByOnlineState()
{
    const bool online = stateDispatcher_ && stateDispatcher_->currentState()->isOnlineState();
    if (!online) {
        setState(ImportAccountDataState::ConnectingToServer);
        return;
    }
    setState(ImportAccountDataState::ImportingContacts);
    requestContactRecovery();
}

void ImportAccountDataController::requestContactRecovery()
{
    if (contactsModel_)
        contactsModel_->requestContactList();
}

// Setting the current state again emits nothing and leaves the report timer alone.
void ImportAccountDataController::setState(ImportAccountDataState state)
{
    if (currentState() == state)
        return;
    // Restarts the report interval, so a count arriving within 100 ms of a state change is held
    // back unless it equals the total.
    lastReportTime_ = clock_();
    // Stored before the signal, so a directly connected listener that calls currentState() already
    // sees the new value.
    state_.store(qint16(state));
    emit callbackStateChanged(state);
}

// A failed write is only logged; the dispatcher is told that the import is over regardless.
void ImportAccountDataController::setFinishMarks()
{
    if (settingsStorage_
        && !settingsStorage_->setValue(QString::fromLatin1(kImportAccountDataSection),
                                       QString::fromLatin1(kImportAccountDataFinishedKey), true, false))
        qCWarning(lcImportAccountData).noquote() << objectName() << "the end of the import could not be stored";
    if (stateDispatcher_)
        stateDispatcher_->setImportingAccountDataState(false);
}

void ImportAccountDataController::onContactsRecoveryProgressChanged(ContactRecoveryProgress progress)
{
    switch (progress.state) {
    case ContactRecoveryProgress::InProgress:
        setState(ImportAccountDataState::ImportingContacts);
        // The total must be set before the count, since setCurrentContactsCount measures the count
        // against it.
        totalContacts_ = progress.contactsCount;
        setCurrentContactsCount(progress.processedCount);
        break;
    case ContactRecoveryProgress::Finished:
        // Later recoveries no longer reach this slot until connectContactsProgress is called
        // again, by start(), retry() or a lost connection during the message phase.
        disconnect(contactsModel_.get(), &ContactsModelInterface::callbackContactsRecoveryProgressChanged, this,
                   &ImportAccountDataController::onContactsRecoveryProgressChanged);
        setCurrentContactsCount(progress.processedCount);
        // Group chats are requested only after the contacts are done. The state is left as it is
        // here.
        if (chatsModel_)
            chatsModel_->requestUserGroupChats();
        break;
    case ContactRecoveryProgress::ConnectingToServer:
        setState(ImportAccountDataState::ConnectingToServer);
        qCDebug(lcImportAccountData).noquote() << objectName() << "onContactsRecoveryProgressChanged"
                                               << "ContactRecoveryProgress::State::ConnectingToServer";
        break;
    case ContactRecoveryProgress::UnknownError:
        setState(ImportAccountDataState::ImportError);
        qCDebug(lcImportAccountData).noquote() << objectName() << "onContactsRecoveryProgressChanged"
                                               << "ContactRecoveryProgress::State::UnknownError";
        break;
    default:
        break;
    }
}

void ImportAccountDataController::onCoreStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state)
{
    // Core state reports that leave connectivity unchanged stop here, so a recovery is not
    // requested again for them.
    if (!online_.changed(state))
        return;
    const ImportAccountDataState current = currentState();
    if (online_.online()) {
        // The state follows the first progress report.
        if (current == ImportAccountDataState::ConnectingToServer) {
            // The recovery is requested anew, so counts from before the interruption must not
            // carry over.
            currentContacts_ = 0;
            currentMessages_ = 0;
            requestContactRecovery();
        }
        return;
    }
    switch (current) {
    case ImportAccountDataState::ImportingMessages:
        // The contacts connection was removed when the recovery finished, yet coming back online
        // requests the contacts again, so it must be restored for progress to be heard.
        connectContactsProgress();
        setState(ImportAccountDataState::ConnectingToServer);
        break;
    case ImportAccountDataState::ImportingContacts:
    // A failed import also moves to ConnectingToServer when offline, which makes it resume by
    // itself on reconnection, without a retry. Finished and not yet started imports are left
    // alone.
    case ImportAccountDataState::ImportError:
        setState(ImportAccountDataState::ConnectingToServer);
        break;
    default:
        break;
    }
}

// Stores every count but reports selectively. With a total of 200, a count of 202 gives 101 and is
// not reported, while 201 still rounds down to 100 and passes this check.
void ImportAccountDataController::setCurrentContactsCount(qlonglong count)
{
    currentContacts_ = count;
    if (totalContacts_ > 0 && count * 100 / totalContacts_ > 100)
        return;
    const qint64 now = clock_();
    // A gap of exactly 100 ms is still too short; 101 ms passes. The count that equals the total
    // is exempt, so the final value is not lost to the interval.
    if (now - lastReportTime_ <= reportIntervalMs && count != totalContacts_)
        return;
    lastReportTime_ = now;
    emit callbackCurrentContactsCountChanged(percent(currentContacts_, totalContacts_));
}

// Emits only when the whole percentage rises: with a total of 1000, ten messages make one step. A
// total of 0 yields 0 here, not the 100 of percent(), so no signal is sent.
void ImportAccountDataController::setCurrentMessagesCount(qlonglong count)
{
    qCDebug(lcImportAccountData).noquote() << objectName() << "setCurrentMessagesCount" << totalMessages_ << count;
    currentMessages_ = count;
    const qint64 messagesPercent = totalMessages_ > 0 ? count * 100 / totalMessages_ : 0;
    if (messagesPercent <= lastMessagesPercent_ || messagesPercent > 100) {
        // Remembered even when not reported, so that after a drop from 40 to 10 the next report
        // comes at 11 and not at 41.
        lastMessagesPercent_ = messagesPercent;
        return;
    }
    // Set before the interval check, so a step dropped for coming too soon is not repeated; the
    // next signal needs a higher percentage.
    lastMessagesPercent_ = messagesPercent;
    const qint64 now = clock_();
    if (now - lastReportTime_ <= reportIntervalMs && count != totalMessages_)
        return;
    lastReportTime_ = now;
    emit callbackCurrentMessagesCountChanged(percent(currentMessages_, totalMessages_));
}

// Each notification counts as one message; haveMore is only logged. Notifications outside the
// ImportingMessages state are counted but cannot finish the import.
void ImportAccountDataController::onMessageReceivedNotify(qulonglong, ApiV2::DownloadedMessage, bool haveMore)
{
    qCDebug(lcImportAccountData).noquote() << objectName() << "onMessageReceivedNotify" << haveMore;
    if (!isInitialized())
        return;
    setCurrentMessagesCount(currentMessages_ + 1);
    if (currentMessages_ >= totalMessages_ && currentState() == ImportAccountDataState::ImportingMessages) {
        // Brings the stored count back to the total in case it has run past it.
        setCurrentMessagesCount(totalMessages_);
        setState(ImportAccountDataState::ImportFinished);
        setFinishMarks();
    }
}

// A network error waits for the connection and does not use up the tolerance. Results not listed
// are ignored without a log entry.
void ImportAccountDataController::onCallbackErrorOccurred(MessageApi::OperationType opcode, qulonglong msgId,
                                                          MessageApi::Result errcode, QByteArray senderHash)
{
    switch (errcode) {
    case MessageApi::Result::NetworkError:
        setState(ImportAccountDataState::ConnectingToServer);
        break;
    case MessageApi::Result::NotFound:
    case MessageApi::Result::EncryptionError:
    case MessageApi::Result::LogicError:
    case MessageApi::Result::FileIoError:
    case MessageApi::Result::Stopped:
    case MessageApi::Result::ReceiverDeviceError:
    case MessageApi::Result::HashError:
        // Tolerated a few times; after that the import ends with what it has.
        if (errorCount_ >= kImportAccountDataTolerableErrors) {
            setFinishMarks();
            setCurrentMessagesCount(totalMessages_);
            setState(ImportAccountDataState::ImportFinished);
        } else {
            setState(ImportAccountDataState::ImportError);
            // Raised even if the state already was ImportError and setState therefore emitted
            // nothing.
            ++errorCount_;
        }
        break;
    default:
        return;
    }
    qCDebug(lcImportAccountData).noquote() << objectName() << "onCallbackErrorOccurred" << int(opcode) << msgId
                                           << QMetaEnum::fromType<MessageApi::Result>().valueToKey(int(errcode))
                                           << senderHash.toHex();
}

// Only an empty list ends the import, whatever the current state; any other count is ignored.
void ImportAccountDataController::onCallbackIncomingMessagesListLoaded(qlonglong msg_count)
{
    if (msg_count != 0)
        return;
    setCurrentMessagesCount(totalMessages_);
    setState(ImportAccountDataState::ImportFinished);
    setFinishMarks();
}

}  // namespace CoreApi
