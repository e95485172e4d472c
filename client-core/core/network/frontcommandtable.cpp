/*
 * Routes each packet from the front server to the handler of its command code and turns what the
 * handler says into an outcome. The constructor fills the table through add(), which keeps the
 * handler alive in owned_ and enters a plain pointer to it in handlers_ for each of its codes.
 * dispatch() then needs one hash lookup per packet and changes nothing in the table itself.
 */
#include "core/network/frontcommandtable.h"

#include "core/network/frontaccountnotificationshandler.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontcallhandler.h"
#include "core/network/frontcertificateresultshandler.h"
#include "core/network/frontchatnotificationhandler.h"
#include "core/network/frontchatresultshandler.h"
#include "core/network/frontcontactactivityhandler.h"
#include "core/network/frontcontactresultshandler.h"
#include "core/network/frontcontinuesessionhandler.h"
#include "core/network/frontdeviceresultshandler.h"
#include "core/network/frontgroupcallhandler.h"
#include "core/network/frontgroupchatinfohandler.h"
#include "core/network/frontloginhandler.h"
#include "core/network/frontmessagenotificationhandler.h"
#include "core/network/frontmessageresultshandler.h"
#include "core/network/frontmodifiedchatshandler.h"
#include "core/network/frontmultipartresulthandler.h"
#include "core/network/frontreadpointerhandler.h"
#include "core/network/frontregistrationresultshandler.h"
#include "core/network/frontskippedhandler.h"
#include "core/utils/dcheckmessage.h"

// The order of the lines matters only if two families claim the same code, since add() keeps the
// earlier one.
FrontCommandTable::FrontCommandTable()
{
    // Each family enters its handlers on a line of its own, under its heading.

    // Session: nonce, login result, continuation, the server's keep-alive.
    add(std::make_unique<FrontLoginHandler>());
    add(std::make_unique<FrontContinueSessionHandler>());
    add(std::make_unique<FrontSkippedHandler>());

    // Request-bound results in parts.
    add(std::make_unique<FrontMultiPartResultHandler>());

    // Account, session, device and settings results.
    add(std::make_unique<FrontRegistrationResultsHandler>());
    add(std::make_unique<FrontCertificateResultsHandler>());
    add(std::make_unique<FrontDeviceResultsHandler>());
    add(std::make_unique<FrontAccountNotificationsHandler>());

    // Contact results and activity notifications.
    add(std::make_unique<FrontContactResultsHandler>());
    add(std::make_unique<FrontContactActivityHandler>());

    // Chat and group-chat results.
    add(std::make_unique<FrontChatResultsHandler>());
    add(std::make_unique<FrontGroupChatInfoHandler>());
    add(std::make_unique<FrontChatNotificationHandler>());

    // Message notifications and read pointers.
    add(std::make_unique<FrontMessageNotificationHandler>());
    add(std::make_unique<FrontReadPointerHandler>());
    add(std::make_unique<FrontMessageResultsHandler>());
    add(std::make_unique<FrontModifiedChatsHandler>());

    // Call signalling.
    add(std::make_unique<FrontCallHandler>());
    add(std::make_unique<FrontGroupCallHandler>());
}

void FrontCommandTable::add(std::unique_ptr<FrontCommandHandler> handler)
{
    if (!handler)
        return;
    for (quint16 command : handler->commands()) {
        DCHECK(!handlers_.contains(command)) << "front command entered twice:" << command;
        // QHash::insert would replace an existing entry, so this check is what lets the first
        // handler keep the code where DCHECK does not stop the program.
        if (!handlers_.contains(command))
            handlers_.insert(command, handler.get());
    }
    // Moving the unique_ptr moves ownership and not the object, so the pointers just entered in
    // handlers_ stay valid for the life of the table.
    owned_.push_back(std::move(handler));
}

FrontCommandTable::Outcome FrontCommandTable::dispatch(FrontendConnection& connection, quint16 command,
                                                       const QByteArray& body) const
{
    // value() gives a null pointer for a code that was not entered.
    FrontCommandHandler* handler = handlers_.value(command);
    if (!handler)
        return Outcome::Unknown;
    // The reader lives for this one call, so a handler must not keep a reference to it.
    FrontBodyReader reader(body);
    return handler->handle(connection, command, reader) ? Outcome::Handled : Outcome::Malformed;
}
