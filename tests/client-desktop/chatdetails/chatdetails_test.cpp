// A chat's details and its files and media in the real client against the
// loopback deployment, used as a person uses them: a group's administrator
// renames it, gives it a picture and changes who is in it and who administers
// it, and the other members' windows follow; a chat's files, made here with
// Debian's ffmpeg tool and sent through the files dialog, are listed by kind
// newest first and saved to a folder whole, and a canceled save leaves
// nothing behind.
#include "../shell/shellclient.h"

#include "../qml/qmlgrab.h"
#include "peers/frontpeercursor.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const char kChatDetailsPassword[] = "secret";
// Longer than a group's name may be (50 characters).
const QString kOverlongName = QStringLiteral("The weekly planning group of the whole design team, with guests");

// One of the shell's people by the name the client shows.
QByteArray loginHashOf(const QString& name)
{
    return LoopbackAccountDirectory::loginHashOf(name.toLower());
}

bool runFfmpeg(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "ffmpeg not found (package ffmpeg, scripts/install-deps.sh)";
        return false;
    }
    QProcess process;
    process.start(program, QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << arguments.join(' ').toStdString() << "\n"
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The rows or tiles a files view shows, in its order: their objectNames are
// "<prefix><row>:<file name>".
QStringList shownInOrder(ShellClient& client, const QString& prefix)
{
    const QString answer = client.items(prefix);
    QList<QPair<int, QString>> rows;
    for (const QString& name : answer.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString rest = name.mid(prefix.size());
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon > 0)
            rows.append({rest.left(colon).toInt(), rest.mid(colon + 1)});
    }
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto& row : rows)
        names << row.second;
    return names;
}

// True when each shown row is no newer than the one above it.
bool newestFirst(ShellClient& client, const QString& prefix, const QStringList& names)
{
    double previous = 0;
    for (int row = 0; row < names.size(); ++row) {
        const double modified = client.prop(prefix + QString::number(row) + QLatin1Char(':') + names.at(row),
                                            QStringLiteral("modifiedMs"))
                                    .toDouble();
        if (modified <= 0 || (row > 0 && modified > previous))
            return false;
        previous = modified;
    }
    return true;
}

// Clicks the file's row wherever the list has it when the click comes: the
// answer to a sort asked for before may still move the rows.
bool clickRowOf(ShellClient& client, const QString& prefix, const QString& name)
{
    return QTest::qWaitFor(
        [&] {
            const int at = shownInOrder(client, prefix).indexOf(name);
            return at >= 0 && client.process().click(prefix + QString::number(at) + QLatin1Char(':') + name);
        },
        10000);
}

class ChatDetailsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        ASSERT_TRUE(media_.isValid());
        addShellPeople(deployment_, QLatin1String(kChatDetailsPassword));
        for (const char* other : {"bob", "carol"})
            account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QLatin1String(other)));
    }

    LoopbackAccountDirectory::Account& account(const char* login) { return shellAccount(deployment_, login); }

    std::unique_ptr<ShellClient> signedIn(const QTemporaryDir& home, const char* login)
    {
        auto client = std::make_unique<ShellClient>(deployment_, home.path());
        EXPECT_TRUE(client->signIn(QLatin1String(login), QLatin1String(kChatDetailsPassword)));
        return client;
    }

    QString mediaPath(const QString& name) const { return QDir(media_.path()).filePath(name); }

    // Alice's group "Team" with bob and carol, made in the new group dialog;
    // it is open in her workspace.
    void makeTeam(ShellClient& alice)
    {
        ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("newGroup")));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("newGroupDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        // The name takes no more than the 50 characters a group keeps.
        alice.type(kOverlongName);
        EXPECT_EQ(alice.prop(QStringLiteral("groupName"), QStringLiteral("text")).toStdString(),
                  kOverlongName.left(50).toStdString());
        alice.key(QStringLiteral("Ctrl+A"));
        alice.type(QStringLiteral("Team"));
        ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("groupContact:Bob")));
        ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("groupContact:Carol")));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("newGroupCreate"), QStringLiteral("enabled"), QStringLiteral("true")));
        ASSERT_TRUE(alice.click(QStringLiteral("newGroupCreate")));
        ASSERT_TRUE(alice.waitGone(QStringLiteral("newGroupDialog"), 30000));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team"), 30000));
    }

    static void openDetails(ShellClient& client)
    {
        ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("workspaceDetails")));
        ASSERT_TRUE(client.waitProp(QStringLiteral("chatDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    }

    // Picks an action of a member's menu in the details.
    static void memberAction(ShellClient& client, const QString& member, const QString& action)
    {
        ASSERT_TRUE(client.clickWhenVisible(QStringLiteral("memberMenu:") + member));
        ASSERT_TRUE(client.clickWhenVisible(action));
        ASSERT_TRUE(client.waitGone(QStringLiteral("memberActions")));
    }

    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir media_;
    LoopbackDeployment deployment_;
};

TEST_F(ChatDetailsTest, AnAdministratorRenamesTheGroupChangesItsPictureAndItsMembersAndTheOthersFollow)
{
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=256x256", "-frames:v", "1", mediaPath("team.png")}));
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(makeTeam(*alice));
    // Signed in after the group was made: his list has it from the start.
    auto bob = signedIn(bobHome_, "bob");
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("chatRow:Team"), 30000)) << qPrintable(bob->items(QStringLiteral("chatRow")));

    // Alice administers the group she made: she may edit it and manage its
    // members.
    ASSERT_NO_FATAL_FAILURE(openDetails(*alice));
    EXPECT_EQ(alice->prop(QStringLiteral("chatDetailsName"), QStringLiteral("text")), QStringLiteral("Team"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("memberRow:Carol"))) << qPrintable(alice->items(QStringLiteral("member")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("memberRow:Bob")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("memberRole:Alice"), QStringLiteral("text"), QStringLiteral("Administrator")));
    EXPECT_NE(alice->prop(QStringLiteral("memberRole:Bob"), QStringLiteral("text")), QStringLiteral("Administrator"));
    EXPECT_EQ(alice->prop(QStringLiteral("membersAdminCount"), QStringLiteral("text")), QStringLiteral("1 administrator"));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("memberMenu:Bob")));
    EXPECT_EQ(alice->prop(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text")), QStringLiteral("3 members"));

    // Opened by the mouse, the keys rest before the first control, on no
    // ring, and a reader names the dialog (16: a pane); Shift+Tab from there
    // goes to Close, the last stop.
    EXPECT_EQ(alice->process().focus(), QStringLiteral("chatDetailsStart"));
    EXPECT_EQ(alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible ")),
              QStringLiteral("focusaccessible 16 Group details"));
    alice->key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("chatDetailsClose"));

    // By Tab every stop in the dialog is a control a reader names, from the
    // top (the edit button under the title) round the dialog and back to the
    // first, never on the scrolling pane itself.
    QStringList stops;
    for (int i = 0; i < 30; ++i) {
        alice->key(QStringLiteral("Tab"));
        const QString stop = alice->process().focus();
        if (!stops.isEmpty() && stop == stops.first())
            break;
        stops << stop;
        const QString told = alice->command(QStringLiteral("focusaccessible"), QStringLiteral("focusaccessible "));
        EXPECT_TRUE(told.startsWith(QLatin1String("focusaccessible ")) && told.section(QLatin1Char(' '), 2) != QString())
            << qPrintable(stop) << " reads " << qPrintable(told);
    }
    EXPECT_EQ(stops.value(0).toStdString(), "chatDetailsEdit");
    EXPECT_FALSE(stops.contains(QStringLiteral("chatDetailsContent"))) << qPrintable(stops.join(QLatin1Char(',')));
    EXPECT_TRUE(stops.contains(QStringLiteral("memberMenu:Bob")) && stops.contains(QStringLiteral("chatDetailsClose")))
        << qPrintable(stops.join(QLatin1Char(',')));
    // Opened by the keys, they are on the first control, its ring showing.
    alice->key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatDetailsDialog")));
    ASSERT_EQ(alice->process().focus(), QStringLiteral("workspaceDetails"));
    alice->key(QStringLiteral("Tab"));
    alice->key(QStringLiteral("Shift+Tab"));
    ASSERT_EQ(alice->prop(QStringLiteral("workspaceDetails"), QStringLiteral("visualFocus")), QStringLiteral("true"));
    alice->key(QStringLiteral("Space"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->process().focus(), QStringLiteral("chatDetailsEdit"));
    EXPECT_EQ(alice->prop(QStringLiteral("chatDetailsEdit"), QStringLiteral("visualFocus")), QStringLiteral("true"));

    // A member's row opens that member's contact details in place of the
    // group's.
    ASSERT_TRUE(alice->click(QStringLiteral("memberRow:Carol")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactDetailsName"), QStringLiteral("text")), QStringLiteral("Carol"));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("chatDetailsDialog")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactDetailsClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("contactDetailsDialog")));
    ASSERT_NO_FATAL_FAILURE(openDetails(*alice));

    // A new name and picture from the edit dialog.
    ASSERT_TRUE(alice->click(QStringLiteral("chatDetailsEdit")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatEditDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("chatEditSave"), QStringLiteral("enabled")), QStringLiteral("false"));
    ASSERT_TRUE(alice->click(QStringLiteral("chatEditName")));
    alice->key(QStringLiteral("Ctrl+A"));
    alice->type(kOverlongName);
    EXPECT_EQ(alice->prop(QStringLiteral("chatEditName"), QStringLiteral("text")).toStdString(),
              kOverlongName.left(50).toStdString());
    alice->key(QStringLiteral("Ctrl+A"));
    alice->type(QStringLiteral("Crew"));
    ASSERT_TRUE(alice->click(QStringLiteral("chatEditAvatar")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->choose({mediaPath("team.png")}); }, 10000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatEditAvatarPreview"), QStringLiteral("hasImage"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("chatEditSave")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatEditDialog")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatDetailsName"), QStringLiteral("text"), QStringLiteral("Crew"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatDetailsAvatar"), QStringLiteral("hasImage"), QStringLiteral("true"), 30000));
    // The open conversation's header shows it too, in place of the initials.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceAvatar"), QStringLiteral("hasImage"), QStringLiteral("true"), 30000));

    // Bob's list and details show both; he administers nothing.
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Crew"), 30000)) << qPrintable(bob->items(QStringLiteral("chatRow")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Crew"), 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bob->prop(QStringLiteral("chatRow:Crew"), QStringLiteral("avatarSource")).isEmpty(); }, 30000));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("workspaceAvatar"), QStringLiteral("hasImage"), QStringLiteral("true"), 30000));
    ASSERT_NO_FATAL_FAILURE(openDetails(*bob));
    EXPECT_EQ(bob->prop(QStringLiteral("chatDetailsName"), QStringLiteral("text")), QStringLiteral("Crew"));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("chatDetailsAvatar"), QStringLiteral("hasImage"), QStringLiteral("true"), 30000));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("memberRow:Carol")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("memberRole:Alice"), QStringLiteral("text"), QStringLiteral("Administrator")));
    EXPECT_NE(bob->prop(QStringLiteral("chatDetailsEdit"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_NE(bob->prop(QStringLiteral("memberMenu:Carol"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_NE(bob->prop(QStringLiteral("membersAdd"), QStringLiteral("visible")), QStringLiteral("true"));

    // Bob is made an administrator, carol is removed.
    ASSERT_NO_FATAL_FAILURE(memberAction(*alice, QStringLiteral("Bob"), QStringLiteral("memberMakeAdmin")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("memberRole:Bob"), QStringLiteral("text"), QStringLiteral("Administrator"), 30000));
    // Removing asks first: cancelled, she stays.
    ASSERT_NO_FATAL_FAILURE(memberAction(*alice, QStringLiteral("Carol"), QStringLiteral("memberRemove")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("memberRemoveConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("memberRemoveConfirmation"), QStringLiteral("text")),
              QStringLiteral("Carol will no longer receive the group's messages."));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("remove")), QStringLiteral("remove_confirm_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("remove_dark")), QStringLiteral("remove_confirm_dark_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationCancel")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("memberRemoveConfirmation")));
    EXPECT_EQ(alice->prop(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text")), QStringLiteral("3 members"));
    ASSERT_NO_FATAL_FAILURE(memberAction(*alice, QStringLiteral("Carol"), QStringLiteral("memberRemove")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("memberRemoveConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("memberRow:Carol"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text"), QStringLiteral("2 members")));
    EXPECT_EQ(alice->prop(QStringLiteral("membersAdminCount"), QStringLiteral("text")), QStringLiteral("2 administrators"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("details")), QStringLiteral("details_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("details_dark")), QStringLiteral("details_dark_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));

    // In bob's open details his rights changed: he may edit the group and
    // manage alice; carol is gone.
    EXPECT_TRUE(bob->waitProp(QStringLiteral("memberRole:Bob"), QStringLiteral("text"), QStringLiteral("Administrator"), 30000));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("chatDetailsEdit"), 30000));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("memberMenu:Alice")));
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("membersAdd")));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("memberRow:Carol"), 30000));

    // In the smallest window the members lie below the fold: the keys
    // reaching a member's menu bring it into view.
    ASSERT_TRUE(bob->resize(800, 500));
    ASSERT_TRUE(bob->process().tabTo(QStringLiteral("memberMenu:Alice")));
    EXPECT_TRUE(bob->process().showsWhole(QStringLiteral("chatDetailsContent"), QStringLiteral("memberMenu:Alice")));
    // Its focus ring too, drawn 3 pixels around it (the ring's 2 and a gap
    // of 1): not cut at the pane's edge, there the last member's.
    const QRect pane = bob->process().place(QStringLiteral("chatDetailsContent"));
    const QRect ring = bob->process().place(QStringLiteral("memberMenu:Alice")).adjusted(-3, -3, 3, 3);
    EXPECT_TRUE(pane.contains(ring)) << ring.x() << "," << ring.y() << " " << ring.width() << "x" << ring.height() << " in "
                                     << pane.x() << "," << pane.y() << " " << pane.width() << "x" << pane.height();
    ASSERT_TRUE(bob->resize(1000, 750));

    // Muted from the details, the group is marked muted in her list.
    ASSERT_TRUE(alice->click(QStringLiteral("chatMute")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatMute"), QStringLiteral("checked"), QStringLiteral("true"), 30000));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("mutedMark"), 30000));

    // What bob wrote before he left stays signed with his name.
    ASSERT_TRUE(bob->click(QStringLiteral("chatDetailsClose")));
    ASSERT_TRUE(bob->waitGone(QStringLiteral("chatDetailsDialog")));
    ASSERT_TRUE(bob->click(QStringLiteral("messageEditor")));
    bob->type(QStringLiteral("Bye all"));
    bob->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*alice, QStringLiteral("Bye all"))) << qPrintable(alice->items(QStringLiteral("message")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("message:Bye all"), QStringLiteral("author"), QStringLiteral("Bob")));
    ASSERT_NO_FATAL_FAILURE(openDetails(*bob));

    // Bob leaves: his conversation closes, and alice's members lose him.
    ASSERT_TRUE(bob->click(QStringLiteral("chatLeave")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("chatLeaveConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(bob->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("chatDetailsDialog"), 30000));
    EXPECT_TRUE(bob->waitGone(QStringLiteral("workspaceHeader"), 30000));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("memberRow:Bob"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text"), QStringLiteral("1 member")));
    EXPECT_EQ(alice->prop(QStringLiteral("message:Bye all"), QStringLiteral("author")), QStringLiteral("Bob"));

    // Carol is added again from alice's contacts; those in the group are not
    // offered.
    ASSERT_TRUE(alice->click(QStringLiteral("membersAdd")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("addMembersDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("addMembersConfirm"), QStringLiteral("enabled")), QStringLiteral("false"));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("addMember:Carol"))) << qPrintable(alice->items(QStringLiteral("addMember")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("addMember:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("addMembersConfirm")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("addMembersDialog")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("memberRow:Carol"), 30000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text"), QStringLiteral("2 members")));

    // Deleted for everyone, the group leaves her list and her workspace.
    ASSERT_TRUE(alice->click(QStringLiteral("chatDelete")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("chatDetailsDialog"), 30000));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("chatRow:Crew"), 30000)) << qPrintable(alice->items(QStringLiteral("chatRow")));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("workspaceHeader"), 30000));
}

// A member the administrator removed, and one whose group she deleted, is
// no longer in it: each keeps the chat to read and to delete from his
// devices, may write nothing, and his own row in the members says he is not
// one of them (not that he left: he did not).
TEST_F(ChatDetailsTest, AMemberRemovedOrWhoseGroupWasDeletedKeepsItToReadAndIsNoLongerInIt)
{
    QTemporaryDir carolHome;
    QTemporaryDir carolElsewhereHome;
    QTemporaryDir bobElsewhereHome;
    for (const QTemporaryDir* home : {&carolHome, &carolElsewhereHome, &bobElsewhereHome})
        ASSERT_TRUE(home->isValid());
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(aliceHome_, "alice");
    // Their other devices first: the one signed in last is not told of the
    // other, so the list beside its details is as it was.
    auto bobElsewhere = signedIn(bobElsewhereHome, "bob");
    auto carolElsewhere = signedIn(carolElsewhereHome, "carol");
    const QList<FrontPeerSession*> elsewhereSessions = deployment_.onlineSessions(loginHashOf(QStringLiteral("Bob")))
                                                       + deployment_.onlineSessions(loginHashOf(QStringLiteral("Carol")));
    auto bob = signedIn(bobHome_, "bob");
    auto carol = signedIn(carolHome, "carol");
    // The session of the device each acts on.
    const auto actingSession = [&](const QString& name) -> FrontPeerSession* {
        for (FrontPeerSession* session : deployment_.onlineSessions(loginHashOf(name))) {
            if (!elsewhereSessions.contains(session))
                return session;
        }
        return nullptr;
    };
    FrontPeerSession* const bobSession = actingSession(QStringLiteral("Bob"));
    FrontPeerSession* const carolSession = actingSession(QStringLiteral("Carol"));
    ASSERT_EQ(elsewhereSessions.size(), 2);
    ASSERT_TRUE(bobSession && carolSession);
    ASSERT_NO_FATAL_FAILURE(makeTeam(*alice));
    for (ShellClient* member : {bob.get(), carol.get()})
        ASSERT_TRUE(member->clickWhenVisible(QStringLiteral("chatRow:Team"), 30000));
    ASSERT_TRUE(alice->click(QStringLiteral("messageEditor")));
    alice->type(QStringLiteral("Before"));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(*carol, QStringLiteral("Before")));
    ASSERT_NO_FATAL_FAILURE(openDetails(*alice));
    qint64 teamId = 0;
    for (const qint64 chatId : deployment_.chatIds()) {
        if (deployment_.chat(chatId)->group)
            teamId = chatId;
    }
    ASSERT_NE(teamId, 0);

    struct Step
    {
        const char* what;
        ShellClient* member;
        FrontPeerSession* session;
        // His other device: it follows what he does with the group.
        ShellClient* elsewhere;
        QString name;
        // What the administrator does.
        std::function<void()> act;
        // The notice his conversation and his list end with; none when the
        // group was closed (its notice adds no entry).
        QString notice;
        // The group's members as his details count them: those still in it,
        // not himself.
        QString members;
        // The reference pictures of his details, in both themes at both
        // sizes; none for a step that would look the same.
        QString pictures;
    };
    const Step steps[] = {
        {"carol removed", carol.get(), carolSession, carolElsewhere.get(), QStringLiteral("Carol"),
         [&] {
             ASSERT_NO_FATAL_FAILURE(memberAction(*alice, QStringLiteral("Carol"), QStringLiteral("memberRemove")));
             ASSERT_TRUE(alice->waitProp(QStringLiteral("memberRemoveConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
             ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
             ASSERT_TRUE(alice->waitGone(QStringLiteral("memberRow:Carol"), 30000));
         },
         QStringLiteral("Alice removed you"), QStringLiteral("2 members"),
         QStringLiteral("not_member")},
        {"the group deleted", bob.get(), bobSession, bobElsewhere.get(), QStringLiteral("Bob"),
         [&] {
             // Hers goes for every member.
             EXPECT_EQ(alice->prop(QStringLiteral("chatDelete"), QStringLiteral("text")).toStdString(), "Delete group");
             ASSERT_TRUE(alice->click(QStringLiteral("chatDelete")));
             ASSERT_TRUE(alice->waitProp(QStringLiteral("chatDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
             ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
             ASSERT_TRUE(alice->waitGone(QStringLiteral("chatRow:Team"), 30000));
         },
         QString(), QStringLiteral("1 member"), QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ShellClient& member = *step.member;
        ASSERT_NO_FATAL_FAILURE(step.act());
        // His conversation stays open to read, with what was written, and
        // takes no more text.
        EXPECT_TRUE(member.waitProp(QStringLiteral("messageEditorPane"), QStringLiteral("enabled"), QStringLiteral("false"), 30000));
        EXPECT_EQ(member.prop(QStringLiteral("messageEditor"), QStringLiteral("placeholderText")),
                  QStringLiteral("You are not a member of this chat"));
        EXPECT_TRUE(member.waitVisible(QStringLiteral("messageText:Before")));
        EXPECT_NE(member.prop(QStringLiteral("chatDropArea"), QStringLiteral("canDrop")), QStringLiteral("true"));
        if (!step.notice.isEmpty()) {
            EXPECT_TRUE(member.waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("preview"), step.notice, 30000))
                << qPrintable(member.prop(QStringLiteral("chatRow:Team"), QStringLiteral("preview")));
        }
        // The server keeps no mute for one who is not in the group: his
        // list offers none.
        ASSERT_TRUE(member.rightClick(QStringLiteral("chatRow:Team")));
        ASSERT_TRUE(member.waitProp(QStringLiteral("chatMenu"), QStringLiteral("opened"), QStringLiteral("true")));
        EXPECT_NE(member.prop(QStringLiteral("chatMenuMute"), QStringLiteral("visible")), QStringLiteral("true"));
        member.key(QStringLiteral("Esc"));
        ASSERT_TRUE(member.waitGone(QStringLiteral("chatMenu")));
        ASSERT_NO_FATAL_FAILURE(openDetails(member));
        EXPECT_EQ(member.prop(QStringLiteral("chatDetailsMembersCount"), QStringLiteral("text")), step.members);
        // Nor do his details: the switch shows what holds, and a click on
        // it asks the server for nothing.
        EXPECT_EQ(member.prop(QStringLiteral("chatMute"), QStringLiteral("enabled")), QStringLiteral("false"));
        ASSERT_TRUE(member.click(QStringLiteral("chatMute")));
        EXPECT_TRUE(member.waitProp(QStringLiteral("memberRole:") + step.name, QStringLiteral("text"), QStringLiteral("Not a member")))
            << qPrintable(member.prop(QStringLiteral("memberRole:") + step.name, QStringLiteral("text")));
        // A reader tells it too: "accessible <name> <role> <what it reads>".
        const QString row = QStringLiteral("memberRow:") + step.name;
        EXPECT_EQ(member.command(QStringLiteral("accessible ") + row, QStringLiteral("accessible ")).section(QLatin1Char(' '), 3).toStdString(),
                  (step.name + QStringLiteral(", Not a member")).toStdString());
        // Read in either theme, and in the smallest window once scrolled to.
        if (!step.pictures.isEmpty()) {
            const QString role = QStringLiteral("memberRole:") + step.name;
            for (const QSize& size : {QSize(1000, 750), QSize(800, 500)}) {
                ASSERT_TRUE(member.resize(size.width(), size.height()));
                for (int i = 0; i < 10 && !member.process().showsWhole(QStringLiteral("chatDetailsContent"), role); ++i)
                    ASSERT_TRUE(member.wheel(QStringLiteral("chatDetailsContent"), -120));
                EXPECT_TRUE(member.process().showsWhole(QStringLiteral("chatDetailsContent"), role)) << size.width();
                // Grabbed where the scroll comes to rest, not on its way there.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return member.prop(QStringLiteral("chatDetailsContent"), QStringLiteral("moving")) == QLatin1String("false"); },
                    5000));
                for (const char* theme : {"light", "dark"}) {
                    member.set(QStringLiteral("theme"), QLatin1String(theme));
                    const QString name = QStringLiteral("%1_%2_%3").arg(step.pictures, QLatin1String(theme)).arg(size.width());
                    EXPECT_TRUE(qmlgrab::matchesReference(member.grab(name), name));
                }
                member.set(QStringLiteral("theme"), QStringLiteral("light"));
            }
            ASSERT_TRUE(member.resize(1000, 750));
        }
        // No leaving a group he is not in, no changing it: only deleting
        // it for himself.
        EXPECT_NE(member.prop(QStringLiteral("chatLeave"), QStringLiteral("visible")), QStringLiteral("true"));
        EXPECT_NE(member.prop(QStringLiteral("chatDetailsEdit"), QStringLiteral("visible")), QStringLiteral("true"));
        EXPECT_NE(member.prop(QStringLiteral("membersAdd"), QStringLiteral("visible")), QStringLiteral("true"));
        EXPECT_EQ(member.prop(QStringLiteral("chatMute"), QStringLiteral("checked")), QStringLiteral("false"));
        EXPECT_EQ(member.prop(QStringLiteral("chatRow:Team"), QStringLiteral("muted")), QStringLiteral("false"));
        FrontPeerSession* session = step.session;
        // His other device has the group too, still to read.
        ShellClient& elsewhere = *step.elsewhere;
        EXPECT_TRUE(elsewhere.waitVisible(QStringLiteral("chatRow:Team"), 30000)) << qPrintable(elsewhere.items(QStringLiteral("chatRow")));
        // His own copy alone, as its question says: no group's deletion,
        // but from each of his devices.
        EXPECT_EQ(member.prop(QStringLiteral("chatDelete"), QStringLiteral("text")).toStdString(), "Delete chat");
        ASSERT_TRUE(member.click(QStringLiteral("chatDelete")));
        EXPECT_TRUE(member.waitProp(QStringLiteral("chatDeleteConfirmation"), QStringLiteral("title"), QStringLiteral("Delete the chat?")));
        ASSERT_TRUE(member.waitProp(QStringLiteral("chatDeleteConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
        EXPECT_EQ(member.prop(QStringLiteral("chatDeleteConfirmation"), QStringLiteral("text")).toStdString(),
                  "The chat and its messages are deleted from all your devices.");
        if (!step.pictures.isEmpty()) {
            for (const char* theme : {"light", "dark"}) {
                member.set(QStringLiteral("theme"), QLatin1String(theme));
                const QString name = QStringLiteral("%1_delete_%2_1000").arg(step.pictures, QLatin1String(theme));
                EXPECT_TRUE(qmlgrab::matchesReference(member.grab(name), name));
            }
            member.set(QStringLiteral("theme"), QStringLiteral("light"));
        }
        ASSERT_TRUE(member.click(QStringLiteral("confirmationConfirm")));
        EXPECT_TRUE(member.waitGone(QStringLiteral("chatRow:Team"), 30000)) << qPrintable(member.items(QStringLiteral("chatRow")));
        EXPECT_TRUE(member.waitGone(QStringLiteral("workspaceHeader")));
        EXPECT_TRUE(elsewhere.waitGone(QStringLiteral("chatRow:Team"), 30000)) << qPrintable(elsewhere.items(QStringLiteral("chatRow")));
        // The server gives no one outside the group the right to delete it
        // for all: she deletes it for herself, which her other devices hear.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !session->receivedWithCommand(0x0C0A).isEmpty(); }, 10000));
        const QList<FrontPeerPacket> deletions = session->receivedWithCommand(0x0C0A);
        EXPECT_EQ(deletions.size(), 1);
        FrontPeerCursor deletion(deletions.value(0).body);
        deletion.u64();  // the opaque
        EXPECT_EQ(qint64(deletion.u64()), teamId);
        EXPECT_TRUE(session->receivedWithCommand(0x0861).isEmpty());
    }
    // No mute reached the server from either of them, nor a deletion for all.
    for (const QString& refusal : deployment_.refusals()) {
        EXPECT_FALSE(refusal.startsWith(QLatin1String("0x0b17"))) << qPrintable(refusal);
        EXPECT_FALSE(refusal.startsWith(QLatin1String("0x0861"))) << qPrintable(refusal);
    }

    // Their next sign-in sends no deletion again, and the group stays gone.
    struct Member
    {
        std::unique_ptr<ShellClient>* client;
        const QTemporaryDir* home;
        QString name;
    };
    const Member members[] = {{&carol, &carolHome, QStringLiteral("Carol")}, {&bob, &bobHome_, QStringLiteral("Bob")}};
    for (const auto& [client, home, name] : members) {
        SCOPED_TRACE(qPrintable(name));
        ASSERT_TRUE((*client)->quit());
        client->reset();
        // The peer may not have seen the old session close yet.
        const QList<FrontPeerSession*> earlier = deployment_.frontPeer()->sessions();
        ShellClient again(deployment_, home->path());
        ASSERT_TRUE(again.reachesMainView());
        FrontPeerSession* session = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (FrontPeerSession* online : deployment_.onlineSessions(loginHashOf(name))) {
                    if (!earlier.contains(online))
                        session = online;
                }
                return session != nullptr;
            },
            30000));
        // What the sign-in sends again goes out before a search asked for
        // after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->receivedWithCommand(0x0B16).isEmpty(); }, 30000));
        again.key(QStringLiteral("Ctrl+F"));
        again.type(QStringLiteral("dave"));
        ASSERT_TRUE(again.clickWhenVisible(QStringLiteral("chatSearchFindByLogin")));
        EXPECT_TRUE(again.waitProp(QStringLiteral("contactSearchStatus"), QStringLiteral("text"),
                                   QStringLiteral("Search by login: Contact hasn't been found"), 30000))
            << qPrintable(again.prop(QStringLiteral("contactSearchStatus"), QStringLiteral("text")));
        EXPECT_TRUE(session->receivedWithCommand(0x0861).isEmpty());
        EXPECT_TRUE(session->receivedWithCommand(0x0C0A).isEmpty());
        ASSERT_TRUE(again.click(QStringLiteral("sideChats")));
        EXPECT_NE(again.prop(QStringLiteral("chatRow:Team"), QStringLiteral("visible")), QStringLiteral("true"));
    }
}

TEST_F(ChatDetailsTest, AChatsFilesAreListedByKindNewestFirstAndSavedWhole)
{
    // 30 images, 3 videos and 10 files, one of them large enough to cancel
    // its save while it runs.
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-frames:v", "30", mediaPath("img%02d.png")}));
    QStringList chosen;
    for (int i = 1; i <= 30; ++i)
        chosen << mediaPath(QStringLiteral("img%1.png").arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 1; i <= 3; ++i) {
        const QString video = mediaPath(QStringLiteral("clip%1.mp4").arg(i));
        ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=10:duration=%1").arg(i),
                               "-c:v", "mpeg4", video}));
        chosen << video;
    }
    for (int i = 1; i <= 9; ++i) {
        QFile file(mediaPath(QStringLiteral("note%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int line = 0; line < 50 * i; ++line)
            file.write(QStringLiteral("note %1 line %2\n").arg(i).arg(line).toUtf8());
        chosen << file.fileName();
    }
    {
        QFile file(mediaPath(QStringLiteral("archive.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        for (int mb = 0; mb < 48; ++mb) {
            for (int k = 0; k < block.size(); ++k)
                block[k] = char((k * 31 + mb * 7) & 0xff);
            file.write(block);
        }
        chosen << file.fileName();
    }

    ASSERT_TRUE(deployment_.start());
    signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"), 30000));

    // A one-to-one chat's details are the contact's, and lead to the files.
    ASSERT_NO_FATAL_FAILURE(openDetails(*alice));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("contactDetailsName"), QStringLiteral("text"), QStringLiteral("Bob")));
    EXPECT_EQ(alice->prop(QStringLiteral("contactDetailsLogin"), QStringLiteral("text")), QStringLiteral("bob"));
    EXPECT_NE(alice->prop(QStringLiteral("membersList"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_NE(alice->prop(QStringLiteral("chatLeave"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_EQ(alice->prop(QStringLiteral("chatDelete"), QStringLiteral("text")), QStringLiteral("Delete chat"));
    ASSERT_TRUE(alice->click(QStringLiteral("chatDetailsFiles")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatFilesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("filesClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatFilesDialog")));
    ASSERT_TRUE(alice->click(QStringLiteral("chatDetailsClose")));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("chatDetailsDialog")));

    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("workspaceFiles")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("chatFilesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("filesEmpty")));
    // The images first, the rest a clock second later: the dates tell the
    // two apart.
    const QStringList images = chosen.mid(0, 30);
    const QStringList later = chosen.mid(30);
    const QString row = QStringLiteral("fileRow:");
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("filesImport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->choose(images); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, row).size() == 30; }, 60000))
        << qPrintable(alice->items(row));
    const qint64 firstBatchSecond = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > firstBatchSecond; }, 3000));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("filesImport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->choose(later); }, 10000));

    // Every file sent is listed, newest first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, row).size() == 43; }, 60000))
        << qPrintable(alice->items(row));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("importStatus"), 60000));
    const QStringList all = shownInOrder(*alice, row);
    EXPECT_TRUE(newestFirst(*alice, row, all)) << qPrintable(all.join(QLatin1Char(',')));
    QStringList expected;
    for (const QString& path : chosen)
        expected << QFileInfo(path).fileName();
    QStringList sorted = all;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected);
    // Each file went to bob as a message of the chat.
    EXPECT_TRUE(QTest::qWaitFor([&] { return deployment_.deliveries().size() >= 43; }, 60000))
        << deployment_.deliveries().size();
    // The images, sent first, come last.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all.at(i).startsWith(QLatin1String("img")), i >= 13) << qPrintable(all.at(i));

    const QString tile = QStringLiteral("fileTile:");
    ASSERT_TRUE(alice->click(QStringLiteral("filesTabImages")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, tile).size() == 30; }, 30000)) << qPrintable(alice->items(tile));
    const QStringList imageTiles = shownInOrder(*alice, tile);
    EXPECT_TRUE(std::all_of(imageTiles.cbegin(), imageTiles.cend(), [](const QString& name) { return name.startsWith(QLatin1String("img")); }));
    EXPECT_TRUE(newestFirst(*alice, tile, imageTiles));
    // By name, for a picture that is the same every time.
    ASSERT_TRUE(alice->click(QStringLiteral("filesSortButton")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("filesSortName")));
    QStringList byName;
    for (int i = 1; i <= 30; ++i)
        byName << QStringLiteral("img%1.png").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, tile) == byName; }, 10000))
        << qPrintable(shownInOrder(*alice, tile).join(QLatin1Char(',')));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("filesSortMenu")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("files")), QStringLiteral("files_light_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("files_dark")), QStringLiteral("files_dark_1000")));
    alice->set(QStringLiteral("theme"), QStringLiteral("light"));

    // The order picked stays for the other tabs.
    ASSERT_TRUE(alice->click(QStringLiteral("filesTabMedia")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, tile) == QStringList{"clip1.mp4", "clip2.mp4", "clip3.mp4"}; }, 30000))
        << qPrintable(alice->items(tile));
    ASSERT_TRUE(alice->click(QStringLiteral("filesTabVoice")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("filesEmpty")));

    // The five newest files, picked in the list, are saved to a folder whole.
    ASSERT_TRUE(alice->click(QStringLiteral("filesTabAll")));
    ASSERT_TRUE(alice->click(QStringLiteral("filesSortButton")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("filesSortNewest")));
    // Until the answer comes the rows stand by name, whose first is no image
    // either: the order itself is waited for.
    const auto shownNewestFirst = [&] {
        const QStringList shown = shownInOrder(*alice, row);
        return shown.size() == 43
               && std::none_of(shown.cbegin(), shown.cbegin() + 13,
                               [](const QString& name) { return name.startsWith(QLatin1String("img")); })
               && newestFirst(*alice, row, shown);
    };
    ASSERT_TRUE(QTest::qWaitFor(shownNewestFirst, 30000)) << qPrintable(shownInOrder(*alice, row).join(QLatin1Char(',')));
    const QStringList newest = shownInOrder(*alice, row).mid(0, 5);
    for (const QString& name : newest)
        ASSERT_TRUE(clickRowOf(*alice, row, name)) << qPrintable(name);
    EXPECT_TRUE(alice->waitProp(QStringLiteral("filesSelectionCount"), QStringLiteral("text"), QStringLiteral("5 selected")));
    QTemporaryDir saved;
    ASSERT_TRUE(saved.isValid());
    ASSERT_TRUE(alice->click(QStringLiteral("filesExport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->choose({saved.path()}); }, 10000));
    ASSERT_TRUE(alice->waitGone(QStringLiteral("exportDialog"), 60000));
    EXPECT_TRUE(alice->waitGone(QStringLiteral("filesSelectionCount")));
    QStringList wanted = newest;
    wanted.sort();
    EXPECT_EQ(QDir(saved.path()).entryList(QDir::Files, QDir::Name), wanted);
    for (const QString& name : newest)
        EXPECT_EQ(sha256Of(QDir(saved.path()).filePath(name)), sha256Of(mediaPath(name))) << qPrintable(name);
    // The order picked stands: no sort asked for before it came last.
    EXPECT_TRUE(shownNewestFirst()) << qPrintable(shownInOrder(*alice, row).join(QLatin1Char(',')));

    // The large file's save, canceled while it runs, leaves nothing. On a
    // busy machine the save can end before the click: its end clears the
    // pick, which a cancel keeps, and the save is made again.
    ASSERT_TRUE(alice->click(QStringLiteral("filesSearch")));
    alice->type(QStringLiteral("archive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownInOrder(*alice, row) == QStringList{"archive.bin"}; }, 10000))
        << qPrintable(alice->items(row));
    QTemporaryDir canceled;
    ASSERT_TRUE(canceled.isValid());
    const QString picked = QStringLiteral("filesSelectionCount");
    bool canceledWhileSaving = false;
    for (int attempt = 0; attempt < 5 && !canceledWhileSaving; ++attempt) {
        ASSERT_TRUE(alice->click(row + QStringLiteral("0:archive.bin")));
        ASSERT_TRUE(alice->waitProp(picked, QStringLiteral("text"), QStringLiteral("1 selected")));
        ASSERT_TRUE(alice->click(QStringLiteral("filesExport")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return alice->choose({canceled.path()}); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return alice->prop(QStringLiteral("exportCancel"), QStringLiteral("visible")) == QLatin1String("true")
                       || alice->prop(picked, QStringLiteral("visible")) != QLatin1String("true");
            },
            20000));
        alice->click(QStringLiteral("exportCancel"));
        ASSERT_TRUE(alice->waitGone(QStringLiteral("exportDialog")));
        canceledWhileSaving = alice->prop(picked, QStringLiteral("text")) == QLatin1String("1 selected");
        if (!canceledWhileSaving) {
            // Saved before the cancel came: whole.
            const QString saved = QDir(canceled.path()).filePath(QStringLiteral("archive.bin"));
            EXPECT_EQ(sha256Of(saved), sha256Of(mediaPath(QStringLiteral("archive.bin"))));
            ASSERT_TRUE(QFile::remove(saved));
        }
    }
    ASSERT_TRUE(canceledWhileSaving) << "every save ended before its cancel";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(canceled.path()).entryList(QDir::Files).isEmpty(); }, 20000))
        << qPrintable(QDir(canceled.path()).entryList(QDir::Files).join(QLatin1Char(',')));
}

}  // namespace
