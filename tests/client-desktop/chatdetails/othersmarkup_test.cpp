// Markup in what others choose, in the real client against the loopback
// deployment: a display name, a group title and a file name that hold tags
// and a picture address show as their characters wherever they appear (the
// contacts, the chat list, the headers, the details and their member menus,
// the files, a reply's bar and quote, the forward dialog), and the address
// is never asked for: a loopback listener behind it counts the requests.
#include "../shell/shellclient.h"

#include "../qml/qmlgrab.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <memory>

namespace {

const char kMarkupPassword[] = "secret";
const quint16 kPicturePort = 29123;

class OthersMarkupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(malloryHome_.isValid());
        ASSERT_TRUE(media_.isValid());
        // The address shows in the picture, and its port colours the name's
        // avatar: the same port every run. It lies below the system's range
        // of ephemeral ports, which any socket may take; another run of this
        // test holds it while it runs, so it is waited for.
        ASSERT_TRUE(QTest::qWaitFor([this] { return listener_.listen(QHostAddress::LocalHost, kPicturePort); }, 120000)
                    || listener_.listen(QHostAddress::LocalHost));
        QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = listener_.nextPendingConnection()) {
                ++requests_;
                socket->deleteLater();
            }
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(listener_.serverPort());
        name_ = QStringLiteral("<b>Mal</b><img src=\"%1n\">").arg(address);
        title_ = QStringLiteral("<i>Crew</i><img src=\"%1t\">").arg(address);

        auto& alice = deployment_.addAccount(QStringLiteral("alice"), QLatin1String(kMarkupPassword));
        alice.vCard = FrontPeerContactBytes::vCard(QStringLiteral("Alice"), QString(), QByteArray(), {{1, QStringLiteral("alice")}});
        auto& mallory = deployment_.addAccount(QStringLiteral("mallory"), QLatin1String(kMarkupPassword));
        mallory.vCard = FrontPeerContactBytes::vCard(name_, QString(), QByteArray(), {{1, QStringLiteral("mallory")}});
        alice.contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("mallory")));
    }

    // How the visible texts that hold the text show it: shown as its
    // characters, and drawn as markup (named by their items).
    struct Seen
    {
        int shown = 0;
        int rendered = 0;
        QString where;
    };
    static Seen seen(ShellClient& client, const QString& text)
    {
        const QString line = client.command(QStringLiteral("markup ") + QString::fromLatin1(QUrl::toPercentEncoding(text)),
                                            QStringLiteral("markup "));
        const QStringList words = line.split(QLatin1Char(' '));
        Seen result;
        if (words.size() >= 3) {
            result.shown = words.at(1).toInt();
            result.rendered = words.at(2).toInt();
            result.where = QUrl::fromPercentEncoding(words.value(3).toUtf8());
        }
        return result;
    }
    // Every place holding the text shows its characters; at least that many
    // places hold it.
    static void showsLiterally(ShellClient& client, const QString& text, int places, const char* screen)
    {
        Seen now;
        EXPECT_TRUE(QTest::qWaitFor([&] { now = seen(client, text); return now.shown >= places; }, 20000))
            << screen << ": " << now.shown << " places";
        EXPECT_EQ(now.rendered, 0) << screen << ": drawn as markup in " << qPrintable(now.where);
    }

    // The picture shows the times of day.
    qmlgrab::ZoneScope zone_{qmlgrab::morningZone()};
    QTemporaryDir aliceHome_;
    QTemporaryDir malloryHome_;
    QTemporaryDir media_;
    LoopbackDeployment deployment_;
    QTcpServer listener_;
    int requests_ = 0;
    QString name_;
    QString title_;
};

TEST_F(OthersMarkupTest, NamesTitlesAndFileNamesShowAsTheirCharactersAndFetchNothing)
{
    // A name holds no slash, so no address: its tags are what it can carry.
    const QString fileName = QStringLiteral("<b>plan.<i>doc");
    const QString path = QDir(media_.path()).filePath(fileName);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the plan\n");
    }

    ASSERT_TRUE(deployment_.start());
    {
        ShellClient mallory(deployment_, malloryHome_.path());
        ASSERT_TRUE(mallory.signIn(QStringLiteral("mallory"), QLatin1String(kMarkupPassword)));
    }
    ShellClient alice(deployment_, aliceHome_.path());
    ASSERT_TRUE(alice.signIn(QStringLiteral("alice"), QLatin1String(kMarkupPassword)));

    // The contacts and the contact's details.
    ASSERT_TRUE(alice.click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("contactRow:") + name_, 30000)) << qPrintable(alice.items(QStringLiteral("contactRow")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice.prop(QStringLiteral("contactDetailsName"), QStringLiteral("text")), name_);
    showsLiterally(alice, name_, 2, "contacts");
    ASSERT_TRUE(alice.click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), name_, 30000));

    // A file with tags in its name, sent from the chat's files: its row and
    // the badge of its suffix.
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("workspaceFiles")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("chatFilesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("filesImport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.choose({path}); }, 10000));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("fileRow:0:") + fileName, 60000)) << qPrintable(alice.items(QStringLiteral("fileRow")));
    showsLiterally(alice, fileName, 1, "files");
    showsLiterally(alice, QStringLiteral("<i>doc"), 2, "file suffix");
    ASSERT_TRUE(alice.click(QStringLiteral("filesClose")));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("chatFilesDialog")));

    // The file's message, answered: the reply's bar, then its quote.
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("fileMessage:") + fileName, 30000)) << qPrintable(alice.items(QStringLiteral("fileMessage")));
    ASSERT_TRUE(alice.rightClick(QStringLiteral("fileName:") + fileName));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("menuReply")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("replyBar")));
    EXPECT_EQ(alice.prop(QStringLiteral("replyBarText"), QStringLiteral("text")), fileName.toHtmlEscaped());
    showsLiterally(alice, fileName, 2, "reply bar");
    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.type(QStringLiteral("Seen it"));
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(showsText(alice, QStringLiteral("Seen it")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("replyBar")));
    showsLiterally(alice, fileName, 2, "reply quote");
    showsLiterally(alice, name_, 2, "one-to-one chat");

    // A group of hers with a title of tags: its header, its row, its
    // notices, its members and the tip of a member's menu.
    ASSERT_TRUE(alice.click(QStringLiteral("sideChats")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("newGroup")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("newGroupDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice.type(title_);
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("groupContact:") + name_));
    showsLiterally(alice, name_, 1, "new group");
    ASSERT_TRUE(alice.waitProp(QStringLiteral("newGroupCreate"), QStringLiteral("enabled"), QStringLiteral("true")));
    ASSERT_TRUE(alice.click(QStringLiteral("newGroupCreate")));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("newGroupDialog"), 30000));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), title_, 30000));
    showsLiterally(alice, title_, 2, "group");
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("workspaceDetails")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("chatDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("memberMenu:") + name_)) << qPrintable(alice.items(QStringLiteral("member")));
    alice.command(QStringLiteral("hover ") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("memberMenu:") + name_)),
                  QStringLiteral("hovered "));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("toolTipText"), QStringLiteral("text"), QStringLiteral("Actions for ") + name_));
    showsLiterally(alice, QStringLiteral("Actions for ") + name_, 1, "member menu tip");
    showsLiterally(alice, name_, 3, "group details");
    showsLiterally(alice, title_, 3, "group details");
    ASSERT_TRUE(alice.click(QStringLiteral("chatDetailsClose")));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("chatDetailsDialog")));

    // The forward dialog lists both chats by name.
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("chatRow:") + name_));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), name_, 30000));
    ASSERT_TRUE(showsText(alice, QStringLiteral("Seen it")));
    ASSERT_TRUE(alice.rightClick(QStringLiteral("messageText:Seen it")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("menuForward")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("forwardDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("forwardChat:") + name_));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("forwardChat:") + title_));
    showsLiterally(alice, name_, 3, "forward dialog");
    showsLiterally(alice, title_, 2, "forward dialog");
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("markup_forward")), QStringLiteral("markup_forward_light_1000")))
        << (listener_.serverPort() == kPicturePort ? "" : "the picture's port stayed taken: the names hold another");
    ASSERT_TRUE(alice.click(QStringLiteral("forwardCancel")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("forwardDialog")));

    // Every picture the screens wanted has loaded (the grab waits for them):
    // none of them was the address in the name or the title.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests_, 0);
}

}  // namespace
