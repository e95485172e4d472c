#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

namespace CoreApi {

// One span [begin, end) of a message text, in UTF-16 code units, with its
// attributes. The attribute "type" always holds the name of the type.
class TextEntity
{
    Q_GADGET
public:
    enum Type {
        Unknown = 0,
        InlineUrl = 1,
        TextUrl = 2,
        Email = 3,
        PhoneNumber = 4,
        Mention = 5,
        Bold = 6,
        Italic = 7,
        Underline = 8,
        Strike = 9,
    };
    Q_ENUM(Type)

    // A mentioned contact as the message model knows it: id 0 or negative
    // when the hash is unknown, display name empty when unknown.
    struct MentionContact {
        qint64 contactId = 0;
        QString displayName;
    };
    using OutgoingMentionLookup = std::function<QByteArray(qint64 contactId)>;
    using IncomingMentionLookup = std::function<MentionContact(const QByteArray& contactHash)>;

    TextEntity() = default;
    TextEntity(Type type, int begin, int end);
    // The attributes stay as given, "type" is set to the name; the type value
    // follows the name when it is one of ours.
    TextEntity(const QByteArray& typeName, int begin, int end, const QJsonObject& attributes);

    static TextEntity mention(int begin, int end, qint64 contactId);
    static TextEntity textUrl(int begin, int end, const QString& url);

    int begin() const { return begin_; }
    int end() const { return end_; }
    Type type() const { return type_; }
    const QJsonObject& attributes() const { return attributes_; }

    void setBegin(int begin) { begin_ = begin; }
    void setEnd(int end) { end_ = end; }

    qint64 mentionContactId() const;
    QByteArray typeName() const;
    QString url() const;

    // Exact names only; anything else is Unknown.
    static Type typeFromName(const QString& name);
    static QString nameOfType(Type type);

    // {"entities":[...],"version":1}; "{}" for an empty list.
    static QByteArray listToJson(const QList<TextEntity>& list, int format = QJsonDocument::Compact);
    // Empty unless the document is an object with "version" 1.
    static QList<TextEntity> listFromJson(const QByteArray& json);

    // The document cut to [from, from + length) and shifted to start at 0;
    // empty when the document's version is not 1.
    static QByteArray midEntities(const QByteArray& json, int from, int length);

    // Mentions carry contact ids inside the client and contact hashes on the
    // wire. Both return the ids of the mentioned contacts.
    static QList<qint64> prepareOutgoingMentions(QByteArray& json, const OutgoingMentionLookup& lookup);
    static QList<qint64> resolveIncomingMentions(QByteArray& json, QString& text, const IncomingMentionLookup& lookup);

    bool operator==(const TextEntity& other) const;
    bool operator!=(const TextEntity& other) const { return !(*this == other); }

private:
    int begin_ = 0;
    int end_ = 0;
    QJsonObject attributes_;
    Type type_ = Unknown;
};

// By begin, then end, then type, each ascending.
void sortTextEntities(QList<TextEntity>& list);

} // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::TextEntity)
