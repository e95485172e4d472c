// The main view of the real client against the loopback deployment, used as a
// person uses it: the side bar, the chats and contacts panels with their
// searches, chat creation and the contact details, each step by mouse or key
// on items found by objectName.
#include "../shell/shellclient.h"

#include "../qml/qmlgrab.h"

#include <gtest/gtest.h>

#include <iostream>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

#include <memory>

namespace {

const char kPassword[] = "secret";

using Client = ShellClient;

class MainViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        addShellPeople(deployment_, QLatin1String(kPassword));
    }

    LoopbackAccountDirectory::Account& account(const char* login) { return shellAccount(deployment_, login); }

    // Shown in a failure: what the client has of a kind of rows.
    static QString items(Client& client, const QString& prefix) { return client.items(prefix); }

    // The notices the open conversation shows, as plain text.
    static QStringList notices(Client& client)
    {
        QStringList texts;
        const QString answer = client.items(QStringLiteral("serviceMessage:"));
        for (const QString& name : answer.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QTextDocument html;
            html.setHtml(client.prop(name, QStringLiteral("html")));
            texts << html.toPlainText();
        }
        return texts;
    }

    std::unique_ptr<Client> signedIn(const QTemporaryDir& home, const char* login)
    {
        auto client = std::make_unique<Client>(deployment_, home.path());
        EXPECT_TRUE(client->signIn(QLatin1String(login), QLatin1String(kPassword)));
        return client;
    }

    // Texts and calls of now, and their date rows, in the morning at any
    // hour of the run: a midnight would turn the days the pictures show.
    qmlgrab::ZoneScope zone_{qmlgrab::morningZone()};
    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    LoopbackDeployment deployment_;
};

TEST_F(MainViewTest, AnEmptyAccountSaysWhatToDoAndTheKeysReachSearchAndNewChat)
{
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    // The keys pressed, where they are then.
    const auto keyTo = [&](const char* key) {
        alice->key(QString::fromLatin1(key));
        return alice->process().focus().toStdString();
    };
    // The keys are on the item, and its ring shows it.
    const auto ringOn = [&](const char* name) {
        return alice->process().focus() == QLatin1String(name)
               && alice->prop(QString::fromLatin1(name), QStringLiteral("visualFocus")) == QLatin1String("true");
    };
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatListPlaceholder")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("empty")), QStringLiteral("empty_light_1000")));

    // Ctrl+F puts the typing into the search; Escape empties it.
    alice->key(QStringLiteral("Ctrl+F"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->type(QStringLiteral("nobody"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatSearchEmpty")));
    EXPECT_NE(alice->prop(QStringLiteral("chatListPlaceholder"), QStringLiteral("visible")), QStringLiteral("true"));
    // Lists that show no row are no stop for Tab: from the search it goes to
    // the one thing shown, the offer to look the login up, and back.
    EXPECT_EQ(keyTo("Tab"), "chatSearchFindByLogin");
    ASSERT_EQ(keyTo("Shift+Tab"), "chatSearch");
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("text"), QString()));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatListPlaceholder")));
    // With no chat at all the next stop is the side bar's first button.
    EXPECT_EQ(keyTo("Tab"), "mainMenuButton");
    EXPECT_EQ(keyTo("Shift+Tab"), "chatSearch");

    // Ctrl+N starts a new chat; Escape closes the dialog. Its list, empty,
    // is no stop: Tab goes from the search over "New group" to Cancel.
    alice->key(QStringLiteral("Ctrl+N"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("newChatDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("newChatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    EXPECT_EQ(keyTo("Tab"), "newChatGroup");
    EXPECT_EQ(keyTo("Tab"), "newChatCancel");
    // So is the new group's, from "New group": name, members, Cancel.
    ASSERT_EQ(keyTo("Shift+Tab"), "newChatGroup");
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("newGroupDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("groupName"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    EXPECT_EQ(keyTo("Tab"), "groupMemberSearch");
    EXPECT_EQ(keyTo("Tab"), "newGroupCancel");
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("newGroupDialog")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("newChatDialog")));
    // The keys are back where Ctrl+N found them.
    EXPECT_EQ(alice->process().focus().toStdString(), "chatSearch");

    // A menu or a dialog opened by the keys gives them back to its button
    // with the ring on, so a person sees where they are.
    ASSERT_EQ(keyTo("Shift+Tab"), "newChat");
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("newChatDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("newChatDialog")));
    EXPECT_TRUE(ringOn("newChat")) << qPrintable(alice->process().focus());
    for (int i = 0; i < 3; ++i)
        alice->key(QStringLiteral("Shift+Tab"));
    ASSERT_EQ(keyTo("Shift+Tab"), "mainMenuButton");
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("menuQuit")));
    alice->key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("menuQuit")));
    EXPECT_TRUE(ringOn("mainMenuButton")) << qPrintable(alice->process().focus());
    // So does a dialog opened from that menu.
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("menuQuit")));
    for (int i = 0; i < 5; ++i)
        alice->key(QStringLiteral("Down"));
    ASSERT_EQ(keyTo("Down"), "menuSettings");
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("settingsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice->key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("settingsDialog")));
    EXPECT_TRUE(ringOn("mainMenuButton")) << qPrintable(alice->process().focus());
    ASSERT_EQ(keyTo("Shift+Tab"), "chatSearch");

    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("empty800")), QStringLiteral("empty_light_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("dark800")), QStringLiteral("empty_dark_800")));
    ASSERT_TRUE(alice->resize(1000, 750));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("dark")), QStringLiteral("empty_dark_1000")));

    // The menu button's tip shows while the pointer rests on it, never over
    // the menu it opened.
    ASSERT_TRUE(alice->click(QStringLiteral("mainMenuButton")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("menuQuit")));
    alice->key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("menuQuit")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("toolTipText")));
    ASSERT_TRUE(alice->click(QStringLiteral("mainMenuButton")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("menuQuit")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("toolTipText"), 5000));
    EXPECT_FALSE(alice->waitVisible(QStringLiteral("toolTipText"), 1500));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("menuQuit")));

    // The rail's tips show beside their buttons, clear of the button above.
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        alice->set(QStringLiteral("theme"), theme);
        ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("sideContactsToolTip"), QStringLiteral("opened"), QStringLiteral("true")));
        EXPECT_EQ(alice->prop(QStringLiteral("toolTipText"), QStringLiteral("text")), QStringLiteral("Contacts"));
        const int buttonWidth = alice->prop(QStringLiteral("sideContacts"), QStringLiteral("width")).toDouble();
        EXPECT_GE(alice->prop(QStringLiteral("sideContactsToolTip"), QStringLiteral("x")).toDouble(), buttonWidth);
        EXPECT_GE(alice->prop(QStringLiteral("sideContactsToolTip"), QStringLiteral("y")).toDouble(), 0.0);
        EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("railtip_") + theme),
                                              QStringLiteral("railtip_") + theme + QStringLiteral("_1000")));
        ASSERT_TRUE(alice->click(QStringLiteral("sideChats")));
    }
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
}

// Alice finds bob by his login, looks at his details, writes to him, makes a
// group with him and carol, blocks and unblocks him; bob's client lists the
// group, and while he looks at another chat its row counts what alice writes
// there until he opens it.
TEST_F(MainViewTest, ContactsChatsAndAGroupReachBothClients)
{
    // Carol is in alice's contact list already; bob she has to find.
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");

    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactsPanel")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactRow:Carol"))) << qPrintable(items(*alice, QStringLiteral("contactRow")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    // Return hands the keys to her list; when the one in it is then found by
    // login he moves below it, and the list, empty, is no stop any more. On a
    // stalled machine the search can answer before Return: then the list
    // never takes the keys and there is nothing to show here.
    alice->type(QStringLiteral("carol"));
    alice->key(QStringLiteral("Return"));
    if (alice->process().focus() == QLatin1String("contactRow:Carol")) {
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Carol"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
        EXPECT_TRUE(alice->waitGone(QStringLiteral("contactRow:Carol")));
        alice->key(QStringLiteral("Shift+Tab"));
        ASSERT_EQ(alice->process().focus().toStdString(), "contactSearch");
        alice->key(QStringLiteral("Tab"));
        EXPECT_EQ(alice->process().focus().toStdString(), "foundRow:Carol");
        alice->key(QStringLiteral("Shift+Tab"));
    } else {
        std::cerr << "the search answered before Return; the empty list's step was not run\n";
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Carol"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
        ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    }
    ASSERT_EQ(alice->process().focus().toStdString(), "contactSearch");
    alice->key(QStringLiteral("Ctrl+A"));
    // A login nobody has is not found, which is no error.
    alice->type(QStringLiteral("nobody"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("contactSearchStatus"), QStringLiteral("text"),
                                QStringLiteral("Search by login: Contact hasn't been found"), 30000))
        << qPrintable(alice->prop(QStringLiteral("contactSearchStatus"), QStringLiteral("text")));
    alice->key(QStringLiteral("Ctrl+A"));
    alice->type(QStringLiteral("bob"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Bob"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    // The filter narrows her own list as she types.
    EXPECT_TRUE(alice->waitGone(QStringLiteral("contactRow:Carol")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("contacts")), QStringLiteral("contacts_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("contacts_dark")), QStringLiteral("contacts_dark_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->resize(1000, 750));

    // By keyboard the one found is the next stop after the search, by Tab
    // and by Down: her list, all filtered away, is none. Return opens him.
    ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    alice->key(QStringLiteral("Tab"));
    EXPECT_EQ(alice->process().focus().toStdString(), "foundRow:Bob");
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->process().focus().toStdString(), "contactSearch");
    alice->key(QStringLiteral("Down"));
    ASSERT_EQ(alice->process().focus().toStdString(), "foundRow:Bob");
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    // The keys go to the first thing to do with him, and on through the rest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->process().focus() == QLatin1String("contactOpenChat"); }, 5000))
        << qPrintable(alice->process().focus());
    alice->key(QStringLiteral("Tab"));
    EXPECT_EQ(alice->process().focus().toStdString(), "contactCall");
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->prop(QStringLiteral("contactDetailsName"), QStringLiteral("text")), QStringLiteral("Bob"));
    EXPECT_EQ(alice->prop(QStringLiteral("contactDetailsLogin"), QStringLiteral("text")), QStringLiteral("bob"));
    // Found, not in her list yet: she may add him.
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactAdd")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("details")), QStringLiteral("details_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("details_dark")), QStringLiteral("details_dark_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->resize(1000, 750));

    // Blocking asks first: cancelled, nothing changes.
    ASSERT_TRUE(alice->click(QStringLiteral("contactBlock")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactBlockConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("block")), QStringLiteral("block_confirm_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("block_dark")), QStringLiteral("block_confirm_dark_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationCancel")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("contactBlockConfirmation")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactBlock"), QStringLiteral("text")), QStringLiteral("Block"));
    EXPECT_NE(alice->prop(QStringLiteral("contactDetailsBlocked"), QStringLiteral("visible")), QStringLiteral("true"));
    // Confirmed, he is in the blocked list; unblocked there, he is not.
    ASSERT_TRUE(alice->click(QStringLiteral("contactBlock")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactBlockConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactDetailsBlocked")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactBlock"), QStringLiteral("text")), QStringLiteral("Unblock"));
    ASSERT_TRUE(alice->click(QStringLiteral("contactDetailsClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("contactDetailsDialog")));
    // Opened again, his Write and Call are off: the keys go to Unblock, not
    // to adding him, which would unblock him too.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("foundRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->process().focus() == QLatin1String("contactBlock"); }, 5000))
        << qPrintable(alice->process().focus());
    ASSERT_TRUE(alice->click(QStringLiteral("contactDetailsClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("contactDetailsDialog")));
    ASSERT_TRUE(alice->click(QStringLiteral("mainMenuButton")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("menuBlocked")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("blockedRow:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("unblock:Bob")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("blockedRow:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("blockedClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("blockedContactsDialog")));

    // Writing to him opens the one-to-one chat.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("foundRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactBlock"), QStringLiteral("text")), QStringLiteral("Block"));
    // Unblocking shows him in her contact list: there is nothing to add.
    EXPECT_TRUE(alice->waitGone(QStringLiteral("contactAdd")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatsPanel")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
    // Opened to write in: the typing goes to the message.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Bob"), 30000));

    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->click(QStringLiteral("searchClear")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactRow:Bob")));
    // Looked up again he shows once, as the one found, not in her list too.
    ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    alice->type(QStringLiteral("bob"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Bob"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("contactRow:Bob"))) << qPrintable(items(*alice, QStringLiteral("contactRow")));
    // Removed from her list there, he is off the server's list too until
    // she adds him back.
    const QByteArray bobHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob"));
    ASSERT_TRUE(alice->click(QStringLiteral("foundRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactRemove")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactAdd")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !account("alice").contacts.contains(bobHash); }, 20000));
    ASSERT_TRUE(alice->click(QStringLiteral("contactAdd")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactRemove")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return account("alice").contacts.contains(bobHash); }, 20000));
    ASSERT_TRUE(alice->click(QStringLiteral("contactDetailsClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("contactDetailsDialog")));
    ASSERT_TRUE(alice->click(QStringLiteral("searchClear")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactRow:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("sideChats")));

    // A group with bob and carol.
    ASSERT_TRUE(alice->click(QStringLiteral("newGroup")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("newGroupDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice->type(QStringLiteral("Team"));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("groupContact:Bob")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("groupContact:Carol")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("newGroupCreate"), QStringLiteral("enabled"), QStringLiteral("true")));
    // She and the two chosen, of the hundred a group holds with her.
    EXPECT_EQ(alice->prop(QStringLiteral("groupMemberCount"), QStringLiteral("text")), QStringLiteral("3 of 100 members"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("group")), QStringLiteral("newgroup_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("group_dark")), QStringLiteral("newgroup_dark_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->resize(1000, 750));
    // A search for members that matches none of her contacts says so.
    ASSERT_TRUE(alice->click(QStringLiteral("groupMemberSearch")));
    alice->type(QStringLiteral("zz"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("groupContact:Bob")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("groupContactsEmpty")));
    EXPECT_EQ(alice->prop(QStringLiteral("groupContactsEmpty"), QStringLiteral("text")), QStringLiteral("Nobody found"));
    alice->key(QStringLiteral("BackSpace"));
    alice->key(QStringLiteral("BackSpace"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("groupContactsEmpty")));
    ASSERT_TRUE(alice->click(QStringLiteral("newGroupCreate")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("newGroupDialog"), 30000));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Team"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    // Her conversation tells that she made it, as her members' do, and the
    // notice is read there: no count on its row.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notices(*alice).contains(QStringLiteral("Alice created the group \"Team\"")); }, 30000))
        << qPrintable(notices(*alice).join(QLatin1Char('|')));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));

    // The search narrows the chat list as it is typed.
    alice->key(QStringLiteral("Ctrl+F"));
    alice->type(QStringLiteral("Te"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("chatRow:Bob")));
    EXPECT_EQ(alice->prop(QStringLiteral("chatRow:Team"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_EQ(alice->prop(QStringLiteral("searchMessages"), QStringLiteral("visible")), QStringLiteral("true"));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Bob")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats")), QStringLiteral("chats_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats_dark")), QStringLiteral("chats_dark_1000")));
    ASSERT_TRUE(alice->resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats_dark800")), QStringLiteral("chats_dark_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats800")), QStringLiteral("chats_light_800")));
    // Up and Down move through the list, Enter opens.
    // From the search Down enters the list at its first chat.
    alice->key(QStringLiteral("Ctrl+F"));
    alice->key(QStringLiteral("Down"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Down"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    alice->key(QStringLiteral("Up"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team")));

    // The search finds carol, with whom she has no chat yet, among her
    // contacts below the chats it finds; the keys go through both, and Enter
    // opens a chat with carol, found then among the chats.
    alice->key(QStringLiteral("Ctrl+F"));
    alice->type(QStringLiteral("a"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactResult:Carol"))) << qPrintable(items(*alice, QStringLiteral("contactResult")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Team")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("chatRow:Bob")));
    EXPECT_NE(alice->prop(QStringLiteral("chatSearchEmpty"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("search")), QStringLiteral("search_light_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("search_dark")), QStringLiteral("search_dark_800")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    // Up from the first result goes back to the field.
    alice->key(QStringLiteral("Down"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Up"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Down"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Down"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("contactResults"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Up"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Down"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Carol"), 30000)) << qPrintable(items(*alice, QStringLiteral("chatRow")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("contactResult:Carol")));
    // Opened from the search, the chat takes the typing.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    // Escape in the search empties it and leaves the field the keys.
    alice->key(QStringLiteral("Ctrl+F"));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("text"), QString()));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team")));

    // Bob's client lists the group by its name (a one-to-one chat reaches
    // him with its first message).
    auto bob = signedIn(bobHome_, "bob");
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Team"), 30000)) << qPrintable(items(*bob, QStringLiteral("chatRow")));
    // Carol's client takes up her invitation: he hears of it in the group,
    // after the notice of the group being made and of his own joining (a
    // group's notices count as unread whoever they name).
    QTemporaryDir carolHome;
    ASSERT_TRUE(carolHome.isValid());
    auto carol = signedIn(carolHome, "carol");
    // Shown in a failure: who of the group has joined at the server, and
    // what it refused, so that a count short of a notice tells its side.
    const auto joinedAtServer = [&] {
        QStringList joined;
        for (qint64 id : deployment_.chatIds()) {
            const LoopbackDeployment::Chat* chat = deployment_.chat(id);
            for (const char* login : {"alice", "bob", "carol"}) {
                const LoopbackDeployment::Member* member =
                    chat->group ? chat->member(LoopbackAccountDirectory::loginHashOf(QLatin1String(login))) : nullptr;
                if (member)
                    joined << QStringLiteral("%1=%2").arg(QLatin1String(login), member->accepted ? "joined" : "invited");
            }
        }
        return (joined + deployment_.refusals()).join(QLatin1Char(' '));
    };
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"), QStringLiteral("3"), 30000))
        << qPrintable(bob->prop(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"))) << " "
        << qPrintable(joinedAtServer());

    // He reads the group, then turns to carol, found by the search among his
    // contacts.
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team"), 30000));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"), QStringLiteral("0")));
    // By mouse alone: keys would take the display's focus from alice's window.
    ASSERT_TRUE(bob->click(QStringLiteral("chatSearch")));
    bob->type(QStringLiteral("car"));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("contactResult:Carol"))) << qPrintable(bob->items(QStringLiteral("contactResult")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_TRUE(bob->click(QStringLiteral("searchClear")));
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Team")));

    // Each text alice writes in the group raises its counter in his list.
    int written = 0;
    for (const QString& text : {QStringLiteral("Hello team"), QStringLiteral("Anyone there?")}) {
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
        alice->type(text);
        alice->key(QStringLiteral("Return"));
        EXPECT_TRUE(showsText(*alice, text)) << qPrintable(alice->items(QStringLiteral("message")));
        EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"),
                                  QString::number(++written), 30000))
            << qPrintable(text) << " counted "
            << qPrintable(bob->prop(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount")));
    }
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("unreadCounter")));
    EXPECT_EQ(bob->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")), QStringLiteral("Carol"));

    // Opened, the group shows them and counts nothing more.
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team"), 30000));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Anyone there?"))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("unreadCounter"), 30000));

    // In the group a message is signed with its sender's name, whole, not
    // with the group's.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Hi"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Hi")));
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(showsText(*bob, QStringLiteral("Hi"))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("messageAuthor"), QStringLiteral("text"), QStringLiteral("Alice")));
    EXPECT_EQ(bob->prop(QStringLiteral("messageAuthor"), QStringLiteral("truncated")), QStringLiteral("false"));

    // A search result opened in the group, then the chat with bob: his chat
    // shows its own messages, not the one found in the group.
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Yo"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Yo")));
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team")));
    alice->key(QStringLiteral("Ctrl+F"));
    alice->type(QStringLiteral("Hi"));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("searchMessages")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("foundMessage_0"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    // Their header offers the way back, which the chats' header hides.
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("panelBack")));
    // Escape from the found messages leaves the search altogether.
    EXPECT_EQ(alice->prop(QStringLiteral("messageResults"), QStringLiteral("activeFocus")), QStringLiteral("true"));
    alice->key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("messageResults")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("text"), QString()));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Yo"))) << qPrintable(items(*alice, QStringLiteral("message")));
    EXPECT_EQ(items(*alice, QStringLiteral("messageText:")).toStdString(), "items messageText:Yo");

    // A contact link handed over by a second start (as a mention's is
    // opened) shows his details; one naming nobody says so and shows none.
    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactRow:Bob")));
    const QString bobContactId = alice->prop(QStringLiteral("contactRow:Bob"), QStringLiteral("contactId"));
    ASSERT_TRUE(alice->click(QStringLiteral("sideChats")));
    for (const QString& contactId : {bobContactId, QStringLiteral("424242")}) {
        ShellProcess contactLink(deployment_, aliceHome_.path(), ShellProcess::Trust::HandedToHook, QString(),
                                 {QStringLiteral("app://contact-details/") + contactId});
        ASSERT_TRUE(contactLink.started());
        EXPECT_EQ(contactLink.waitForExit(), 0);
        if (contactId == bobContactId) {
            ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"),
                                        QStringLiteral("true")))
                << qPrintable(contactId);
            EXPECT_EQ(alice->prop(QStringLiteral("contactDetailsName"), QStringLiteral("text")), QStringLiteral("Bob"));
            ASSERT_TRUE(alice->click(QStringLiteral("contactDetailsClose")));
            ASSERT_TRUE(alice->waitGone(QStringLiteral("contactDetailsDialog")));
        } else {
            EXPECT_TRUE(alice->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"),
                                        QStringLiteral("Contact not found")));
            EXPECT_NE(alice->prop(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened")),
                      QStringLiteral("true"));
        }
    }

    // A link handed over by a second start that names bob's chat with the
    // group's "Hi": not found, and his chat keeps to its own messages.
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Team")));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Hi")));
    const QString hiId = alice->prop(QStringLiteral("message:Hi"), QStringLiteral("messageId"));
    ASSERT_NE(hiId.toLongLong(), 0) << qPrintable(hiId);
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Yo")));
    const QString bobChatId = alice->prop(QStringLiteral("chatRow:Bob"), QStringLiteral("chatId"));
    ShellProcess second(deployment_, aliceHome_.path(), ShellProcess::Trust::HandedToHook, QString(),
                        {QStringLiteral("app://message/%1/%2").arg(bobChatId, hiId)});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(alice->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"),
                                QStringLiteral("Message not found")));
    EXPECT_EQ(alice->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")), QStringLiteral("Bob"));
    EXPECT_EQ(items(*alice, QStringLiteral("messageText:")).toStdString(), "items messageText:Yo");
}


// Alice opens her chat with bob from her contacts, which gives the editor the
// keys, and sends the text through the editor with Enter: her conversation shows it, uploaded, under today's
// date, as typed (markup from the keyboard stays text), and the editor is
// empty for the next one.
void sendThroughTheEditor(Client& alice, const QString& text)
{
    ASSERT_TRUE(alice.click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("contactRow:Bob"))) << qPrintable(alice.items(QStringLiteral("contactRow")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
    // Opened to write to him: the typing goes to the editor.
    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    // An empty editor offers the voice recorder in place of Send.
    EXPECT_NE(alice.prop(QStringLiteral("messageSend"), QStringLiteral("enabled")), QStringLiteral("true"));

    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("messageEditor")));
    alice.type(text);
    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageSend"), QStringLiteral("enabled"), QStringLiteral("true")));
    alice.key(QStringLiteral("Return"));
    EXPECT_TRUE(showsText(alice, text)) << qPrintable(alice.items(QStringLiteral("message")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QString()));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("dateRowText"), QStringLiteral("text"), QStringLiteral("Today")));
    // MessageEntry's uploaded status: no longer pending.
    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageHeader"), QStringLiteral("status"), QStringLiteral("1"), 30000));
}

const char kSentText[] = "Hello Bob <b>plain</b>";

// A link to a chat that is not there, handed over on the command line of a
// second start: the window says so and opens no chat.
TEST_F(MainViewTest, ALinkToAChatThatIsNotThereSaysSoAndOpensNothing)
{
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatListPlaceholder")));
    // The notice stays until the picture is taken.
    ASSERT_EQ(alice->command(QStringLiteral("setprop linkToasts duration 3600000"), QStringLiteral("setprop ")),
              QStringLiteral("setprop linkToasts"));

    ShellProcess second(deployment_, aliceHome_.path(), ShellProcess::Trust::HandedToHook, QString(),
                        {QStringLiteral("app://chat/424242")});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(alice->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"),
                                QStringLiteral("Message not found")));
    EXPECT_EQ(alice->prop(QStringLiteral("workspace"), QStringLiteral("chatId")), QStringLiteral("0"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("chatListPlaceholder")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("linknotfound")),
                                          QStringLiteral("link_not_found_light_1000")));
}

TEST_F(MainViewTest, ATextSentThroughTheEditorShowsInTheConversation)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    ASSERT_TRUE(deployment_.start());
    // Signed in once, bob has his keys published for alice to write to.
    signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QLatin1String(kSentText)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !deployment_.deliveries().isEmpty(); }, 30000));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("conversation")), QStringLiteral("conversation_light_1000")));

    // Cleared from the chat's details, the history leaves her conversation
    // and the chat's row; the chat stays.
    ASSERT_TRUE(alice->click(QStringLiteral("workspaceDetails")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatClearHistory")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatClearHistoryConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("messageText:") + QLatin1String(kSentText), 30000))
        << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine"), QString(), 30000))
        << qPrintable(alice->prop(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine")));
    EXPECT_EQ(alice->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")), QStringLiteral("Bob"));
}

// Whether the first chat row is listed above the second.
bool listedAbove(Client& client, const QString& upper, const QString& lower)
{
    return QTest::qWaitFor(
        [&] {
            bool upperOk = false;
            bool lowerOk = false;
            const double upperY = client.prop(QStringLiteral("chatRow:") + upper, QStringLiteral("y")).toDouble(&upperOk);
            const double lowerY = client.prop(QStringLiteral("chatRow:") + lower, QStringLiteral("y")).toDouble(&lowerOk);
            return upperOk && lowerOk && upperY < lowerY;
        },
        20000);
}

// Bob's running client lists the chat that alice's first message opens, with
// its unread counter and her text under her name; her next message raises the
// counter and moves the chat above the one he opened since; his conversation
// shows what she sent, and what he types then goes to his answer. A row's
// menu marks a chat read, mutes it and deletes it.
TEST_F(MainViewTest, ATextSentThroughTheEditorReachesTheOtherConversation)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("chatListPlaceholder")));
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QLatin1String(kSentText)));
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(items(*bob, QStringLiteral("chat")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("1")));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("chatListPlaceholder")));
    // The row's title names her: her text stands alone, her own says "You".
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("secondLine"), QLatin1String(kSentText)))
        << qPrintable(bob->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("secondLine")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine"),
                                QStringLiteral("You: ") + QLatin1String(kSentText)))
        << qPrintable(alice->prop(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine")));

    // A chat he opens later is listed above hers, until she writes again.
    ASSERT_TRUE(bob->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("contactRow:Carol"))) << qPrintable(bob->items(QStringLiteral("contactRow")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(bob->click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    EXPECT_TRUE(listedAbove(*bob, QStringLiteral("Carol"), QStringLiteral("Alice")));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QStringLiteral("Again")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("2"), 30000));
    EXPECT_TRUE(listedAbove(*bob, QStringLiteral("Alice"), QStringLiteral("Carol")));

    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    EXPECT_TRUE(showsText(*bob, QLatin1String(kSentText))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("dateRowText"), QStringLiteral("text"), QStringLiteral("Today")));
    // Opened at its first unread message and shown whole: no way to the
    // newest is offered, there is nowhere to go.
    EXPECT_NE(bob->prop(QStringLiteral("jumpToEnd"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_TRUE(qmlgrab::matchesReference(bob->grab(QStringLiteral("received")), QStringLiteral("conversation_received_light_1000")));
    // Opened by a click, the chat takes what he types next.
    EXPECT_TRUE(bob->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    bob->type(QStringLiteral("Fine"));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Fine")));
    EXPECT_EQ(bob->prop(QStringLiteral("chatSearch"), QStringLiteral("text")), QString());
    // Shown whole, the chat is read.
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));

    // A row's menu marks its chat read, mutes it, and deletes a chat; his
    // second device, whose chat with her comes with her next text, follows.
    QTemporaryDir bobElsewhereHome;
    ASSERT_TRUE(bobElsewhereHome.isValid());
    auto bobElsewhere = signedIn(bobElsewhereHome, "bob");
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Carol")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Third"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Third")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("1"), 30000))
        << qPrintable(bob->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"))) << " unread, chat open: "
        << qPrintable(bob->prop(QStringLiteral("workspaceTitle"), QStringLiteral("text")));
    EXPECT_TRUE(bobElsewhere->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("1"),
                                       30000))
        << qPrintable(items(*bobElsewhere, QStringLiteral("chatRow")));
    // A reader hears the count once, in the row's name, in words.
    const QString told = bob->command(QStringLiteral("accessible chatRow:Alice"), QStringLiteral("accessible "));
    EXPECT_TRUE(told.startsWith(QLatin1String("accessible chatRow:Alice 34 Alice, 1 unread message, "))) << qPrintable(told);
    const auto inside = bob->process().accessibleInside(QStringLiteral("chatRow:Alice"));
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->join(QLatin1Char('\n')).contains(QLatin1String("unread"))) << qPrintable(inside->join(QLatin1Char('|')));
    const auto fromMenu = [&](const QString& row, const QString& action) {
        return bob->rightClick(row) && bob->waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true"))
               && bob->clickWhenVisible(action) && bob->waitGone(QStringLiteral("chatMenu"));
    };
    ASSERT_TRUE(fromMenu(QStringLiteral("chatRow:Alice"), QStringLiteral("chatMenuRead")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));
    ASSERT_TRUE(fromMenu(QStringLiteral("chatRow:Alice"), QStringLiteral("chatMenuMute")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("muted"), QStringLiteral("true"), 30000));
    EXPECT_TRUE(bobElsewhere->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"),
                                       30000))
        << qPrintable(bobElsewhere->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount")));
    EXPECT_TRUE(bobElsewhere->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("muted"), QStringLiteral("true"), 30000));
    bobElsewhere.reset();
    ASSERT_TRUE(bob->rightClick(QStringLiteral("chatRow:Alice")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatMenuMute"), QStringLiteral("text"), QStringLiteral("Unmute")));
    EXPECT_NE(bob->prop(QStringLiteral("chatMenuRead"), QStringLiteral("visible")), QStringLiteral("true"));
    bob->key(QStringLiteral("Esc"));
    ASSERT_TRUE(bob->waitGone(QStringLiteral("chatMenu")));
    // By the keys the Menu key opens the menu of the list's current row,
    // and Esc gives the keys back to that row.
    ASSERT_TRUE(bob->click(QStringLiteral("chatSearch")));
    bob->key(QStringLiteral("Tab"));
    const QString keyRow = bob->process().focus();
    ASSERT_TRUE(keyRow.startsWith(QLatin1String("chatRow:"))) << qPrintable(keyRow);
    bob->key(QStringLiteral("Menu"));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(bob->prop(QStringLiteral("chatMenu"), QStringLiteral("chatId")), bob->prop(keyRow, QStringLiteral("chatId")));
    bob->key(QStringLiteral("Esc"));
    ASSERT_TRUE(bob->waitGone(QStringLiteral("chatMenu")));
    EXPECT_EQ(bob->process().focus(), keyRow);
    // The open chat deleted by the keys alone: the keys go on to the
    // nearest row, which shows its ring and tells its name.
    const auto keysTo = [&](const QString& name, const char* key) {
        for (int i = 0; i < 8 && bob->process().focus() != name; ++i)
            bob->key(QLatin1String(key));
        return bob->process().focus() == name;
    };
    ASSERT_TRUE(keysTo(QStringLiteral("chatRow:Carol"), "Down") || keysTo(QStringLiteral("chatRow:Carol"), "Up"))
        << qPrintable(bob->process().focus());
    bob->key(QStringLiteral("Menu"));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(keysTo(QStringLiteral("chatMenuDelete"), "Down")) << qPrintable(bob->process().focus());
    bob->key(QStringLiteral("Return"));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatMenuDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(keysTo(QStringLiteral("confirmationConfirm"), "Tab")) << qPrintable(bob->process().focus());
    bob->key(QStringLiteral("Return"));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("chatRow:Carol"), 30000)) << qPrintable(items(*bob, QStringLiteral("chatRow")));
    const QString nearest = bob->process().focus();
    EXPECT_TRUE(nearest == QLatin1String("chatRow:Alice") || nearest == QLatin1String("chatRow:Zorvek")) << qPrintable(nearest);
    EXPECT_EQ(bob->prop(nearest, QStringLiteral("isCurrent")), QStringLiteral("true"));
    EXPECT_EQ(bob->prop(QStringLiteral("chatList"), QStringLiteral("activeFocus")), QStringLiteral("true"));
    const QString nearestName = bob->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
    EXPECT_TRUE(nearestName.startsWith(QLatin1String("focusaccessible 34 ") + nearest.mid(8) + QLatin1String(", ")))
        << qPrintable(nearestName);
    // The open chat closes with it.
    EXPECT_TRUE(bob->waitGone(QStringLiteral("workspaceHeader"), 30000));
    EXPECT_EQ(bob->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("visible")), QStringLiteral("true"));

    // After a restart the chat is listed from his storage, still muted, and
    // his contacts are still in their list.
    bob.reset();
    bob = std::make_unique<Client>(deployment_, bobHome_.path());
    ASSERT_TRUE(bob->windowShown());
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(items(*bob, QStringLiteral("chat")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("muted"), QStringLiteral("true"), 30000));
    ASSERT_TRUE(bob->click(QStringLiteral("sideContacts")));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("contactRow:Carol"))) << qPrintable(items(*bob, QStringLiteral("contactRow")));
}

// The bar over the first unread message stays while the chat is open (a
// message read leaves it where it stands) and is gone when the chat is
// opened again, its messages read.
TEST_F(MainViewTest, TheUnreadBarIsGoneWhenTheReadChatIsOpenedAgain)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(bob->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("contactRow:Carol"))) << qPrintable(bob->items(QStringLiteral("contactRow")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(bob->click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QLatin1String(kSentText)));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QStringLiteral("Again")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("2"), 30000));

    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("unreadRow"))) << qPrintable(items(*bob, QStringLiteral("")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));

    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Carol")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Again"))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("unreadRow")));

    // A text that comes while he has the chat open is read as it shows: no
    // bar when he comes back.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Third"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Third")));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Third"))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Carol")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_TRUE(bob->click(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    EXPECT_TRUE(showsText(*bob, QStringLiteral("Third"))) << qPrintable(items(*bob, QStringLiteral("message")));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("unreadRow")));
}

// A chat left for another is let go once the other is shown, also when the
// other has no messages to show; only the chat chosen is on the screen and
// takes what is typed.
TEST_F(MainViewTest, AChatLeftForAnotherIsLetGoAndOnlyTheChosenOneTakesTheTyping)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    qputenv("ZORVEK_SHELL_TEST_CENSUS", "1");
    auto bob = signedIn(bobHome_, "bob");
    qunsetenv("ZORVEK_SHELL_TEST_CENSUS");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QLatin1String(kSentText)));
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(items(*bob, QStringLiteral("chatRow")));
    const QRegularExpression counted(QStringLiteral("Conversation_QMLTYPE:placed=(\\d+),loose=(\\d+)"));
    const auto conversations = [&] {
        const QRegularExpressionMatch match =
            counted.match(bob->command(QStringLiteral("census 0 Conversation_QMLTYPE"), QStringLiteral("census ")));
        return match.hasMatch() ? match.captured(1).toInt() + match.captured(2).toInt() : -1;
    };
    const auto typed = [&](const QString& text) {
        bob->type(text);
        return bob->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), text);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(bob->click(QStringLiteral("sideChats")));
        ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Alice")));
        ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
        EXPECT_TRUE(showsText(*bob, QLatin1String(kSentText))) << qPrintable(items(*bob, QStringLiteral("message")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return conversations() == 1; }, 10000)) << conversations();

        // Carol's chat has no messages: nothing of Alice's stays on the screen.
        ASSERT_TRUE(bob->click(QStringLiteral("sideContacts")));
        ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("contactRow:Carol"))) << qPrintable(bob->items(QStringLiteral("contactRow")));
        ASSERT_TRUE(bob->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_TRUE(bob->click(QStringLiteral("contactOpenChat")));
        ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
        EXPECT_TRUE(bob->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
        EXPECT_TRUE(bob->waitGone(QStringLiteral("messageText:") + QLatin1String(kSentText)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return conversations() == 1; }, 10000)) << conversations();
        if (round == 0)
            EXPECT_TRUE(typed(QStringLiteral("For Carol")));
        else
            EXPECT_TRUE(bob->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("For Carol")));
    }
    // Nothing typed went to Alice's chat left behind.
    ASSERT_TRUE(bob->click(QStringLiteral("sideChats")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    EXPECT_TRUE(showsText(*bob, QLatin1String(kSentText)));
    EXPECT_EQ(bob->prop(QStringLiteral("messageEditor"), QStringLiteral("text")), QString());
}

// The chat the chat list's keys are on: the name of its current row (empty
// for none).
std::string currentChat(Client& client)
{
    bool numbered = false;
    const int current = client.prop(QStringLiteral("chatList"), QStringLiteral("currentIndex")).toInt(&numbered);
    // "modelrows <n> <name>|<name>...", row 0 the list's placeholder.
    const QString line = client.command(QStringLiteral("modelrows chatList chatName"), QStringLiteral("modelrows "));
    const QStringList names = line.section(QLatin1Char(' '), 2).split(QLatin1Char('|'));
    return numbered && current > 0 && current < names.size() ? names.at(current).toStdString() : std::string();
}

// A search and its clearing leave the keys on the chat the person was on,
// wherever its row is in the results and in the whole list; Enter then
// opens that chat.
TEST_F(MainViewTest, ClearingTheSearchKeepsTheChatTheKeysWereOn)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    for (const QString& name : {QStringLiteral("Bob"), QStringLiteral("Carol")}) {
        ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactRow:") + name)) << qPrintable(items(*alice, QStringLiteral("contactRow")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_TRUE(alice->click(QStringLiteral("contactOpenChat")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), name, 30000));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + name, 30000)) << qPrintable(items(*alice, QStringLiteral("chatRow")));
    }

    // Each chat once at the first row and once at the second of the whole
    // list, whichever order it has: one of them is at another row than in its
    // results.
    const struct
    {
        QString chat;
        QString other;
        // A letter after "o" that finds only the other chat.
        QString dropping;
    } cases[] = {{QStringLiteral("Bob"), QStringLiteral("Carol"), QStringLiteral("l")},
                 {QStringLiteral("Carol"), QStringLiteral("Bob"), QStringLiteral("b")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chat.toStdString());
        ASSERT_TRUE(alice->click(QStringLiteral("chatRow:") + c.other));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), c.other, 30000));

        // Found and chosen by key in the results, then Escape from the list.
        alice->key(QStringLiteral("Ctrl+F"));
        alice->type(c.chat.left(2));
        ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:") + c.other));
        alice->key(QStringLiteral("Down"));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
        EXPECT_EQ(currentChat(*alice), c.chat.toStdString());
        alice->key(QStringLiteral("Esc"));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + c.other));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("chatSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")));
        EXPECT_EQ(currentChat(*alice), c.chat.toStdString());
        alice->key(QStringLiteral("Down"));
        alice->key(QStringLiteral("Return"));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), c.chat));

        // On it in the whole list, a search that does not find it, cleared
        // in the field.
        alice->key(QStringLiteral("Ctrl+F"));
        alice->type(c.other.left(2));
        ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:") + c.chat));
        alice->key(QStringLiteral("Esc"));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + c.chat));
        EXPECT_EQ(currentChat(*alice), c.chat.toStdString());

        // On it among results that hold both, a further letter drops it and
        // Backspace brings it back: the keys are on no chat while it is
        // gone, on it again after, whichever row it had.
        ASSERT_TRUE(alice->click(QStringLiteral("chatRow:") + c.other));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), c.other, 30000));
        alice->key(QStringLiteral("Ctrl+F"));
        alice->type(QStringLiteral("o"));
        alice->key(QStringLiteral("Down"));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
        // Entered on the other chat, the keys are put on this one, above or
        // below it.
        for (const char* step : {"Down", "Up"}) {
            if (currentChat(*alice) != c.chat.toStdString())
                alice->key(QLatin1String(step));
        }
        ASSERT_EQ(currentChat(*alice), c.chat.toStdString());
        alice->key(QStringLiteral("Ctrl+F"));
        alice->key(QStringLiteral("End"));
        alice->type(c.dropping);
        ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:") + c.chat));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + c.other));
        EXPECT_EQ(currentChat(*alice), std::string());
        alice->key(QStringLiteral("Backspace"));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + c.chat));
        EXPECT_EQ(currentChat(*alice), c.chat.toStdString());
        alice->key(QStringLiteral("Down"));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("chatList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
        alice->key(QStringLiteral("Return"));
        EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), c.chat));
        alice->key(QStringLiteral("Ctrl+F"));
        alice->key(QStringLiteral("Esc"));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:") + c.other));
    }
}

// The keys on the chat list when its only chat is deleted stay with the
// list: what has them is the list, not the deleted chat's row, and no key
// opens a chat or a menu (nor asks for chat 0); a chat made again is where
// Down from the search puts them.
TEST_F(MainViewTest, TheKeysOfAListLeftWithNoChatStayWithTheListAndOpenNothing)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")));
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    const QString log = aliceHome_.filePath(QStringLiteral("alice.log"));
    auto alice = std::make_unique<Client>(deployment_, aliceHome_.path(), ShellProcess::Trust::HandedToHook, log);
    ASSERT_TRUE(alice->signIn(QStringLiteral("alice"), QLatin1String(kPassword)));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QStringLiteral("Hello")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Alice"), 30000));

    // Deleted by the keys from its row's menu.
    alice->key(QStringLiteral("Ctrl+F"));
    alice->key(QStringLiteral("Down"));
    ASSERT_EQ(alice->process().focus().toStdString(), "chatRow:Bob");
    alice->key(QStringLiteral("Menu"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    for (int i = 0; i < 12 && alice->process().focus() != QLatin1String("chatMenuDelete"); ++i)
        alice->key(QStringLiteral("Down"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatMenuDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:Bob"), 30000));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("workspaceHeader")));

    // "focusaccessible <role> <name>": 33 is QAccessible::List.
    const auto withTheKeys = [&] { return alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible ")); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return withTheKeys() == QLatin1String("focusaccessible 33 Chat list"); }, 5000))
        << qPrintable(withTheKeys());
    EXPECT_EQ(alice->process().focus().toStdString(), "chatList");
    for (const char* key : {"Space", "Return", "Down", "Up", "Menu", "Shift+F10", "Return"}) {
        alice->key(QLatin1String(key));
        EXPECT_EQ(alice->process().focus().toStdString(), "chatList") << key;
        EXPECT_NE(alice->prop(QStringLiteral("chatMenu"), QStringLiteral("opened")), QStringLiteral("true")) << key;
        EXPECT_NE(alice->prop(QStringLiteral("workspaceHeader"), QStringLiteral("visible")), QStringLiteral("true")) << key;
    }

    // A new chat (the same contact) brings its row, and the keys to it.
    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Bob"), 30000));
    alice->key(QStringLiteral("Ctrl+F"));
    alice->key(QStringLiteral("Down"));
    EXPECT_EQ(alice->process().focus().toStdString(), "chatRow:Bob");

    ASSERT_TRUE(alice->quit());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains("Chat ID is not valid!")) << written.toStdString();
}

// A login the chats panel's search and the New chat dialog do not hold
// leads to the contacts panel, which finds it on the server; there the
// search shows one state at a time: in progress, then found.
TEST_F(MainViewTest, ALoginTheChatsDoNotHoldIsFoundByLoginInContacts)
{
    // Dave is found by login; alice's list holds Erin Davenport, whose name
    // holds his login.
    for (const auto& person : {std::make_pair("dave", "Dave"), std::make_pair("erin", "Davenport")}) {
        auto& account = deployment_.addAccount(QLatin1String(person.first), QLatin1String(kPassword));
        account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                     {{1, QLatin1String(person.first)}});
    }
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("erin")));
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    alice->key(QStringLiteral("Ctrl+F"));
    alice->type(QStringLiteral("bob"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatSearchFindByLogin")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats_nothing")), QStringLiteral("chats_search_by_login")));
    ASSERT_TRUE(alice->click(QStringLiteral("chatSearchFindByLogin")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactsPanel")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactSearch"), QStringLiteral("text")), QStringLiteral("bob"));
    // While the search goes on its status is all there is.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("contactSearchStatus"), QStringLiteral("text"),
                                QStringLiteral("Search by login: Contact search is being in progress")))
        << qPrintable(alice->prop(QStringLiteral("contactSearchStatus"), QStringLiteral("text")));
    EXPECT_NE(alice->prop(QStringLiteral("contactListPlaceholder"), QStringLiteral("visible")), QStringLiteral("true"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Bob"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactSearchStatus"), QStringLiteral("text")),
              QStringLiteral("Search by login: Contact has been found"));
    EXPECT_NE(alice->prop(QStringLiteral("contactListPlaceholder"), QStringLiteral("visible")), QStringLiteral("true"));

    // From the New chat dialog likewise.
    ASSERT_TRUE(alice->click(QStringLiteral("sideChats")));
    alice->key(QStringLiteral("Ctrl+N"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("newChatDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice->type(QStringLiteral("carol"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("newChatFindByLogin")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("newchat_nobody")), QStringLiteral("newchat_search_by_login")));
    ASSERT_TRUE(alice->click(QStringLiteral("newChatFindByLogin")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("newChatDialog")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactsPanel")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactSearch"), QStringLiteral("text")), QStringLiteral("carol"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Carol"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    // A login nobody has is not found: then the placeholder says so.
    ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    alice->key(QStringLiteral("Ctrl+A"));
    alice->type(QStringLiteral("nobody"));
    alice->key(QStringLiteral("Return"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("contactSearchStatus"), QStringLiteral("text"),
                                QStringLiteral("Search by login: Contact hasn't been found"), 30000));
    // Typed letter by letter, the search matched her list's contact for a
    // moment: the placeholder still comes once nothing is left.
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("contactListPlaceholder")))
        << "list " << qPrintable(alice->prop(QStringLiteral("contactList"), QStringLiteral("count"))) << ", found "
        << qPrintable(alice->prop(QStringLiteral("contactsPanel"), QStringLiteral("foundCount"))) << ", searching "
        << qPrintable(alice->prop(QStringLiteral("contactSearchPresenter"), QStringLiteral("searching")));

    // Down goes on from the list's last row to the one found below it, as
    // Tab does; Up comes back.
    alice->key(QStringLiteral("Ctrl+A"));
    alice->type(QStringLiteral("dave"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("foundRow:Dave"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactRow:Davenport"))) << qPrintable(items(*alice, QStringLiteral("contactRow")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactSearch")));
    alice->key(QStringLiteral("Down"));
    ASSERT_EQ(alice->process().focus().toStdString(), "contactRow:Davenport");
    alice->key(QStringLiteral("Down"));
    EXPECT_EQ(alice->process().focus().toStdString(), "foundRow:Dave");
    // One ring: the list's row shows none while the one found has the keys.
    EXPECT_EQ(alice->prop(QStringLiteral("contactRow:Davenport"), QStringLiteral("showFocus")), QStringLiteral("false"));
    alice->key(QStringLiteral("Up"));
    EXPECT_EQ(alice->process().focus().toStdString(), "contactRow:Davenport");
}

// Written to from the search, bob is never added to alice's list: the chat
// and what she wrote are still there when she starts the client again.
TEST_F(MainViewTest, AChatWithSomeoneFoundByLoginAndNeverAddedOutlivesARestart)
{
    ASSERT_TRUE(deployment_.start());
    const QString text = QStringLiteral("Written to someone found by login");
    {
        auto alice = signedIn(aliceHome_, "alice");
        ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactSearch")));
        alice->type(QStringLiteral("bob"));
        alice->key(QStringLiteral("Return"));
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("foundRow:Bob"), 30000)) << qPrintable(items(*alice, QStringLiteral("found")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_TRUE(alice->waitVisible(QStringLiteral("contactAdd")));
        ASSERT_TRUE(alice->click(QStringLiteral("contactOpenChat")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
        ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
        alice->type(text);
        alice->key(QStringLiteral("Return"));
        ASSERT_TRUE(showsText(*alice, text));
        ASSERT_TRUE(alice->quit());
    }
    auto again = std::make_unique<Client>(deployment_, aliceHome_.path());
    ASSERT_TRUE(again->reachesMainView());
    ASSERT_TRUE(again->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000)) << qPrintable(items(*again, QStringLiteral("chatRow")));
    EXPECT_TRUE(again->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
    EXPECT_TRUE(showsText(*again, text)) << qPrintable(items(*again, QStringLiteral("messageText:")));
    // Kept for the chat, he is still not in her list.
    ASSERT_TRUE(again->click(QStringLiteral("sideContacts")));
    EXPECT_TRUE(again->waitVisible(QStringLiteral("contactListPlaceholder")));
    EXPECT_NE(again->prop(QStringLiteral("contactRow:Bob"), QStringLiteral("visible")), QStringLiteral("true"));
}

// A one-to-one chat she deleted comes back when he writes again, with what
// he wrote since and nothing of what went before, after a restart too.
TEST_F(MainViewTest, ADeletedChatComesBackWithOnlyWhatWasWrittenAfterIt)
{
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")));
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QStringLiteral("Before the deletion")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(items(*bob, QStringLiteral("chat")));
    ASSERT_TRUE(showsText(*bob, QStringLiteral("Before the deletion")));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("messageEditor")));
    bob->type(QStringLiteral("His answer before it"));
    bob->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("His answer before it")));

    ASSERT_TRUE(alice->rightClick(QStringLiteral("chatRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("chatMenuDelete")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatMenuDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:Bob"), 30000));

    const QByteArray aliceId = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")).toHex();
    const auto pagesForAlice = [&] { return deployment_.messageService()->historyPagesAnswered(aliceId); };
    const int pagesAfterTheDeletion = pagesForAlice();
    bob->type(QStringLiteral("Written after it"));
    bob->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*bob, QStringLiteral("Written after it")));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("chatRow:Bob"), 30000)) << qPrintable(items(*alice, QStringLiteral("chat")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine"), QStringLiteral("Written after it")))
        << qPrintable(alice->prop(QStringLiteral("chatRow:Bob"), QStringLiteral("secondLine")));
    const auto showsOnlyTheLastText = [&](Client& client, int pagesBefore) {
        EXPECT_TRUE(client.clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000));
        EXPECT_TRUE(client.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));
        EXPECT_TRUE(showsText(client, QStringLiteral("Written after it")));
        // Once the chat's history page is answered, the older texts stay away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pagesForAlice() > pagesBefore; }, 30000)) << pagesForAlice();
        const auto shown = [&](const QString& text) {
            return client.prop(QStringLiteral("message:") + text, QStringLiteral("visible")) == QLatin1String("true");
        };
        EXPECT_FALSE(shown(QStringLiteral("Before the deletion")) || shown(QStringLiteral("His answer before it")))
            << qPrintable(items(client, QStringLiteral("messageText:")));
    };
    showsOnlyTheLastText(*alice, pagesAfterTheDeletion);
    ASSERT_TRUE(alice->quit());
    const int pagesBeforeTheRestart = pagesForAlice();
    alice = std::make_unique<Client>(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice->reachesMainView());
    showsOnlyTheLastText(*alice, pagesBeforeTheRestart);
}

}  // namespace

// Bob has alice's chat open, then turns to another program: what she writes
// meanwhile shows in the chat but stays unread, for him and for her, until
// he is back at his window.
TEST_F(MainViewTest, ATextThatComesWhileTheUserIsAwayStaysUnreadUntilHeIsBack)
{
    const ShellHookSetting idleTimer("ZORVEK_SHELL_TEST_IDLE_TIMER", "1");  // idle 3 s after the last key, as the program
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    ASSERT_TRUE(deployment_.start());
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(sendThroughTheEditor(*alice, QLatin1String(kSentText)));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Alice"), 30000)) << qPrintable(items(*bob, QStringLiteral("chatRow")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Alice"), 30000));
    ASSERT_TRUE(showsText(*bob, QLatin1String(kSentText)));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));
    // Read: the blue mark (MessageEntry's StatusRead, 3).
    const auto statusOf = [&](const QString& text) {
        return alice->prop(QStringLiteral("message:") + text, QStringLiteral("deliveryStatus"));
    };
    ASSERT_TRUE(alice->waitProp(QStringLiteral("message:") + QLatin1String(kSentText), QStringLiteral("deliveryStatus"),
                                QStringLiteral("3"), 30000));
    const QByteArray bobHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob"));
    const auto readByBob = [&] {
        qint64 read = 0;
        for (qint64 id : deployment_.chatIds()) {
            if (!deployment_.chat(id)->group && deployment_.chat(id)->member(bobHash))
                read = std::max(read, deployment_.chat(id)->lastRead.value(bobHash));
        }
        return read;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return readByBob() > 0; }, 30000));
    const qint64 readBefore = readByBob();
    const int postedBefore = deployment_.messageService()->storedMessages().size();

    // His popups would take the keys of the display the two clients share.
    bob->set(QStringLiteral("showNotifications"), QStringLiteral("false"));
    // At work in his window (a key makes it the active one on a display
    // without a window manager), then in another program's.
    bob->key(QStringLiteral("Ctrl+F"));
    bob->process().send(QStringLiteral("deactivate"));
    ASSERT_EQ(bob->process().waitFor(QStringLiteral("deactivated")), QStringLiteral("deactivated"));
    // Her window takes the keys back from his.
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("End"));
    alice->type(QStringLiteral("While you were away"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageSend"), QStringLiteral("enabled"), QStringLiteral("true")));
    alice->key(QStringLiteral("Return"));
    const QString away = QStringLiteral("While you were away");
    ASSERT_TRUE(showsText(*alice, away)) << qPrintable(items(*alice, QStringLiteral("message")));
    ASSERT_TRUE(showsText(*bob, away)) << qPrintable(items(*bob, QStringLiteral("message")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("1"), 30000))
        << qPrintable(bob->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount")));
    // A small file after it: shown, it is fetched at once, as every one
    // under the automatic download's limit is. Its row was handled while he
    // was away, and nothing of it, nor the text, was read.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString note = files.filePath(QStringLiteral("away.txt"));
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("left while you were away"), 24);
    }
    ASSERT_TRUE(alice->drop(QStringLiteral("chatDropArea"), {note}));
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("attachmentFile:away.txt")));
    ASSERT_TRUE(alice->click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(bob->waitVisible(QStringLiteral("fileMessage:away.txt"), 30000)) << qPrintable(items(*bob, QStringLiteral("message")));
    const auto fetchedByBob = [&] {
        int fetched = 0;
        for (const LoopbackMessageService::Request& request : deployment_.messageService()->requests())
            fetched += request.method == "GET" && request.path.startsWith("/blocks/") ? 1 : 0;
        return fetched;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchedByBob() > 0; }, 30000));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("2"), 30000))
        << qPrintable(bob->prop(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount")));
    const QList<LoopbackMessageService::StoredMessage> posted = deployment_.messageService()->storedMessages();
    ASSERT_EQ(posted.size(), postedBefore + 2);
    EXPECT_LT(readBefore, posted.at(postedBefore).messageId);
    EXPECT_EQ(readByBob(), readBefore);
    EXPECT_NE(alice->prop(QStringLiteral("message:") + away, QStringLiteral("deliveryStatus")), QStringLiteral("3"));

    // Back at his window, a key pressed: read on both sides.
    bob->key(QStringLiteral("Ctrl+F"));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatRow:Alice"), QStringLiteral("unreadCount"), QStringLiteral("0"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:") + away, QStringLiteral("deliveryStatus"), QStringLiteral("3"), 30000))
        << qPrintable(statusOf(away));

    // Away again, then back typing: every key reaches the field he left.
    bob->process().send(QStringLiteral("deactivate"));
    ASSERT_EQ(bob->process().waitFor(QStringLiteral("deactivated")), QStringLiteral("deactivated"));
    bob->type(QStringLiteral("Ali"));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatSearch"), QStringLiteral("text"), QStringLiteral("Ali")))
        << qPrintable(bob->prop(QStringLiteral("chatSearch"), QStringLiteral("text")));
}
