#include "core/utils/servicemessagetypes.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

const struct
{
    int code;
    const char* identifier;
} kTable[] = {
    {1, "com.zorvek.service.profileupdated.v2"},
    {2, "com.zorvek.service.contactlist.updated.v1"},
    {3, "com.zorvek.service.contactlist.imported.v1"},
    {4, "com.zorvek.service.sync.contacts"},
    {5, "com.zorvek.service.screenshot.taken"},
    {6, "com.zorvek.service.chat.messagesdeleted"},
    {7, "com.zorvek.service.chat.messagesdeleted.v2"},
    {8, "com.zorvek.service.chat.signlechatmessagesdeleted.v1"},
    {9, "com.zorvek.service.user.joined.messenger"},
    {10, "com.zorvek.service.editmessage"},
    {11, "com.zorvek.service.newdeviceauthorized"},
    {12, "com.zorvek.service.groupchat.created.v4"},
    {13, "com.zorvek.service.groupchat.useradded.v2"},
    {14, "com.zorvek.service.groupchat.userexcluded.v2"},
    {15, "com.zorvek.service.groupchat.youareadded.v3"},
    {16, "com.zorvek.service.groupchat.youareexcluded.v2"},
    {17, "com.zorvek.service.groupchat.accepted"},
    {18, "com.zorvek.service.groupchat.userexit.v2"},
    {19, "com.zorvek.service.groupchat.admin.assigned"},
    {20, "com.zorvek.service.groupchat.admin.unassigned"},
    {21, "com.zorvek.service.groupchat.closed.v2"},
    {22, "com.zorvek.service.groupchat.deleted"},
    {23, "com.zorvek.service.groupchat.deletedbyadmin"},
    {24, "com.zorvek.service.groupchat.mutechanged"},
    {25, "com.zorvek.service.groupchat.namechanged.v2"},
    {26, "com.zorvek.service.groupchat.avatarchanged.v2"},
    {27, "com.zorvek.service.missedcall"},
    {28, "com.zorvek.service.conferencecall.started"},
    {29, "com.zorvek.service.groupchat.callended"},
    {31, "com.zorvek.service.groupchat.joined"},
    {32, "com.zorvek.service.import.contacts.from.addressbook"},
    {33, "com.zorvek.service.editmessage.v2"},
};

}  // namespace

TEST(ServiceMessageTypesTest, EveryIdentifierGivesItsCode)
{
    for (const auto& row : kTable)
        EXPECT_EQ(CoreApi::serviceMessageTypeCode(QByteArray(row.identifier)), row.code) << row.identifier;
    EXPECT_EQ(CoreApi::serviceMessageTypeCodes.size(), 32);
    const QList<qint32> codes = CoreApi::serviceMessageTypeCodes.values();
    EXPECT_EQ(QSet<qint32>(codes.begin(), codes.end()).size(), 32);
    EXPECT_FALSE(codes.contains(0));
    EXPECT_FALSE(codes.contains(30));
}

TEST(ServiceMessageTypesTest, NearMissesAreUnknown)
{
    const char* const nearMisses[] = {
        "com.zorvek.service.EditMessage",        // letter case
        "COM.ZORVEK.SERVICE.MISSEDCALL",         // letter case
        "com.zorvek.service.editmessage.v3",     // another version suffix
        "com.zorvek.service.sync.contacts.v1",   // a suffix the entry lacks
        "com.zorvek.service.profileupdated",     // suffix missing
        " com.zorvek.service.missedcall",        // leading space
        "com.zorvek.service.missedcall ",        // trailing space
        "com.zorvek.service.missedcall\n",       // trailing line break
        "com.zorvek.service.",                   // prefix only
        "",
    };
    for (const char* text : nearMisses)
        EXPECT_EQ(CoreApi::serviceMessageTypeCode(QByteArray(text)), 0) << '"' << text << '"';
}
