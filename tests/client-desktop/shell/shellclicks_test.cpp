// The hook's clicks as a person's: on what the window shows, however soon
// after the command that changed it they come.
#include "shellclient.h"

#include <gtest/gtest.h>

namespace {

class ShellClicksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        addShellPeople(deployment_, QStringLiteral("secret"));
        shellAccount(deployment_, "alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
        ASSERT_TRUE(deployment_.start());
    }

    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    LoopbackDeployment deployment_;
};

// A menu shows its items as they are for the message it opened for once the
// window has laid it out: opened for another's message, "Edit" is hidden
// and the items below it move up over its place; opened next for an own
// message, "Edit" is back, and a click on it, sent the moment the menu has
// opened, edits that message rather than taking the item laid out there
// before.
TEST_F(ShellClicksTest, AMenuItemSentAClickTheMomentItsMenuOpensTakesIt)
{
    ShellClient alice(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice.signIn(QStringLiteral("alice")));
    ShellClient bob(deployment_, bobHome_.path());
    ASSERT_TRUE(bob.signIn(QStringLiteral("bob")));
    ASSERT_TRUE(chatOpenedByAText(alice, QStringLiteral("Bob"), bob, QStringLiteral("Alice"), QStringLiteral("From Alice")));
    ASSERT_TRUE(bob.clickWhenVisible(QStringLiteral("messageEditor")));
    bob.type(QStringLiteral("From Bob"));
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(bob, QStringLiteral("From Bob")));

    // Without the wait for the window a click here misses nearly every
    // time: a few rounds show it.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(bob.rightClick(QStringLiteral("messageText:From Alice")));
        ASSERT_TRUE(bob.waitProp(QStringLiteral("messageMenu"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_NE(bob.prop(QStringLiteral("menuEdit"), QStringLiteral("visible")), QStringLiteral("true"));
        bob.key(QStringLiteral("Esc"));
        ASSERT_TRUE(bob.waitGone(QStringLiteral("messageMenu")));

        ASSERT_TRUE(bob.rightClick(QStringLiteral("messageText:From Bob")));
        ASSERT_TRUE(bob.click(QStringLiteral("menuEdit")));
        ASSERT_TRUE(bob.waitVisible(QStringLiteral("editBar"), 5000)) << "the click took another item";
        EXPECT_EQ(bob.prop(QStringLiteral("editBarText"), QStringLiteral("text")), QStringLiteral("From Bob"));
        ASSERT_TRUE(bob.click(QStringLiteral("editBarClose")));
        ASSERT_TRUE(bob.waitGone(QStringLiteral("editBar")));
    }
}

}  // namespace
