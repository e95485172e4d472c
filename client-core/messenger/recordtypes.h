#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

// The C++ types behind the field type names of the records.
namespace Messenger {

using ChatId = qint64;
using MessageId = qint64;
// Milliseconds since 1970-01-01 00:00 UTC.
using TimeStamp = qint64;
using CertificateListHash = qint64;

using UserId = QByteArray;
using FileId = QByteArray;
using EncryptHeaderHash = QByteArray;

using UserIdList = QByteArrayList;

}  // namespace Messenger
