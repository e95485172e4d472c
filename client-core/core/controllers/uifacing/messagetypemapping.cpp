/*
 * Translates message type identifiers into the numeric kinds used by the program, and kinds back
 * into identifiers. An ordered rule table yields the general kind, and a second table yields the
 * number of a service message, which may differ between groups and channels. The lookups keep no
 * state beyond static tables that are built on first use.
 */
#include "core/controllers/uifacing/messagetypemapping.h"

#include <QHash>
#include <QMultiHash>

namespace CoreApi {

namespace {

// With prefix set, every identifier that starts with the text matches; otherwise the whole
// identifier must be equal.
struct MessageTypeMappingRule
{
    const char* identifier;
    bool prefix;
    MessageMimeType mimeType;
};

// Checked in order; the first match decides. The text kind with a preview
// precedes the prefix test that would otherwise catch it.
const MessageTypeMappingRule kMessageTypeMappingRules[] = {
    {"com.zorvek.textmessage", false, MessageMimeText},
    {"com.zorvek.textmessagewithpreview", false, MessageMimeTextWithPreview},
    {"com.zorvek.voicemessage", false, MessageMimeVoice},
    {"com.zorvek.service", true, MessageMimeService},
    {"com.zorvek.imagemessage", false, MessageMimeImage},
    {"com.zorvek.stickermessage", false, MessageMimeSticker},
    {"com.zorvek.backup", false, MessageMimeBackup},
    {"com.zorvek.contactmessage", false, MessageMimeContact},
    {"com.zorvek.removedmessage", false, MessageMimeRemoved},
    {"com.zorvek.minibubble", false, MessageMimeMiniBubble},
    {"com.zorvek", true, MessageMimeOtherOwn},
};

// The channel number must not be smaller than the group number, because serviceMessageTypeOf tells
// the two apart by size. Neither may be 0, which is the answer for an unknown identifier.
struct MessageTypeMappingService
{
    const char* identifier;
    ServiceMessageType group;
    ServiceMessageType channel;
};

const MessageTypeMappingService kMessageTypeMappingServices[] = {
    {"com.zorvek.service.missedcall", 1, 1},
    {"com.zorvek.service.singlechat.created", 2, 2},
    {"com.zorvek.service.groupchat.created", 3, 22},
    {"com.zorvek.service.groupchat.useradded", 4, 23},
    {"com.zorvek.service.groupchat.useradded.v2", 4, 23},
    {"com.zorvek.service.groupchat.userexcluded", 5, 24},
    {"com.zorvek.service.groupchat.userexcluded.v2", 5, 24},
    {"com.zorvek.service.groupchat.userexit", 6, 25},
    {"com.zorvek.service.groupchat.userexit.v2", 6, 25},
    {"com.zorvek.service.groupchat.namechanged", 7, 26},
    {"com.zorvek.service.groupchat.namechanged.v2", 7, 26},
    {"com.zorvek.service.groupchat.avatarchanged", 8, 27},
    {"com.zorvek.service.groupchat.avatarchanged.v2", 8, 27},
    {"com.zorvek.service.groupchat.admin.assigned", 9, 28},
    {"com.zorvek.service.groupchat.closed", 10, 30},
    {"com.zorvek.service.groupchat.closed.v2", 10, 30},
    {"com.zorvek.service.groupchat.youareexcluded", 11, 31},
    {"com.zorvek.service.groupchat.youareexcluded.v2", 11, 31},
    {"com.zorvek.service.groupchat.accepted", 12, 32},
    {"com.zorvek.service.conferencecall.started", 13, 13},
    {"com.zorvek.service.groupchat.callended", 14, 14},
    {"com.zorvek.service.chat.messagesdeleted", 15, 15},
    {"com.zorvek.service.groupchat.admin.unassigned", 16, 29},
    {"com.zorvek.service.user.joined.messenger", 17, 17},
    {"com.zorvek.service.screenshot.taken", 20, 20},
    {"com.zorvek.service.newdeviceauthorized", 21, 21},
};

}  // namespace

// An identifier ending in "service.missedcall" under the own prefix meets the service rule before
// the general one. An unlisted name under that prefix falls to the last rule and gives
// MessageMimeOtherOwn, and anything else, an empty identifier included, is a file.
MessageMimeType MessageTypeMapping::mimeTypeOf(const QByteArray& typeIdentifier)
{
    for (const MessageTypeMappingRule& rule : kMessageTypeMappingRules) {
        if (rule.prefix ? typeIdentifier.startsWith(rule.identifier) : typeIdentifier == rule.identifier)
            return rule.mimeType;
    }
    return MessageMimeFile;
}

// The file and other-own kinds have no single identifier and give an empty array, as does a number
// missing from the table, so an empty result does not tell these cases apart.
QByteArray MessageTypeMapping::typeIdentifierOf(int mimeType)
{
    static const QHash<int, QByteArray> identifiers{
        {MessageMimeText, "com.zorvek.textmessage"},
        {MessageMimeVoice, "com.zorvek.voicemessage"},
        {MessageMimeFile, QByteArray()},
        {MessageMimeService, "com.zorvek"},
        {MessageMimeImage, "com.zorvek.imagemessage"},
        {MessageMimeSticker, "com.zorvek.stickermessage"},
        {MessageMimeBackup, "com.zorvek.backup"},
        {MessageMimeContact, "com.zorvek.contactmessage"},
        {MessageMimeTextWithPreview, "com.zorvek.textmessagewithpreview"},
        {MessageMimeMiniBubble, "com.zorvek.minibubble"},
        {MessageMimeRemoved, "com.zorvek.removedmessage"},
        {MessageMimeOtherOwn, QByteArray()},
    };
    return identifiers.value(mimeType);
}

// Returns 0 for an identifier that is not in the table. The table is built once, on the first
// call, and only read afterwards.
ServiceMessageType MessageTypeMapping::serviceMessageTypeOf(const QByteArray& typeIdentifier, bool channel)
{
    // Identifiers with one value for every chat hold it once; the others hold
    // the group value and the channel value.
    static const QMultiHash<QByteArray, ServiceMessageType> table = [] {
        QMultiHash<QByteArray, ServiceMessageType> built;
        for (const MessageTypeMappingService& entry : kMessageTypeMappingServices) {
            built.insert(entry.identifier, entry.group);
            if (entry.channel != entry.group)
                built.insert(entry.identifier, entry.channel);
        }
        return built;
    }();
    const QList<ServiceMessageType> values = table.values(typeIdentifier);
    if (values.isEmpty())
        return 0;
    // The hash does not say which value was the group's, so the smaller is taken as group and the
    // larger as channel. For "groupchat.created" the values 3 and 22 give 3 for a group and 22 for
    // a channel; "missedcall" holds only 1 and gives 1 for both.
    ServiceMessageType group = values.first();
    ServiceMessageType channelValue = group;
    for (ServiceMessageType value : values) {
        group = qMin(group, value);
        channelValue = qMax(channelValue, value);
    }
    return channel ? channelValue : group;
}

}  // namespace CoreApi
