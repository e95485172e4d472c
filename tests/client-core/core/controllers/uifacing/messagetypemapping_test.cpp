/*
 * Checks the lookups that turn a message's type identifier into a number for its kind, a kind back
 * into an identifier, and a service identifier into the number of its event. Each test runs a
 * table of inputs and expected values through one loop and prints the input of a row that fails.
 * The numbers are written out, so a renumbered enum shows up here.
 */
#include "core/controllers/uifacing/messagetypemapping.h"

#include <gtest/gtest.h>

using namespace CoreApi;

TEST(MessageTypeMappingTest, TheRulesInOrderDecideTheMessageKind)
{
    // The longer name with a preview gives 8 and not the 0 of the name it begins with, and a known
    // name with an extra digit gives 11, so these names are compared whole. Service identifiers
    // give 3 whatever follows the service part. Other names under the common prefix, and the bare
    // prefix, give 11; anything else gives 2, as does the upper-case spelling, since case counts.
    const std::pair<const char*, int> cases[] = {
        {"com.zorvek.textmessage", 0},
        {"com.zorvek.textmessagewithpreview", 8},
        {"com.zorvek.voicemessage", 1},
        {"com.zorvek.service.groupchat.joined", 3},
        {"com.zorvek.service.missedcall", 3},
        {"com.zorvek.imagemessage", 4},
        {"com.zorvek.stickermessage", 5},
        {"com.zorvek.backup", 6},
        {"com.zorvek.contactmessage", 7},
        {"com.zorvek.removedmessage", 10},
        {"com.zorvek.minibubble", 9},
        {"com.zorvek.x", 11},
        {"com.zorvek", 11},
        {"COM.ZORVEK.TEXTMESSAGE", 2},
        {"com.zorvek.textmessage2", 11},
        {"application/octet-stream", 2},
        {"", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(MessageTypeMapping::mimeTypeOf(c.first)), c.second) << c.first;
}

TEST(MessageTypeMappingTest, TheReverseTableGivesTheIdentifierOfEachKind)
{
    // This is not a full inverse. Kind 3 gives only the bare prefix, which the forward lookup
    // reads as 11, and kinds 2 and 11 have no identifier. Numbers outside the table, such as 12
    // and -1, give an empty one too.
    const std::pair<int, const char*> cases[] = {
        {0, "com.zorvek.textmessage"},    {1, "com.zorvek.voicemessage"},
        {2, ""},                          {3, "com.zorvek"},
        {4, "com.zorvek.imagemessage"},   {5, "com.zorvek.stickermessage"},
        {6, "com.zorvek.backup"},         {7, "com.zorvek.contactmessage"},
        {8, "com.zorvek.textmessagewithpreview"},
        {9, "com.zorvek.minibubble"},     {10, "com.zorvek.removedmessage"},
        {11, ""},                         {12, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageTypeMapping::typeIdentifierOf(c.first), QByteArray(c.second)) << c.first;
}

TEST(MessageTypeMappingTest, ServiceIdentifiersGiveTheGroupOrTheChannelValue)
{
    struct Case
    {
        const char* identifier;
        int group;
        int channel;
    };
    // A group and a channel often have different numbers for one event: a created chat is 3 or 22.
    // A .v2 ending changes nothing. Unassigning an admin is 16 for a group but 29 for a channel,
    // next to the 28 for assigning. An identifier without a number of its own gives 0, even one
    // that counts as a service message, such as groupchat.joined.
    const Case cases[] = {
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
        {"com.zorvek.service.groupchat.joined", 0, 0},
        {"com.zorvek.textmessage", 0, 0},
        {"", 0, 0},
    };
    // The flag chooses the column: false the group's number, true the channel's.
    for (const Case& c : cases) {
        EXPECT_EQ(MessageTypeMapping::serviceMessageTypeOf(c.identifier, false), c.group) << c.identifier;
        EXPECT_EQ(MessageTypeMapping::serviceMessageTypeOf(c.identifier, true), c.channel) << c.identifier;
    }
}
