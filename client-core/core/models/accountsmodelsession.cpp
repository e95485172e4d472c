// The accounts model's session tickets, client settings and online handling.

#include "core/models/accountsmodel.h"

#include "core/models/accountsmodellog.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/tlssessionticket.h"

void AccountsModel::storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill)
{
    qCDebug(lcAccountsModel).noquote() << objectName() << "AccountsModel::storeSMApiSessionTicket len:"
                                       << ticket.size() << "valid:" << validTill.toString(Qt::ISODate);
    CoreApi::messageServiceSessionTicket().set(ticket, validTill);
    accountStorage_->setTlsSessionTicketSmapi(ticket, validTill);
}

void AccountsModel::onFrontendNewSessionTicketReceived() {}

void AccountsModel::onClientSettingsResult(QMap<QString, QString>, uchar, qulonglong, bool) {}

void AccountsModel::onCallbackNowYouTester() {}

void AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived(qulonglong, qulonglong) {}

void AccountsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface>) {}

QByteArray AccountsModel::exportKeyPairsAndChatsHorizons(QString)
{
    return QByteArray();
}

CoreApi::KeysImportResult AccountsModel::importKeyPairsAndChatsHorizons(QByteArray, QString)
{
    return CoreApi::KeysImportResult::InvalidData;
}
