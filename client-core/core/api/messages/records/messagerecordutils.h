#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"
#include "messenger/filedata_v1.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

// The byte form of a link preview; the caller sets the stream version.
void writePreviewData(QDataStream& stream, const MessagePreviewInfo& preview);
// Fills the record only when the whole form could be read; valid is left as
// it was.
bool readPreviewData(QDataStream& stream, MessagePreviewInfo& preview);

// A counted list of byte arrays, each one file record in the binary-stream
// form. A record that does not decode still counts as a default file; the list
// ends at the first byte array that cannot be read, and the stream keeps the
// status it had before.
QList<Messenger::FileData_v1> readFileDataList(QDataStream& stream);

// The 64-bit CityHash of the bytes with the top bit cleared.
qint64 positiveCityHash64(const QByteArray& bytes);

// 1 to 50 UTF-16 units.
bool isValidDisplayNameLength(const QString& name);
bool isEmailCredential(const QString& credential);
bool isPhoneCredential(const QString& credential);
// A login is neither an e-mail address nor a phone number.
bool isLoginCredential(const QString& credential);

}  // namespace ApiV2
}  // namespace CoreApi
