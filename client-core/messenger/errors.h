#pragma once

#include "messenger/error.h"

// The process-wide error constants: one definition each, built during static
// initialisation and never written afterwards. Each is stored as a plain
// Error; its kind only fixed the category.
namespace Messenger {
namespace Errors {

extern const Error NoError;
extern const Error WrongUsage;
extern const Error SerializeError;
extern const Error NotFound;
extern const Error Timeout;
extern const Error InvalidParameter;
extern const Error LegacyError;
extern const Error UnableToCreateStatement;
extern const Error BrokerInvalidCryptoSession;
extern const Error BrokerUnavailableComponent;
extern const Error BrokerWrongCommandId;
extern const Error BrokerNoFreeTokens;
extern const Error BrokerAccessDenied;
extern const Error ClientCancelled;
extern const Error ClientNetworkError;
extern const Error ClientRequestTimeout;
extern const Error HttpOk;
extern const Error HttpCreated;
extern const Error HttpNonAuthoritativeInformation;
extern const Error HttpBadRequest;
extern const Error HttpUnauthorized;
extern const Error HttpForbidden;
extern const Error HttpNotFound;
extern const Error HttpPayloadTooLarge;
extern const Error HttpUnsupportedMediaType;
extern const Error HttpAuthenticationTimeout;
extern const Error HttpRetryWith;
extern const Error HttpInternalServerError;
extern const Error HttpServiceUnavailable;
extern const Error HttpGatewayTimeout;

}  // namespace Errors
}  // namespace Messenger
