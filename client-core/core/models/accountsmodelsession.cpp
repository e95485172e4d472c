// The accounts model's session tickets, client settings, tester mark and
// online handling.

#include "core/models/accountsmodel.h"

#include "core/components/blockingcall.h"
#include "core/components/postfunc.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/models/accountsmodellog.h"
#include "core/network/frontendconnection.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/tlssessionticket.h"

#include <QDataStream>
#include <QSslConfiguration>
#include <QSysInfo>

namespace {

const char kAccountsModelClientSettings[] = "ClientSettings";
const char kAccountsModelClientSettingsHash[] = "ClientSettingsHash";
const char kAccountsModelClientSettingsValue[] = "ClientSettingsValue";
// Serves as both the section and the key, so clearing that section removes the whole stored list.
const char kAccountsModelCachedHorizons[] = "CachedHorizons";

QString accountsModelKey(const char* key)
{
    return QString::fromLatin1(key);
}

// A 32-bit count and that many items, read item by item: the count is only as
// good as the bytes behind it. Any damage gives an empty list.
template <typename Item, typename Read>
QList<Item> accountsModelReadCounted(const QByteArray& bytes, Read read)
{
    QList<Item> items;
    QDataStream stream(bytes);
    // Must match the version set in encodeClientSettings, since the stream version decides how Qt
    // lays out the values.
    stream.setVersion(QDataStream::Qt_5_4);
    quint32 count = 0;
    stream >> count;
    // The status test bounds the loop, not the count: damaged bytes claiming four billion items
    // stop at the first failed read, and nothing is reserved up front. Empty input already fails
    // on the count and gives an empty list.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Item item;
        read(stream, item);
        if (stream.status() == QDataStream::Ok)
            items.append(item);
    }
    // One failed read discards the items read before it. A count of 3 with only two whole items
    // behind it returns nothing, so callers never work with a partial list. Bytes after the last
    // counted item are ignored.
    if (stream.status() != QDataStream::Ok)
        return QList<Item>();
    return items;
}

}  // namespace

QByteArray AccountsModel::encodeClientSettings(const QMap<QString, QString>& settings)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    // Qt writes a map as a 32-bit count followed by key and value pairs, which is the layout
    // decodeClientSettings reads back pair by pair.
    stream << settings;
    return bytes;
}

QMap<QString, QString> AccountsModel::decodeClientSettings(const QByteArray& bytes)
{
    using Entry = QPair<QString, QString>;
    QMap<QString, QString> settings;
    const QList<Entry> entries = accountsModelReadCounted<Entry>(
        bytes, [](QDataStream& stream, Entry& entry) { stream >> entry.first >> entry.second; });
    // If a key occurs twice in the bytes, the later value replaces the earlier one.
    for (const Entry& entry : entries)
        settings.insert(entry.first, entry.second);
    return settings;
}

QByteArray AccountsModel::encodeHorizons(const QList<ChatFirstMessagesInfo>& horizons)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << quint32(horizons.size());
    // The field order is the format: decodeHorizons must read the same three fields in the same
    // order.
    for (const ChatFirstMessagesInfo& horizon : horizons)
        stream << horizon.chatId << horizon.firstMessageId << horizon.firstServiceMessage;
    return bytes;
}

QList<ChatFirstMessagesInfo> AccountsModel::decodeHorizons(const QByteArray& bytes)
{
    return accountsModelReadCounted<ChatFirstMessagesInfo>(bytes, [](QDataStream& stream, ChatFirstMessagesInfo& horizon) {
        stream >> horizon.chatId >> horizon.firstMessageId >> horizon.firstServiceMessage;
    });
}

// Brings back what earlier runs stored: the client settings with their hash, the horizons still to
// be sent, and the two TLS session tickets. The settings storage and the account storage are
// tested separately, so one can be absent while the other is still restored.
void AccountsModel::restoreSessionValues()
{
    if (settingsStorage_) {
        const quint64 hash = settingsStorage_
                                 ->getValue(accountsModelKey(kAccountsModelClientSettings),
                                            accountsModelKey(kAccountsModelClientSettingsHash))
                                 .toULongLong();
        const QMap<QString, QString> settings = decodeClientSettings(
            settingsStorage_
                ->getValue(accountsModelKey(kAccountsModelClientSettings), accountsModelKey(kAccountsModelClientSettingsValue))
                .toByteArray());
        // The settings and hash are captured by value, so the posted function does not depend on
        // this method's locals.
        postToConnection([settings, hash](FrontendConnection* c) { c->setCachedClientSettings(settings, hash); },
                         "setCachedClientSettings");
        cachedHorizons_ = decodeHorizons(
            settingsStorage_
                ->getValue(accountsModelKey(kAccountsModelCachedHorizons), accountsModelKey(kAccountsModelCachedHorizons))
                .toByteArray());
    }
    if (!accountStorage_)
        return;
    const QDateTime current = now();
    const QDateTime frontValidTill = accountStorage_->getTlsSessionTicketFrontendValidTill();
    // A ticket is restored only when its end is a valid time strictly later than now; one that
    // ends at this very moment is left out.
    if (frontValidTill.isValid() && frontValidTill > current)
        CoreApi::frontendSessionTicket().set(accountStorage_->getTlsSessionTicketFrontend(), frontValidTill);
    const QDateTime smapiValidTill = accountStorage_->getTlsSessionTicketSmapiValidTill();
    if (smapiValidTill.isValid() && smapiValidTill > current)
        CoreApi::messageServiceSessionTicket().set(accountStorage_->getTlsSessionTicketSmapi(), smapiValidTill);
}

void AccountsModel::storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill)
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::storeSMApiSessionTicket len:"
                                       << ticket.size() << "valid:" << validTill.toString(Qt::ISODate);
    // Set in memory for connections of this run and in storage for restoreSessionValues in a later
    // one.
    CoreApi::messageServiceSessionTicket().set(ticket, validTill);
    accountStorage_->setTlsSessionTicketSmapi(ticket, validTill);
}

void AccountsModel::onFrontendNewSessionTicketReceived()
{
    FrontendConnection* connection = frontendConnection_.get();
    if (!connection)
        return;
    // The socket's configuration belongs to the connection's thread: it is
    // read there and handed back without waiting, since that thread may be
    // waiting on a store of this one while it handles the same login.
    const QPointer<QObject> self(this);
    const QPointer<QObject> from(connection);
    // Two hops: the outer function runs for the connection and reads the ticket, the inner one
    // returns to the model with plain copies. Each hop has its own guard, because either object
    // may be destroyed while a function is waiting.
    postFuncIfAlive(from, [self, connection] {
        const QSslConfiguration configuration = connection->sslConfiguration();
        const QByteArray ticket = configuration.sessionTicket();
        const int hint = configuration.sessionTicketLifeTimeHint();
        postFuncIfAlive(self, [self, ticket, hint] {
            if (auto* model = static_cast<AccountsModel*>(self.data()))
                model->storeFrontendSessionTicket(ticket, hint);
        });
    });
}

void AccountsModel::storeFrontendSessionTicket(const QByteArray& ticket, int lifetimeHintSecs)
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::onFrontendNewSessionTicketReceived"
                                       << "lifetimeHint:" << lifetimeHintSecs;
    // The hint counts seconds from now, so 7200 makes the ticket valid for two hours. A hint of 0
    // gives an end that restoreSessionValues will no longer accept.
    const QDateTime validTill = now().addSecs(lifetimeHintSecs);
    accountStorage_->setTlsSessionTicketFrontend(ticket, validTill);
    CoreApi::frontendSessionTicket().set(ticket, validTill);
}

// The hash and the settings are written together, since restoreSessionValues hands them to the
// connection as a pair. An unchanged answer leaves the stored pair as it is.
void AccountsModel::onClientSettingsResult(QMap<QString, QString> clientSettings, uchar, qulonglong clientSettingsHash,
                                           bool changed)
{
    if (!settingsStorage_ || !changed)
        return;
    const QString section = accountsModelKey(kAccountsModelClientSettings);
    settingsStorage_->setValue(section, accountsModelKey(kAccountsModelClientSettingsHash),
                               QVariant::fromValue<qulonglong>(clientSettingsHash));
    settingsStorage_->setValue(section, accountsModelKey(kAccountsModelClientSettingsValue),
                               encodeClientSettings(clientSettings));
}

void AccountsModel::onCallbackNowYouTester()
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "onCallbackNowYouTester";
    setTestMark(4);
}

void AccountsModel::sendCachedHorizons()
{
    if (!frontendConnection_)
        return;
    const quint64 opaque = frontendConnection_->nextOpaque();
    // Remembered before the request is posted, so the answer can be matched however soon it comes.
    // A newer transfer overwrites the number, and answers to older ones are then ignored.
    horizonsOpaque_ = opaque;
    const QList<ChatFirstMessagesInfo> horizons = cachedHorizons_;
    postToConnection([opaque, horizons](FrontendConnection* c) { c->sendMoveChatDeviceHorizons(opaque, horizons); },
                     "sendMoveChatDeviceHorizons");
}

void AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived(qulonglong opaqueData, qulonglong resultCode)
{
    qCDebug(lcAccountsModel).noquote() << objectName()
                                       << "AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived result:"
                                       << QString::number(resultCode, 16);
    // Only the answer to the last transfer counts.
    if (opaqueData != horizonsOpaque_)
        return;
    horizonsOpaque_ = 0;
    // On failure the list stays both in memory and in storage, so onStateChanged sends it again
    // the next time the connection comes online.
    if (resultCode != 0)
        return;
    // The chats take over the horizons before the cached list and its stored section are cleared;
    // the other way round, an empty list would be applied.
    if (chatsStorage_)
        chatsStorage_->updateChatsFirstMessages(cachedHorizons_);
    cachedHorizons_.clear();
    if (settingsStorage_)
        settingsStorage_->clearSection(accountsModelKey(kAccountsModelCachedHorizons));
}

void AccountsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state)
{
    // Goes on only when the online status has changed and is now online, so repeated notices of
    // the same state do not send the horizons again. changed() is given the new state before
    // online() is asked.
    if (!online_.changed(state) || !online_.online())
        return;
    if (hasValidRegisterSession())
        clearRegisterSession(true);
    if (!cachedHorizons_.isEmpty())
        sendCachedHorizons();
    if (!errorsReports_)
        return;
    ErrorsReportsApiInterface::UserInfo info;
    info.login = getCurrentCredentialOrigin();
    const DeviceIdentity device = getCurrentDevice();
    // A zero hash means there is no device to report, so the device fields keep their defaults
    // while the login and system details are still sent.
    if (device.deviceHash != 0) {
        info.devId = device.deviceHash;
        info.devName = device.deviceName;
    }
    info.platform = QSysInfo::prettyProductName();
    info.architecture = QSysInfo::buildCpuArchitecture();
    ErrorsReportsApiInterface* reports = errorsReports_.get();
    postFunc(reports, [reports, info]() { reports->setUserInfo(info); }, "setUserInfo");
}
