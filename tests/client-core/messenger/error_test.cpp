/*
 * Pins down how an error value behaves: its printed form, its equality, its success test and the
 * predefined constants. Identity rests on the pair of category and code, while message and details
 * are carried along as information. Because of that, an error built at run time can be compared
 * with a constant as a condition, and two constants with the same pair count as the same
 * condition.
 */
#include "messenger/databasebrokererror.h"
#include "messenger/databaseerror.h"
#include "messenger/error.h"
#include "messenger/errors.h"
#include "messenger/httperror.h"
#include "messenger/smapiclienterror.h"

#include <gtest/gtest.h>

using Messenger::Error;
namespace Errors = Messenger::Errors;

TEST(ErrorTest, ToStringHasTwoBlanksBeforeTheMessage)
{
    struct Case {
        Error error;
        const char* text;
    };
    // The code comes before the category name, and the category number itself is not printed.
    // Numbers without a name, here 7 and -1, share one fallback label. An empty message still
    // leaves both blanks at the end of the text.
    const Case cases[] = {
        {Error(6, 404, "Not found"), "Error: 404 [HTTPError]:  Not found"},
        {Error(0, 1402, "Serialize error"), "Error: 1402 [Common]:  Serialize error"},
        {Error(1, 7, "x"), "Error: 7 [Network]:  x"},
        {Error(2, 10000, ""), "Error: 10000 [Database]:  "},
        {Error(3, 1, "a"), "Error: 1 [DatabaseBrokerService]:  a"},
        {Error(4, 2, "b"), "Error: 2 [SMAPIService]:  b"},
        {Error(5, -3, "c"), "Error: -3 [SMAPIClient]:  c"},
        {Error(7, 1, "d"), "Error: 1 [Unknown category]:  d"},
        {Error(-1, 1, "e"), "Error: 1 [Unknown category]:  e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.toString(), QByteArray(c.text));
}

TEST(ErrorTest, EqualityComparesCategoryAndCodeOnly)
{
    Error a(6, 404, "Not found");
    Error b(6, 404, "something else");
    // Now b differs from a in both message and details, so the equality below shows that neither
    // is compared.
    b.setDetails("body");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_NE(a, Error(5, 404, "Not found"));
    EXPECT_NE(a, Error(6, 405, "Not found"));
}

TEST(ErrorTest, DefaultIsSuccessAndKindsFixTheCategory)
{
    const Error none;
    EXPECT_EQ(none.category(), 0);
    EXPECT_EQ(none.code(), 0);
    EXPECT_TRUE(none.message().isEmpty());
    EXPECT_TRUE(none.details().isEmpty());
    EXPECT_TRUE(none.isSuccess());
    // The success test is stricter than equality: this value equals the default error, since both
    // have category 0 and code 0, yet its message keeps it from counting as a success. Code that
    // replaces one check with the other changes behaviour for such values.
    EXPECT_FALSE(Error(0, 0, "text").isSuccess());

    // The derived kinds take only a code and a message; the type supplies the category, for
    // instance 6 for an HTTP error whose code is the status.
    EXPECT_EQ(Messenger::DatabaseError(1, "m").category(), 2);
    EXPECT_EQ(Messenger::DatabaseBrokerError(1, "m").category(), 3);
    EXPECT_EQ(Messenger::smapi::client::SMAPIClientError(1, "m").category(), 5);
    const Messenger::HttpError http(401, "m");
    EXPECT_EQ(http.category(), 6);
    EXPECT_EQ(http.code(), 401);
    EXPECT_EQ(http.message(), QByteArray("m"));
}

TEST(ErrorTest, ConstantsCarryTheirCategoryCodeAndMessage)
{
    struct Case {
        // A reference, so the checks read the shared constant itself and not a copy made for the
        // table.
        const Error& constant;
        int category;
        int code;
        const char* message;
    };
    // The pair is not unique: 3/2402 and 5/401 each occur twice, so those constants differ only in
    // their message. Changing a number here changes which run-time errors match the constant.
    const Case cases[] = {
        {Errors::NoError, 0, 0, ""},
        {Errors::WrongUsage, 0, 1401, "Wrong usage"},
        {Errors::SerializeError, 0, 1402, "Serialize error"},
        {Errors::NotFound, 0, 1403, "Not found"},
        {Errors::Timeout, 0, 1404, "Timeout"},
        {Errors::InvalidParameter, 0, 1405, "Invalid parameter"},
        {Errors::LegacyError, 0, 1406, "Legacy error"},
        {Errors::UnableToCreateStatement, 2, 10000, "Unable to create stmt"},
        {Errors::BrokerInvalidCryptoSession, 3, 1, "Invalid crypto session"},
        {Errors::BrokerUnavailableComponent, 3, 2402, "Unavailable component"},
        {Errors::BrokerWrongCommandId, 3, 2402, "Wrong command id"},
        {Errors::BrokerNoFreeTokens, 3, 2403, "No free tokens"},
        {Errors::BrokerAccessDenied, 3, 2404, "Access denied"},
        {Errors::ClientCancelled, 5, 1, "Cancelled"},
        {Errors::ClientNetworkError, 5, 401, "Network error"},
        {Errors::ClientRequestTimeout, 5, 401, "Request timeout"},
        {Errors::HttpOk, 6, 200, "OK"},
        {Errors::HttpCreated, 6, 201, "Created"},
        {Errors::HttpNonAuthoritativeInformation, 6, 203, "Non-Authoritative Information"},
        {Errors::HttpBadRequest, 6, 400, "Bad request"},
        {Errors::HttpUnauthorized, 6, 401, "Unauthorized"},
        {Errors::HttpForbidden, 6, 403, "Forbidden"},
        {Errors::HttpNotFound, 6, 404, "Not found"},
        {Errors::HttpPayloadTooLarge, 6, 413, "Payload too large"},
        {Errors::HttpUnsupportedMediaType, 6, 415, "Unsupported media type"},
        {Errors::HttpAuthenticationTimeout, 6, 419, "Authentication timeout"},
        {Errors::HttpRetryWith, 6, 449, "Retry with"},
        {Errors::HttpInternalServerError, 6, 500, "Internal server error"},
        {Errors::HttpServiceUnavailable, 6, 503, "Service unavailable"},
        {Errors::HttpGatewayTimeout, 6, 504, "Gateway timeout"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure report, since the checks in the loop share the same source
        // lines.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.constant.category(), c.category);
        EXPECT_EQ(c.constant.code(), c.code);
        EXPECT_EQ(c.constant.message(), QByteArray(c.message));
        EXPECT_TRUE(c.constant.details().isEmpty());
    }
}

TEST(ErrorTest, ConstantsCompareAsConditions)
{
    EXPECT_EQ(Errors::NoError, Error(0, 0, "whatever"));
    EXPECT_EQ(Messenger::HttpError(401, "any"), Errors::HttpUnauthorized);
    const Messenger::smapi::client::SMAPIClientError runtime(401, "other");
    // One run-time error with 5/401 matches both constants, so a comparison cannot tell a network
    // error from a request timeout.
    EXPECT_EQ(runtime, Errors::ClientNetworkError);
    EXPECT_EQ(runtime, Errors::ClientRequestTimeout);
    EXPECT_EQ(Errors::BrokerUnavailableComponent, Errors::BrokerWrongCommandId);
    // The reverse case: the texts are equal, but the pairs are 0/1403 and 6/404, so the errors
    // differ.
    EXPECT_EQ(Errors::NotFound.message(), Errors::HttpNotFound.message());
    EXPECT_NE(Errors::NotFound, Errors::HttpNotFound);
}

TEST(ErrorTest, CopyOfAConstantIsIndependent)
{
    Error result = Errors::SerializeError;
    result.setDetails("undecodable body");
    EXPECT_EQ(result.details(), QByteArray("undecodable body"));
    // Details set on the copy must not reach the constant, or one failure's text would show up in
    // later uses of it. The copy still equals the constant because details are not compared.
    EXPECT_TRUE(Errors::SerializeError.details().isEmpty());
    EXPECT_EQ(result, Errors::SerializeError);
}
