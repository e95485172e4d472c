/*
 * Turns streamed JSON into a flat token list once, then answers named reads from that list.
 * setData runs the parser, whose callbacks append to tokens_ and, for keys and strings, to text_.
 * Each read goes through find, which moves next_ forward and copies the token it stops at into
 * current_, so members must be asked for in the order they stand in the input. A failure sets
 * error_, which status reports as 1 until the next setData.
 */
#include "messenger/jsonstreamdeserializer.h"

#include "messenger/jsonintegers.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <limits>

namespace Messenger {

// Records what RapidJSON's reader reports, one token each.
class JsonStreamDeserializer::Collector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Collector>
{
public:
    Collector(std::vector<Token>& tokens, QByteArray& text)
        : tokens_(tokens)
        , text_(text)
    {
    }

    bool Null() { return add(TokenKind::Null); }
    bool Bool(bool value)
    {
        Token token;
        token.kind = TokenKind::Bool;
        token.boolean = value;
        return add(token);
    }
    bool Int(int value) { return integer(value, false); }
    // Widening to 64 bits first keeps values above the signed 32-bit range positive, such as
    // 4294967295.
    bool Uint(unsigned value) { return integer(qint64(value), false); }
    bool Int64(int64_t value) { return integer(value, false); }
    bool Uint64(uint64_t value)
    {
        // The bits are kept and the flag tells how to read them: 18446744073709551615 is stored as
        // -1 with the flag set, while 5000000000 is stored as itself with the flag clear.
        return integer(qint64(value), value > quint64(std::numeric_limits<qint64>::max()));
    }
    // A number with a fraction or exponent, such as 1.5 or 1e3, keeps only its kind, so an integer
    // read of it fails.
    bool Double(double) { return add(TokenKind::Fractional); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return textToken(TokenKind::String, text, length); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return textToken(TokenKind::Key, text, length); }
    bool StartObject() { return add(TokenKind::StartObject); }
    bool EndObject(rapidjson::SizeType) { return add(TokenKind::EndObject); }
    // Arrays stop the reader with an error.
    bool StartArray()
    {
        // Returning false ends the parse; the flag lets setData tell this stop from a syntax
        // error, after which the tokens are kept.
        arrayMet_ = true;
        return false;
    }
    // Part of the handler interface; StartArray has already stopped the parse.
    bool EndArray(rapidjson::SizeType) { return false; }

    bool arrayMet() const { return arrayMet_; }

private:
    bool add(TokenKind kind)
    {
        Token token;
        token.kind = kind;
        return add(token);
    }
    bool add(const Token& token)
    {
        tokens_.push_back(token);
        return true;
    }
    bool integer(qint64 value, bool aboveInt64)
    {
        Token token;
        token.kind = TokenKind::Integer;
        token.integer = value;
        token.aboveInt64 = aboveInt64;
        return add(token);
    }
    bool textToken(TokenKind kind, const char* text, rapidjson::SizeType length)
    {
        Token token;
        token.kind = kind;
        // An offset is stored rather than a pointer, because later appends may reallocate text_.
        // The text must be copied here, as the reader's own buffer for it does not outlive the
        // callback.
        token.textOffset = text_.size();
        token.textLength = int(length);
        text_.append(text, int(length));
        return add(token);
    }

    std::vector<Token>& tokens_;
    QByteArray& text_;
    bool arrayMet_ = false;
};

JsonStreamDeserializer::JsonStreamDeserializer()
    : DataDeserializer(DataSerializer::JsonStream)
{
}

JsonStreamDeserializer::~JsonStreamDeserializer() = default;

bool JsonStreamDeserializer::setData(const char* data, int length)
{
    tokens_.clear();
    text_.clear();
    next_ = 0;
    current_ = Token();
    error_ = false;
    pending_ = false;
    // Empty input is accepted and leaves no tokens, so the first read that needs one fails
    // instead.
    if (!data || length <= 0)
        return true;
    rapidjson::MemoryStream input(data, size_t(length));
    Collector collector(tokens_, text_);
    rapidjson::Reader reader;
    // Iterative: nesting depth in the input never grows the call stack.
    reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(input, collector);
    // No record holds an array: input with one anywhere is not ours, even
    // where the array lies past everything a reader would ask for.
    if (collector.arrayMet()) {
        tokens_.clear();
        text_.clear();
    }
    return true;
}

int JsonStreamDeserializer::status() const { return error_ ? 1 : 0; }

bool JsonStreamDeserializer::fail()
{
    error_ = true;
    return false;
}

bool JsonStreamDeserializer::pull()
{
    // Running out of tokens is an error, whether the input ended properly or the parse broke off
    // there.
    if (next_ >= tokens_.size())
        return fail();
    current_ = tokens_[next_++];
    return true;
}

bool JsonStreamDeserializer::find(const char* name, bool usePending)
{
    // After readNull has reached a value that is not null, useCurrentValue lets the next read take
    // that same token. For {"a":5}, readNull stops at 5, and readInt32 then returns 5 without
    // moving on.
    if (usePending && pending_) {
        pending_ = false;
        return true;
    }
    pending_ = false;
    if (!name)
        return pull();
    const size_t nameLength = std::strlen(name);
    // Looking for b in {"a":1,"b":2} passes the object start, a and 1, matches b and pulls 2. A
    // name that is not found uses up the remaining tokens and sets the error.
    while (pull()) {
        if (current_.kind == TokenKind::Key && size_t(current_.textLength) == nameLength
            && std::memcmp(tokenText(), name, nameLength) == 0)
            return pull();
    }
    return false;
}

bool JsonStreamDeserializer::beginObject(const char* name)
{
    if (!find(name, true))
        return false;
    return current_.kind == TokenKind::StartObject || fail();
}

bool JsonStreamDeserializer::endObject()
{
    // Never fails, so that members a newer writer added are passed over.
    if (!error_ && (!pull() || current_.kind != TokenKind::EndObject))
        error_ = true;
    return true;
}

void JsonStreamDeserializer::useCurrentValue() { pending_ = true; }

bool JsonStreamDeserializer::readNull(const char* name, bool& isNull)
{
    // Passing false drops any pending value, so this call moves forward even after
    // useCurrentValue.
    if (!find(name, false))
        return false;
    isNull = current_.kind == TokenKind::Null;
    return true;
}

bool JsonStreamDeserializer::readByteArray(const char* name, QByteArray& value)
{
    if (!find(name, true))
        return false;
    if (current_.kind != TokenKind::String)
        return fail();
    // Copies the slice, so the result stays valid when the next setData clears text_.
    value = QByteArray(tokenText(), current_.textLength);
    return true;
}

bool JsonStreamDeserializer::readBool(const char* name, bool& value)
{
    if (!find(name, true))
        return false;
    if (current_.kind != TokenKind::Bool)
        return fail();
    value = current_.boolean;
    return true;
}

bool JsonStreamDeserializer::readInteger(const char* name, qint64& bits, bool& aboveInt64)
{
    if (!find(name, true))
        return false;
    if (current_.kind != TokenKind::Integer)
        return fail();
    bits = current_.integer;
    aboveInt64 = current_.aboveInt64;
    return true;
}

template <typename T>
bool JsonStreamDeserializer::readNumber(const char* name, T& value)
{
    qint64 bits = 0;
    bool aboveInt64 = false;
    // Both ways of failing leave the error set: readInteger sets it itself, and a value refused by
    // storeJsonInteger sets it through fail.
    return readInteger(name, bits, aboveInt64) && (storeJsonInteger(bits, aboveInt64, value) || fail());
}

bool JsonStreamDeserializer::readInt64(const char* name, qint64& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readUInt64(const char* name, quint64& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readInt32(const char* name, qint32& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readUInt32(const char* name, quint32& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readInt16(const char* name, qint16& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readUInt16(const char* name, quint16& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readInt8(const char* name, qint8& value) { return readNumber(name, value); }

bool JsonStreamDeserializer::readUInt8(const char* name, quint8& value) { return readNumber(name, value); }

}  // namespace Messenger
