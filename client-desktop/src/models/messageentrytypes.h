/*
 * Declares the message entry types that differ in how they describe themselves, what their
 * content() map holds and whether they can be edited. They share the MessageEntry interface, so a
 * caller can treat them alike and get each type's own answer through the virtual methods. Data
 * comes in through setGhostData() or the type's own setters and is kept in plain fields, which the
 * const getters read.
 */
#pragma once

#include "models/messageentry.h"

#include <QUrl>

// A text message.
class TextMessageEntry : public MessageEntry
{
public:
    // Subclasses pass their own type here, so an entry's type and its class agree. A plain text
    // message uses the default.
    explicit TextMessageEntry(qint64 id, Type type = Text);
    ~TextMessageEntry() override;

    QString displayDescription(int flags) const override;
    QString text() const override;
    QString quotedText() const override;
    QVariantMap content() const override;
    bool isEditable() const override;
};

// A text with the core's link preview.
class TextWithPreviewMessageEntry : public TextMessageEntry
{
public:
    explicit TextWithPreviewMessageEntry(qint64 id);
    ~TextWithPreviewMessageEntry() override;

    // Also feeds the preview result in the ghost to setPreviewData().
    void setGhostData(const GhostDataType& ghost) override;
    QString displayDescription(int flags) const override;
    QVariantMap content() const override;
    QByteArray thumbnailData() const override;

    void setPreviewData(const CoreApi::MessagePreviewInfoResult& preview);
    const MessagePreviewData& previewData() const { return preview_; }
    const QUrl& thumbnailUrl() const { return thumbnailUrl_; }

private:
    // Empty until a preview result with the code Ok was stored.
    MessagePreviewData preview_;
    // Derived in setPreviewData() from the message id, and made just when the preview has scaled
    // image bytes.
    QUrl thumbnailUrl_;
};

// A message whose text is a link to a chat; the repository fills in the chat.
class MiniBubbleMessageEntry : public TextMessageEntry
{
public:
    explicit MiniBubbleMessageEntry(qint64 id);
    ~MiniBubbleMessageEntry() override;

    QVariantMap content() const override;
    QByteArray thumbnailData() const override;
    bool isEditable() const override;

    // The setters only store: they tell nobody of the change, so the caller must see to it that
    // content() is read again.
    void setChatDisplayName(const QString& name) { chatDisplayName_ = name; }
    void setInternalUrl(const QString& url) { internalUrl_ = url; }
    void setAvatarData(const QByteArray& data) { avatarData_ = data; }
    void setAvatarUrl(const QUrl& url) { avatarUrl_ = url; }
    const QString& chatDisplayName() const { return chatDisplayName_; }
    const QString& internalUrl() const { return internalUrl_; }
    const QUrl& avatarUrl() const { return avatarUrl_; }

private:
    QString chatDisplayName_;
    QString internalUrl_;
    // The bytes returned by thumbnailData(). They and avatarUrl_ are set separately, so whoever
    // sets one must keep the other in step.
    QByteArray avatarData_;
    QUrl avatarUrl_;
};

// Shows a fixed notice in place of the message. It overrides each getter of TextMessageEntry that
// would give out the former text, so a getter added to the base for the text needs an override
// here too.
class DeletedMessageEntry : public TextMessageEntry
{
public:
    explicit DeletedMessageEntry(qint64 id);
    ~DeletedMessageEntry() override;

    QString displayDescription(int flags) const override;
    QString text() const override;
    QString quotedText() const override;
    QVariantMap content() const override;
    bool isEditable() const override;
};

// Loads its image reference on first use.
class CaptchaMessageEntry : public MessageEntry
{
public:
    explicit CaptchaMessageEntry(qint64 id);
    ~CaptchaMessageEntry() override;

    QString displayDescription(int flags) const override;
    QString text() const override;
    QVariantMap content() const override;

    // True when the reference changed; an error gives an empty one.
    bool setImageUrl(const CoreApi::StringResult& imageUrl);
    const QString& imageUrl() const { return imageUrl_; }

private:
    // Empty before the first successful result and again after an error; content() then shows the
    // unsupported text.
    QString imageUrl_;
};

// A shared contact.
class ContactMessageEntry : public MessageEntry
{
public:
    explicit ContactMessageEntry(qint64 id);
    ~ContactMessageEntry() override;

    QString displayDescription(int flags) const override;
    QString text() const override;
    QVariantMap content() const override;
};

// A one-to-one call.
class CallMessageEntry : public MessageEntry
{
    // Gives the class the meta-object that Q_ENUM needs, without making it a QObject.
    Q_GADGET
public:
    // The values leave the class as plain numbers in content(), so renumbering them changes what
    // its readers get. They are not the core's result numbers, which setCallData() translates.
    enum class State {
        Unknown = 0,
        Accepted = 1,
        Canceled = 2,
        Declined = 3,
        Missed = 4,
        Error = 5,
        Busy = 6,
    };
    Q_ENUM(State)

    explicit CallMessageEntry(qint64 id);
    ~CallMessageEntry() override;

    // Forwards to setCallData(), which calls the base class version itself, so both ways in do the
    // same work.
    void setGhostData(const GhostDataType& ghost) override { setCallData(ghost); }
    QString displayDescription(int flags) const override;
    QString text() const override;
    QVariantMap content() const override;

    void setCallData(const GhostDataType& ghost);
    static QString callResultText(int coreResult);

    State state() const { return state_; }
    qint64 duration() const { return duration_; }
    bool isIncoming() const { return isIncoming_; }
    const QString& stateText() const { return stateText_; }
    // False while the call history had no record of the call.
    bool hasCallRecord() const { return hasCallRecord_; }

private:
    State state_ = State::Unknown;
    // Set by setCallData() when the ghost has a call part; a later ghost without one does not
    // clear it.
    bool hasCallRecord_ = false;
    // In milliseconds, as taken from the call part; 0 without a record.
    qint64 duration_ = 0;
    bool isIncoming_ = false;
    QString stateText_;
    // The general call text at first, then "Incoming call" or "Outgoing call" once a record is
    // known.
    QString callText_;
};
