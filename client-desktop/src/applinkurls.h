#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The application's own link forms, which need no instance of the link
// service: "app://" + the host of the link type + for some types a path of
// decimal ids. The shell's text code builds and reads them too.
namespace AppLinkUrls {
Q_NAMESPACE

// The host of a link type is derived from the key's name (see
// GlobalConstants::internalUrlHosts), so a new key gets its host for free.
enum AppUrlType {
    Invalid = 0,
    AboutContainer = 1,
    Chat = 2,
    Message = 3,
    ShowPolicy = 4,
    SupportChat = 5,
    ContactDetails = 6,
    ResendCaptcha = 7,
    ResendEmail = 8,
    ResendPhoneCode = 9,
};
Q_ENUM_NS(AppUrlType)

// "app://" and the type's host (an empty host for a type without one).
QString makeAppUrlPrefix(AppUrlType type);
// The ids in decimal; a negative id keeps its sign.
QString makeChatUrl(qint64 chatId);
QString makeMessageUrl(qint64 chatId, qint64 messageId);
QString makeContactUrl(qint64 contactId);

// Invalid unless the scheme is "app" and the host names a link type. For a
// contact-details link the path after its "/" is read as the decimal contact
// id into contactId, when given (0 when it is no number).
AppUrlType parseAppUrl(const QUrl& url, qint64* contactId = nullptr);
// The chat id of a chat or message link, whatever the scheme; 0 for any other
// host and for a part that is no 64-bit decimal number.
qint64 chatIdFromUrl(const QUrl& url);
// The message id of a message link of exactly two path parts; 0 otherwise
// (with a warning when a message link has another number of parts).
qint64 messageIdFromUrl(const QUrl& url);

}  // namespace AppLinkUrls
