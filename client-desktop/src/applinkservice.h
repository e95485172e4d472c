#pragma once

#include "int64.h"

#include <QObject>
#include <QString>

// Routes the client's internal links.
class AppLinkService : public QObject
{
    Q_OBJECT

public:
    // The host of an internal link is derived from the key's name (see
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
    Q_ENUM(AppUrlType)

    explicit AppLinkService(QObject* parent = nullptr);

    // "app://contact-details/<id>".
    static QString makeContactUrl(qint64 contactId);
    // An anchor to the contact around the text, which must arrive escaped.
    static QString makeContactLink(qint64 contactId, const QString& text);

    // The internal link that opens the chat: "app://chat/<id>".
    Q_INVOKABLE static QString makeChatUrl(Int64 chatId);

signals:
    void openSupportChat();
    void openChatWithContact(Int64 contactId);
    // The main view goes back to its initial state.
    void resetMainView();

public slots:
    // Routes a link to where it belongs. The routing comes with the full
    // service; until then links are taken and dropped. Virtual so that the
    // client's tests see what reaches it.
    virtual void openLink(const QString& url);
};
