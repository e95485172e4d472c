/*
 * Holds the text entity type and converts entity lists to and from version 1 JSON documents. Some
 * functions work on whole lists, while the cutting and mention functions edit the JSON itself, so
 * attributes and root keys they do not know survive. Mentions are rewritten in two directions: ids
 * become hashes on the way out, and hashes become ids on the way in, where the text may also
 * change length and later positions have to move along. Positions in received documents are read
 * as 64-bit values and checked before use in the functions that do arithmetic on them.
 */
#include "messenger/text/textentity.h"

#include "messenger/jsonobjectreader.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <optional>

namespace CoreApi {

namespace {

// The index of a name is its enum value: typeFromName() casts the index and nameOfType() indexes
// by the value. A new type needs its name at the matching place.
const char* const kTypeNames[] = {"Unknown", "InlineUrl", "TextUrl", "Email", "PhoneNumber",
                                  "Mention", "Bold", "Italic", "Underline", "Strike"};
constexpr int kTypeCount = int(sizeof(kTypeNames) / sizeof(kTypeNames[0]));

const QString kType = QStringLiteral("type");
const QString kBegin = QStringLiteral("begin");
const QString kEnd = QStringLiteral("end");
const QString kEntities = QStringLiteral("entities");
const QString kVersion = QStringLiteral("version");
const QString kMention = QStringLiteral("mention");
const QString kContactId = QStringLiteral("contactId");
const QString kContactHash = QStringLiteral("contactHash");
const QString kUrl = QStringLiteral("url");

// A JSON number as a 64-bit integer; documents come from other people, so a
// value out of range gives 0 rather than undefined behaviour.
qint64 toInt64(const QJsonValue& value)
{
    // Anything that is not a number reads as 0, which the mention functions treat as no contact.
    const double d = value.toDouble(0);
    // The upper bound is 2^63, which a double holds exactly but qint64 does not, so it is
    // excluded; the lower bound, -2^63, still fits and is allowed.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return 0;
    return qint64(d);
}

// a - b, or nothing when it leaves the 64-bit range: positions in received
// documents may be anything, and such an entity is dropped like one out of
// range.
std::optional<qint64> entityDifference(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

std::optional<qint64> entitySum(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// The document's "entities" array when it is a version 1 document.
bool readVersion1(const QByteArray& json, QJsonObject* root)
{
    const std::optional<QJsonObject> object = Messenger::readJsonObject(json);
    if (!object)
        return false;
    const QJsonValue version = object->value(kVersion);
    // The version has to be a JSON number: 1 and 1.0 pass, the string "1" does not. On failure the
    // caller's root is left untouched.
    if (!version.isDouble() || version.toDouble() != 1)
        return false;
    *root = *object;
    return true;
}

bool isMention(const QJsonObject& element)
{
    // Case is ignored here, unlike in typeFromName(): "mention" is handled as a mention although
    // listFromJson() gives it the type Unknown.
    return element.value(kType).toString().toLower() == kMention;
}

QByteArray compact(const QJsonObject& root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

TextEntity::TextEntity(Type type, int begin, int end)
    : begin_(begin)
    , end_(end)
    , type_(type)
{
    attributes_.insert(kType, nameOfType(type));
}

TextEntity::TextEntity(const QByteArray& typeName, int begin, int end, const QJsonObject& attributes)
    : begin_(begin)
    , end_(end)
    , attributes_(attributes)
{
    const QString name = QString::fromLatin1(typeName);
    attributes_.insert(kType, name);
    // A foreign name gives the type Unknown, but the attribute keeps the name, so typeName() still
    // returns it and listToJson() writes it back.
    type_ = typeFromName(name);
}

TextEntity TextEntity::mention(int begin, int end, qint64 contactId)
{
    TextEntity entity(Mention, begin, end);
    // The id is stored as a double, which is exact for values up to 2^53.
    entity.attributes_.insert(kMention, QJsonObject{{kContactId, double(contactId)}});
    return entity;
}

TextEntity TextEntity::textUrl(int begin, int end, const QString& url)
{
    TextEntity entity(TextUrl, begin, end);
    entity.attributes_.insert(kUrl, url);
    return entity;
}

qint64 TextEntity::mentionContactId() const
{
    // Each missing level reads as an empty object or an undefined value, so an entity without a
    // mention gives 0.
    return toInt64(attributes_.value(kMention).toObject().value(kContactId));
}

QByteArray TextEntity::typeName() const
{
    return attributes_.value(kType).toString().toLatin1();
}

QString TextEntity::url() const
{
    return attributes_.value(kUrl).toString();
}

TextEntity::Type TextEntity::typeFromName(const QString& name)
{
    for (int i = 0; i < kTypeCount; ++i) {
        if (name == QLatin1String(kTypeNames[i]))
            return Type(i);
    }
    return Unknown;
}

QString TextEntity::nameOfType(Type type)
{
    const int index = int(type);
    // A value outside the table gives "Unknown" instead of reading past its end.
    return QLatin1String(index >= 0 && index < kTypeCount ? kTypeNames[index] : kTypeNames[0]);
}

QByteArray TextEntity::listToJson(const QList<TextEntity>& list, int format)
{
    // This document has no version, so the readers refuse it; listFromJson() then returns an empty
    // list, which matches what was written.
    if (list.isEmpty())
        return QByteArrayLiteral("{}");
    QJsonArray entities;
    for (const TextEntity& entity : list) {
        QJsonObject element = entity.attributes_;
        // Inserted after the copy, so the members win over any "begin" or "end" among the
        // attributes.
        element.insert(kBegin, entity.begin_);
        element.insert(kEnd, entity.end_);
        entities.append(element);
    }
    const QJsonObject root{{kEntities, entities}, {kVersion, 1}};
    return QJsonDocument(root).toJson(format == QJsonDocument::Compact ? QJsonDocument::Compact
                                                                       : QJsonDocument::Indented);
}

QList<TextEntity> TextEntity::listFromJson(const QByteArray& json)
{
    QList<TextEntity> list;
    QJsonObject root;
    if (!readVersion1(json, &root))
        return list;
    const QJsonArray entities = root.value(kEntities).toArray();
    for (const QJsonValue& value : entities) {
        if (!value.isObject())
            continue;
        QJsonObject attributes = value.toObject();
        TextEntity entity;
        // Positions are taken as they come, with 0 for a missing or non-integer one. They are not
        // checked against a text here; renderTextWithEntities() skips those that do not fit.
        entity.begin_ = attributes.value(kBegin).toInt(0);
        entity.end_ = attributes.value(kEnd).toInt(0);
        entity.type_ = typeFromName(attributes.value(kType).toString());
        // Positions live only in the members from here on. Left in the attributes, they would make
        // operator== tell apart entities that differ only in where they came from.
        attributes.remove(kBegin);
        attributes.remove(kEnd);
        entity.attributes_ = attributes;
        list.append(entity);
    }
    return list;
}

QByteArray TextEntity::midEntities(const QByteArray& json, int from, int length)
{
    QJsonObject root;
    if (!readVersion1(json, &root))
        return QByteArray();
    // 64-bit arithmetic: positions in received documents may be anything.
    const qint64 start = from;
    const qint64 count = length;
    QJsonArray kept;
    const QJsonArray entities = root.value(kEntities).toArray();
    for (const QJsonValue& value : entities) {
        if (!value.isObject())
            continue;
        QJsonObject element = value.toObject();
        const qint64 b = toInt64(element.value(kBegin));
        const qint64 e = toInt64(element.value(kEnd));
        // Ends at or before the cut, so nothing of it remains.
        if (!(start < e))
            continue;
        const std::optional<qint64> shiftedBegin = entityDifference(b, start);
        const std::optional<qint64> shiftedEnd = entityDifference(e, start);
        if (!shiftedBegin || !shiftedEnd)
            continue;
        // With from 5 and length 10, [3, 8) shifts to [-2, 3) and becomes [0, 3), while [12, 20)
        // shifts to [7, 15) and becomes [7, 10).
        const qint64 newBegin = std::max<qint64>(*shiftedBegin, 0);
        // Also drops everything when the length is 0 or negative, since the new begin is at least
        // 0.
        if (!(newBegin < count))
            continue;
        // start < e, so the shifted end is positive.
        const qint64 newEnd = std::min<qint64>(*shiftedEnd, count);
        // An entity that was empty in the document would stay empty, so it is left out.
        if (newBegin == newEnd)
            continue;
        element.insert(kBegin, double(newBegin));
        element.insert(kEnd, double(newEnd));
        kept.append(element);
    }
    // Only the array is replaced; the version and other root keys stay, so the result can be read
    // again.
    root.insert(kEntities, kept);
    return compact(root);
}

QList<qint64> TextEntity::prepareOutgoingMentions(QByteArray& json, const OutgoingMentionLookup& lookup)
{
    QList<qint64> ids;
    QJsonObject root;
    if (!readVersion1(json, &root))
        return ids;
    QJsonArray entities = root.value(kEntities).toArray();
    // The index advances only past elements that stay, because removal moves the next one into the
    // same place.
    for (int i = 0; i < entities.size();) {
        QJsonObject element = entities.at(i).toObject();
        if (!isMention(element)) {
            ++i;
            continue;
        }
        QJsonObject mention = element.value(kMention).toObject();
        const qint64 id = toInt64(mention.value(kContactId));
        // Without an id there is nobody to look up. Only the entity goes; the text is not changed
        // here.
        if (id == 0) {
            entities.removeAt(i);
            continue;
        }
        // The local id is taken out before the hash goes in, so it does not leave with the
        // message.
        mention.remove(kContactId);
        const QByteArray hash = lookup ? lookup(id) : QByteArray();
        mention.insert(kContactHash, QString::fromLatin1(hash.toHex()));
        element.insert(kMention, mention);
        entities.replace(i, element);
        // Ids follow document order, and a contact mentioned twice is listed twice.
        ids.append(id);
        ++i;
    }
    root.insert(kEntities, entities);
    json = compact(root);
    return ids;
}

QList<qint64> TextEntity::resolveIncomingMentions(QByteArray& json, QString& text, const IncomingMentionLookup& lookup)
{
    QList<qint64> ids;
    QJsonObject root;
    if (!readVersion1(json, &root))
        return ids;
    // How much longer the text has become through the names put in so far; negative when it has
    // shrunk. It applies to each later element in list order, whatever its position.
    qint64 shift = 0;
    QJsonArray entities = root.value(kEntities).toArray();
    for (int i = 0; i < entities.size();) {
        QJsonObject element = entities.at(i).toObject();
        const qint64 begin = toInt64(element.value(kBegin));
        const qint64 end = toInt64(element.value(kEnd));
        if (!isMention(element)) {
            if (shift != 0) {
                const std::optional<qint64> shiftedBegin = entitySum(begin, shift);
                const std::optional<qint64> shiftedEnd = entitySum(end, shift);
                // A position that would leave the 64-bit range cannot be moved, so the entity is
                // dropped.
                if (!shiftedBegin || !shiftedEnd) {
                    entities.removeAt(i);
                    continue;
                }
                element.insert(kBegin, double(*shiftedBegin));
                element.insert(kEnd, double(*shiftedEnd));
                entities.replace(i, element);
            }
            ++i;
            continue;
        }
        QJsonObject mention = element.value(kMention).toObject();
        const QByteArray hash = QByteArray::fromHex(mention.value(kContactHash).toString().toLatin1());
        const MentionContact contact = lookup ? lookup(hash) : MentionContact();
        // A received mention must cover an "@" and its name inside the text;
        // one that does not cannot be shown and is dropped like an unknown one.
        // The shift stays within the text's length, so b cannot overflow.
        const std::optional<qint64> b = entitySum(begin, shift);
        const std::optional<qint64> span = entityDifference(end, begin);
        // The length of the name without the leading character, which is not replaced; -1 marks a
        // span that is empty, reversed or too large to compute.
        const qint64 n = span && *span >= 1 ? *span - 1 : -1;
        // Written as a subtraction so that nothing can overflow: n is limited to the text size
        // first. In a text of 6 with n = 2, the largest begin is 3.
        const bool inText = b && *b >= 0 && n >= 0 && n <= text.size() && *b <= text.size() - 1 - n;
        // The entity goes but its text stays, so the shift does not change.
        if (contact.contactId <= 0 || !inText) {
            entities.removeAt(i);
            continue;
        }
        mention.remove(kContactHash);
        mention.insert(kContactId, double(contact.contactId));
        element.insert(kMention, mention);
        ids.append(contact.contactId);
        if (shift != 0)
            element.insert(kBegin, double(*b));
        const QString& name = contact.displayName;
        if (!name.isEmpty() && name != text.midRef(int(*b) + 1, int(n))) {
            // In "@ab hi" a mention [0, 3) of "Carol" has n = 2. The text becomes "@Carol hi", the
            // end 6 and the shift 3, so a later [4, 6) moves to [7, 9). The casts cannot cut
            // anything off, as inText bounds both values by the text size.
            text.replace(int(*b) + 1, int(n), name);
            // With the same length and no shift, the end in the document is already right.
            if (name.size() != n || shift != 0)
                element.insert(kEnd, double(*b + 1 + name.size()));
            // Raised only after this mention's own begin was moved, since its replacement affects
            // just what comes after it.
            shift += name.size() - n;
        } else if (shift != 0) {
            // The name is empty or already in the text, so the width stays and only earlier
            // replacements count.
            element.insert(kEnd, double(end + shift));
        }
        entities.replace(i, element);
        ++i;
    }
    root.insert(kEntities, entities);
    json = compact(root);
    return ids;
}

bool TextEntity::operator==(const TextEntity& other) const
{
    return begin_ == other.begin_ && end_ == other.end_ && type_ == other.type_ && attributes_ == other.attributes_;
}

void sortTextEntities(QList<TextEntity>& list)
{
    // The order renderTextWithEntities() relies on. Being stable, the sort keeps entities with
    // equal begin, end and type in their given order even if their attributes differ.
    std::stable_sort(list.begin(), list.end(), [](const TextEntity& a, const TextEntity& b) {
        if (a.begin() != b.begin())
            return a.begin() < b.begin();
        if (a.end() != b.end())
            return a.end() < b.end();
        return a.type() < b.type();
    });
}

} // namespace CoreApi
