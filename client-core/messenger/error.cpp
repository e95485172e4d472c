/*
 * Builds error values and turns them into text for display, with the category number replaced by
 * its name.
 */
#include "messenger/error.h"

namespace Messenger {

Error::Error(int category, int code, const QByteArray& message)
    : category_(category)
    , code_(code)
    , message_(message)
{
}

Error::~Error() = default;

// Takes any int, since setCategory does not check its value. The result is a string literal that
// nobody frees.
const char* Error::categoryText(int category)
{
    switch (category) {
    case Common: return "Common";
    case Network: return "Network";
    case Database: return "Database";
    case DatabaseBrokerService: return "DatabaseBrokerService";
    case SMAPIService: return "SMAPIService";
    case SMAPIClient: return "SMAPIClient";
    case HTTPError: return "HTTPError";
    }
    return "Unknown category";
}

// Category 1 with code 5 and message "timeout" gives "Error: 5 [Network]:  timeout"; the details
// are left out.
QByteArray Error::toString() const
{
    QByteArray text("Error: ");
    text += QByteArray::number(code_);
    text += " [";
    text += categoryText(category_);
    text += "]:  ";
    text += message_;
    return text;
}

}  // namespace Messenger
