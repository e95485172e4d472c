/*
 * Defines the shared Error values that other code refers to by name. The common ones pass their
 * category directly, while the database, broker, client and HTTP ones are built as a
 * category-specific type and then copied into a plain Error. Including the header here matters:
 * its extern declarations give these const objects external linkage, which a namespace-scope const
 * otherwise lacks.
 */
#include "messenger/errors.h"

#include "messenger/databasebrokererror.h"
#include "messenger/databaseerror.h"
#include "messenger/httperror.h"
#include "messenger/smapiclienterror.h"

namespace Messenger {
namespace Errors {

// Within this file the constants initialise from top to bottom, but nothing orders them against
// static objects of other source files, so a static initialiser elsewhere must not read them.
const Error NoError(Error::Common, 0, QByteArray());
const Error WrongUsage(Error::Common, 1401, "Wrong usage");
const Error SerializeError(Error::Common, 1402, "Serialize error");
const Error NotFound(Error::Common, 1403, "Not found");
const Error Timeout(Error::Common, 1404, "Timeout");
const Error InvalidParameter(Error::Common, 1405, "Invalid parameter");
const Error LegacyError(Error::Common, 1406, "Legacy error");
const Error UnableToCreateStatement = DatabaseError(10000, "Unable to create stmt");
// A code identifies an error only together with its category: 1 is used here and again for
// ClientCancelled.
const Error BrokerInvalidCryptoSession = DatabaseBrokerError(1, "Invalid crypto session");
const Error BrokerUnavailableComponent = DatabaseBrokerError(2402, "Unavailable component");
const Error BrokerWrongCommandId = DatabaseBrokerError(2402, "Wrong command id");
const Error BrokerNoFreeTokens = DatabaseBrokerError(2403, "No free tokens");
const Error BrokerAccessDenied = DatabaseBrokerError(2404, "Access denied");
const Error ClientCancelled = smapi::client::SMAPIClientError(1, "Cancelled");
const Error ClientNetworkError = smapi::client::SMAPIClientError(401, "Network error");
const Error ClientRequestTimeout = smapi::client::SMAPIClientError(401, "Request timeout");
// Successful statuses are Error values too, so holding one of these constants does not by itself
// mean failure.
const Error HttpOk = HttpError(200, "OK");
const Error HttpCreated = HttpError(201, "Created");
const Error HttpNonAuthoritativeInformation = HttpError(203, "Non-Authoritative Information");
const Error HttpBadRequest = HttpError(400, "Bad request");
const Error HttpUnauthorized = HttpError(401, "Unauthorized");
const Error HttpForbidden = HttpError(403, "Forbidden");
const Error HttpNotFound = HttpError(404, "Not found");
const Error HttpPayloadTooLarge = HttpError(413, "Payload too large");
const Error HttpUnsupportedMediaType = HttpError(415, "Unsupported media type");
const Error HttpAuthenticationTimeout = HttpError(419, "Authentication timeout");
const Error HttpRetryWith = HttpError(449, "Retry with");
const Error HttpInternalServerError = HttpError(500, "Internal server error");
const Error HttpServiceUnavailable = HttpError(503, "Service unavailable");
const Error HttpGatewayTimeout = HttpError(504, "Gateway timeout");

}  // namespace Errors
}  // namespace Messenger
