#include "messenger/jsonobjectreader.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <vector>

namespace Messenger {

namespace {

// Qt's parser refuses documents nested deeper than this.
constexpr size_t kJsonObjectReaderMaxDepth = 1024;

// Builds the values on a stack of open containers, so nesting in the input
// never grows the call stack.
class JsonObjectBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonObjectBuilder>
{
public:
    bool Null() { return add(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool value) { return add(QJsonValue(value)); }
    // Numbers arrive as their text and convert as Qt converts them: a whole
    // number that fits 64 bits stays an integer, anything else is the
    // correctly rounded double, and a number beyond the double range is
    // refused. (RapidJSON's own full-precision conversion is undefined for
    // some inputs.)
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        const QByteArray number = QByteArray::fromRawData(text, int(length));
        bool ok = false;
        if (number.indexOf('.') < 0 && number.indexOf('e') < 0 && number.indexOf('E') < 0) {
            const qint64 integer = number.toLongLong(&ok);
            if (ok)
                return add(QJsonValue(integer));
        }
        const double value = number.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
        return add(QJsonValue(value));
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        return add(QJsonValue(QString::fromUtf8(text, int(length))));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        open_.back().key = QString::fromUtf8(text, int(length));
        return true;
    }
    bool StartObject() { return start(true); }
    bool EndObject(rapidjson::SizeType) { return end(QJsonValue(open_.back().object)); }
    bool StartArray() { return start(false); }
    bool EndArray(rapidjson::SizeType) { return end(QJsonValue(open_.back().array)); }

    std::optional<QJsonObject> root() const { return root_; }

private:
    struct Open {
        bool isObject = false;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

    bool start(bool isObject)
    {
        if (open_.size() >= kJsonObjectReaderMaxDepth)
            return false;
        open_.emplace_back();
        open_.back().isObject = isObject;
        return true;
    }
    bool end(const QJsonValue& value)
    {
        open_.pop_back();
        if (open_.empty()) {
            if (!value.isObject())
                return false;
            root_ = value.toObject();
            return true;
        }
        return add(value);
    }
    bool add(const QJsonValue& value)
    {
        // A scalar root is no object document.
        if (open_.empty())
            return false;
        Open& top = open_.back();
        if (top.isObject)
            top.object.insert(top.key, value);
        else
            top.array.append(value);
        return true;
    }

    std::vector<Open> open_;
    std::optional<QJsonObject> root_;
};

}  // namespace

std::optional<QJsonObject> readJsonObject(const QByteArray& json)
{
    QByteArray input = json;
    if (input.startsWith("\xEF\xBB\xBF"))
        input.remove(0, 3);
    rapidjson::MemoryStream stream(input.constData(), size_t(input.size()));
    JsonObjectBuilder builder;
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    if (reader.Parse<kFlags>(stream, builder).IsError())
        return std::nullopt;
    // The reader takes a NUL byte for the end of the input; Qt calls what
    // follows it garbage.
    if (stream.Tell() != size_t(input.size()))
        return std::nullopt;
    return builder.root();
}

}  // namespace Messenger
