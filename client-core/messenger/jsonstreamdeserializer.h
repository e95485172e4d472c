#pragma once

#include "messenger/datadeserializer.h"

#include <QByteArray>

#include <vector>

namespace Messenger {

// Reads streamed JSON token by token, forward only. A value is found by
// passing over tokens up to the key of the wanted name; members it does not
// know are passed over, so data from a newer writer reads. Arrays are not
// accepted.
class JsonStreamDeserializer : public DataDeserializer
{
public:
    JsonStreamDeserializer();
    ~JsonStreamDeserializer() override;

    bool setData(const char* data, int length) override;
    int status() const override;

    bool readNull(const char* name, bool& isNull) override;
    bool readByteArray(const char* name, QByteArray& value) override;
    bool readInt64(const char* name, qint64& value) override;
    bool readUInt64(const char* name, quint64& value) override;
    bool readInt32(const char* name, qint32& value) override;
    bool readUInt32(const char* name, quint32& value) override;
    bool readInt16(const char* name, qint16& value) override;
    bool readUInt16(const char* name, quint16& value) override;
    bool readInt8(const char* name, qint8& value) override;
    bool readUInt8(const char* name, quint8& value) override;
    bool readBool(const char* name, bool& value) override;
    bool beginObject(const char* name) override;
    bool endObject() override;
    void useCurrentValue() override;

private:
    enum class TokenKind {
        Null,
        Bool,
        StartObject,
        Key,
        EndObject,
        Integer,
        Fractional,
        String,
    };

    struct Token {
        TokenKind kind = TokenKind::Null;
        bool boolean = false;
        // Integers: the 64 bits; aboveInt64 marks an unsigned value beyond
        // the signed 64-bit range, which only the 64-bit reads take.
        qint64 integer = 0;
        bool aboveInt64 = false;
        // Keys and strings: a slice of text_.
        int textOffset = 0;
        int textLength = 0;
    };

    class Collector;

    bool pull();
    // Makes the token of the named value current; a null name takes the next token.
    bool find(const char* name, bool usePending);
    bool fail();
    bool readInteger(const char* name, qint64& bits, bool& aboveInt64);
    template <typename T>
    bool readNumber(const char* name, T& value);
    const char* tokenText() const { return text_.constData() + current_.textOffset; }

    // RapidJSON 1.1.0 has no pull interface: its iterative reader runs over
    // the input once in setData and the tokens it reports are pulled from
    // here. Tokens up to a parse error are kept; the error is met where it
    // stands in the input.
    std::vector<Token> tokens_;
    QByteArray text_;
    size_t next_ = 0;
    Token current_;
    bool error_ = false;
    bool pending_ = false;
};

}  // namespace Messenger
