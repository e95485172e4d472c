/*
 * Hashes logins and registers the interface's value types with Qt, so that they can be passed
 * through queued signals.
 */
#include "core/api/contactsserverapiinterface.h"

#include <QCryptographicHash>

QByteArray makeLoginHash(const QString& login)
{
    // Lowering the case first gives "Bob" and "bob" the same 32 bytes.
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

ContactsServerApiInterface::ContactsServerApiInterface(bool filterQueuedCalls)
    : CoreComponent(filterQueuedCalls)
{
    // An alias of the same enum; Qt finds queued arguments by the written type name.
    qRegisterMetaType<GetFromServerResult>("ContactsServerApiInterface::GetUserVCardResult");
    qRegisterMetaType<GetFromServerResult>("ContactsServerApiInterface::GetFromServerResult");
    qRegisterMetaType<VCard>("ContactsServerApiInterface::VCard");
    qRegisterMetaType<PublishMyVCardResult>("ContactsServerApiInterface::PublishMyVCardResult");
    qRegisterMetaType<BlockListResult>("ContactsServerApiInterface::BlockListResult");
    qRegisterMetaType<CoreApi::ChatActivity>("::CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
}
