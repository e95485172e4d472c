#pragma once

#include <QByteArray>
#include <QMetaType>

namespace Messenger {

// The error value that crosses every layer. Category 0 with code 0 and an
// empty message is success. Equality looks at category and code only.
class Error
{
public:
    enum Category : int {
        Common = 0,
        Network = 1,
        Database = 2,
        DatabaseBrokerService = 3,
        SMAPIService = 4,
        SMAPIClient = 5,
        HTTPError = 6,
    };

    Error() = default;
    Error(int category, int code, const QByteArray& message);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    virtual ~Error();

    int category() const { return category_; }
    int code() const { return code_; }
    const QByteArray& message() const { return message_; }
    const QByteArray& details() const { return details_; }

    void setCategory(int category) { category_ = category; }
    void setCode(int code) { code_ = code; }
    void setMessage(const QByteArray& message) { message_ = message; }
    void setDetails(const QByteArray& details) { details_ = details; }

    // Category 0, code 0 and an empty message.
    bool isSuccess() const { return category_ == Common && code_ == 0 && message_.isEmpty(); }

    // "Error: <code> [<category text>]:  <message>" (two blanks after the colon).
    QByteArray toString() const;

    // The text shown for a category; "Unknown category" for any other value.
    static const char* categoryText(int category);

    bool operator==(const Error& other) const { return category_ == other.category_ && code_ == other.code_; }
    bool operator!=(const Error& other) const { return !(*this == other); }

private:
    int category_ = Common;
    int code_ = 0;
    QByteArray message_;
    QByteArray details_;
};

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::Error)
