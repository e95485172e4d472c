/*
 * Overlays stored settings on a default-built set of time-outs. Each field's current value is
 * passed as the fallback, so the defaults are kept in the struct alone.
 */
#include "core/network/frontrequesttimeouts.h"

#include "core/storages/settings.h"

FrontRequestTimeouts FrontRequestTimeouts::fromSettings(zorvek::settings::Settings& settings)
{
    FrontRequestTimeouts timeouts;
    // Without a stored command_timeout this stays 30000. A new configurable time-out needs a
    // field, a key and a line here.
    timeouts.command = settings.getInt(QString::fromLatin1(CommandKey), timeouts.command);
    timeouts.contactCard = settings.getInt(QString::fromLatin1(ContactCardKey), timeouts.contactCard);
    timeouts.chatInfo = settings.getInt(QString::fromLatin1(ChatInfoKey), timeouts.chatInfo);
    timeouts.newUser = settings.getInt(QString::fromLatin1(NewUserKey), timeouts.newUser);
    timeouts.repeatCode = settings.getInt(QString::fromLatin1(RepeatCodeKey), timeouts.repeatCode);
    timeouts.passwordChange = settings.getInt(QString::fromLatin1(PasswordChangeKey), timeouts.passwordChange);
    return timeouts;
}
