// A chat's members by contact id: a map's results, in the order of the ids,
// whatever order they were put in.

#include "core/storages/chatmemberinfo.h"

#include <gtest/gtest.h>

namespace {

// Short form for expected values; without a description the text is empty.
ChatMemberInfo member(int role, const char* description = "")
{
    return ChatMemberInfo{role, QString::fromLatin1(description)};
}

TEST(ChatMembersTest, MembersAreKeptOncePerIdInTheOrderOfTheIds)
{
    ChatMembers members;
    EXPECT_TRUE(members.isEmpty());
    // The roles become 3, 1, 2 and 1 again: id 10 comes twice and the second insert replaces the
    // first, which leaves three members.
    for (const qint64 id : {30, 10, 20, 10})
        members.insert(id, member(int(id / 10)));
    members.insert(20, member(5, "admin"));
    EXPECT_EQ(members.size(), 3);
    EXPECT_EQ(members.keys(), (QList<qint64>{10, 20, 30}));
    EXPECT_EQ(members.value(20), member(5, "admin"));
    // A missing id gives a default member, or the fallback passed in, and is not added.
    EXPECT_EQ(members.value(40), ChatMemberInfo());
    EXPECT_EQ(members.value(40, member(7)), member(7));
    EXPECT_TRUE(members.contains(30));
    EXPECT_FALSE(members.contains(15));
    EXPECT_EQ(members.constBegin().key(), 10);
    EXPECT_EQ(members, (ChatMembers{{30, member(3)}, {20, member(5, "admin")}, {10, member(1)}}));

    QList<int> roles;
    // Iteration yields the values in id order: 10 has role 1, 20 has the replaced role 5 and 30
    // has role 3.
    for (const ChatMemberInfo& info : members)
        roles.append(info.role);
    EXPECT_EQ(roles, (QList<int>{1, 5, 3}));
}

TEST(ChatMembersTest, ChangesReachTheMemberOfTheIdOnly)
{
    ChatMembers members{{1, member(0)}, {2, member(0)}, {3, member(0)}};
    members[2].role = 4;
    // Writing through operator[] on a missing id first adds a default member, so 5 appears with
    // role 0.
    members[5].description = QStringLiteral("new");
    EXPECT_EQ(members.keys(), (QList<qint64>{1, 2, 3, 5}));
    EXPECT_EQ(members.value(2), member(4));
    EXPECT_EQ(members.value(5), member(0, "new"));

    const auto found = members.find(3);
    ASSERT_NE(found, members.end());
    // The iterator refers to the stored member, so the change needs no new insert.
    found.value().role = 2;
    EXPECT_EQ(members.value(3), member(2));
    EXPECT_EQ(members.find(4), members.end());
    EXPECT_EQ(members.constFind(4), members.constEnd());

    const ChatMembers copy = members;
    EXPECT_EQ(members.remove(1), 1);
    EXPECT_EQ(members.remove(1), 0);
    // erase() returns the member after the removed one. That is 5, as looking up 4 did not add it.
    const auto next = members.erase(members.find(3));
    ASSERT_NE(next, members.end());
    EXPECT_EQ(next.key(), 5);
    EXPECT_EQ(members.keys(), (QList<qint64>{2, 5}));
    EXPECT_EQ(copy.keys(), (QList<qint64>{1, 2, 3, 5})) << "a copy keeps its members";
    EXPECT_NE(members, copy);
    members.clear();
    EXPECT_TRUE(members.isEmpty());
}

}  // namespace
