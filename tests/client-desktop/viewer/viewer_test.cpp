// The multimedia viewer of the real client against the loopback deployment,
// used as a person uses it: opened on a picture or a video of a chat, stepped
// through, zoomed and panned, played, sought and paused, closed with Escape
// (a tool tip showing or not), each step by mouse or key on items found by
// objectName.
#include "../shell/shellclient.h"

#include "../multimedia/mediatestsupport.h"
#include "../qml/qmlgrab.h"
#include "peers/frontpeercontactbytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace {

const char kViewerPassword[] = "secret";

// A client with the viewer's steps besides the common ones.
class ViewerClient : public ShellClient
{
public:
    using ShellClient::ShellClient;

    bool signIn(const QString& login) { return ShellClient::signIn(login, QLatin1String(kViewerPassword)); }
    bool waitProp(const QString& name, const QString& property, const QString& value, int timeoutMs = 30000)
    {
        return ShellClient::waitProp(name, property, value, timeoutMs);
    }
    bool waitVisible(const QString& name, int timeoutMs = 30000) { return ShellClient::waitVisible(name, timeoutMs); }
    // A number the item shows, NaN when it is not there.
    double number(const QString& name, const QString& property)
    {
        bool ok = false;
        const double value = prop(name, property).toDouble(&ok);
        return ok ? value : std::nan("");
    }
    bool clickAt(const QString& name, double fx, double fy)
    {
        return answered(QStringLiteral("clickat %1 %2 %3").arg(name).arg(fx).arg(fy), QStringLiteral("clicked "), name);
    }
    bool wheel(const QString& name, int steps)
    {
        // Notches of 120 eighths of a degree.
        return answered(QStringLiteral("wheel %1 %2").arg(name).arg(steps * 120), QStringLiteral("wheeled "), name);
    }
    bool drag(const QString& name, int dx, int dy)
    {
        return answered(QStringLiteral("drag %1 %2 %3").arg(name).arg(dx).arg(dy), QStringLiteral("dragged "), name);
    }

    // What an image or video message's click does.
    bool openViewer(const QString& chatId, const QString& messageId)
    {
        process().send(QStringLiteral("invoke mainWindowView openMultimediaViewer %1 %2").arg(chatId, messageId));
        return process().waitFor(QStringLiteral("invoked "), QStringLiteral("noitem "), 10000)
            .startsWith(QLatin1String("invoked"));
    }

    // The message id of the file sent into the chat; empty on failure.
    QString attach(const QString& chatId, const QString& path)
    {
        process().send(QStringLiteral("attach %1 %2").arg(chatId, ShellProcess::encoded(path)));
        const QString line = process().waitFor(QStringLiteral("attached "), QStringLiteral("attachfailed"), 60000);
        return line.startsWith(QLatin1String("attached ")) ? line.mid(9) : QString();
    }

private:
    bool answered(const QString& command, const QString& done, const QString& name)
    {
        process().send(command);
        return process().waitFor(done + name + QLatin1Char(' '), QStringLiteral("noitem ") + name).startsWith(done);
    }
};

// The FFmpeg libraries the process has mapped, by file name.
QStringList ffmpegLibrariesMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no maps>")};
    QStringList names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString name = QString::fromLocal8Bit(line.mid(line.lastIndexOf('/') + 1));
        for (const char* library : {"libavcodec.so", "libavformat.so", "libavutil.so", "libswresample.so", "libswscale.so"})
            if (name.startsWith(QLatin1String(library)) && !names.contains(name))
                names << name;
    }
    names.sort();
    return names;
}

// A picture that shows which one it is and where its corners are.
QString writePicture(const QString& dir, const QString& name, QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, size.width() / 100));
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.height() / 4, size.height() / 4);
    painter.fillRect(QRect(0, 0, size.width() / 10, size.height() / 10), Qt::white);
    painter.end();
    const QString path = QDir(dir).filePath(name);
    return image.save(path) ? path : QString();
}

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        ASSERT_TRUE(media_.isValid());
        for (const auto& person : QList<QPair<const char*, const char*>>{{"alice", "Alice"}, {"bob", "Bob"}}) {
            auto& account = deployment_.addAccount(QLatin1String(person.first), QLatin1String(kViewerPassword));
            account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                         {{1, QLatin1String(person.first)}});
        }
        deployment_.accounts()
            .find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")))
            ->contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
        ASSERT_TRUE(deployment_.start());
        // Signed in once, bob has his keys published for alice to write to.
        bob_ = std::make_unique<ViewerClient>(deployment_, bobHome_.path());
        ASSERT_TRUE(bob_->signIn(QStringLiteral("bob")));
        alice_ = std::make_unique<ViewerClient>(deployment_, aliceHome_.path());
        ASSERT_TRUE(alice_->signIn(QStringLiteral("alice")));
        ASSERT_NO_FATAL_FAILURE(openChatWithBob());
    }

    void openChatWithBob()
    {
        ViewerClient& alice = *alice_;
        ASSERT_TRUE(alice.click(QStringLiteral("sideContacts")));
        ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("contactRow:Bob")));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_TRUE(alice.click(QStringLiteral("contactOpenChat")));
        ASSERT_TRUE(alice.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
        chatId_ = alice.prop(QStringLiteral("workspace"), QStringLiteral("chatId"));
        ASSERT_NE(chatId_.toLongLong(), 0) << qPrintable(chatId_);
    }

    bool delivered(int count)
    {
        return QTest::qWaitFor([&] { return deployment_.deliveries().size() >= count; }, 60000);
    }

    // A 640x480 picture of that name sent into the chat and delivered: its
    // message id, empty on failure.
    QString sendPicture(const QString& name)
    {
        const QString path = writePicture(media_.path(), name, QSize(640, 480), QColor(30, 90, 200), QColor(20, 180, 160));
        const int before = deployment_.deliveries().size();
        const QString id = path.isEmpty() ? QString() : alice_->attach(chatId_, path);
        return !id.isEmpty() && delivered(before + 1) ? id : QString();
    }

    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir media_;
    LoopbackDeployment deployment_;
    std::unique_ptr<ViewerClient> bob_;
    std::unique_ptr<ViewerClient> alice_;
    QString chatId_;
};

// Three pictures of the chat: opened on the first, stepped to the next,
// zoomed by the wheel and the buttons around the middle, panned by
// dragging, fitted again, back with the arrow key, forwarded, closed with
// Escape.
TEST_F(ViewerTest, APictureOpensStepsToTheNextZoomsAndPans)
{
    ViewerClient& alice = *alice_;
    const QList<QSize> sizes{{1600, 1200}, {1200, 1600}, {800, 450}};
    const QList<QPair<QColor, QColor>> colours{
        {QColor(30, 90, 200), QColor(20, 180, 160)}, {QColor(200, 60, 40), QColor(240, 190, 40)},
        {QColor(90, 40, 160), QColor(200, 80, 180)}};
    QStringList ids;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = writePicture(media_.path(), QStringLiteral("picture%1.png").arg(i + 1), sizes.at(i),
                                          colours.at(i).first, colours.at(i).second);
        ASSERT_FALSE(path.isEmpty());
        ids << alice.attach(chatId_, path);
        ASSERT_FALSE(ids.last().isEmpty()) << "picture " << i + 1;
        // Delivered one after the other, they keep that order in the chat.
        ASSERT_TRUE(delivered(i + 1)) << "picture " << i + 1;
    }

    ASSERT_TRUE(alice.openViewer(chatId_, ids.first()));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("multimediaViewer")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerImage"), QStringLiteral("status"), QStringLiteral("1"), 60000));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerFileName"), QStringLiteral("text")), QStringLiteral("picture1.png"));
    EXPECT_TRUE(alice.prop(QStringLiteral("viewerPlace"), QStringLiteral("text")).startsWith(QStringLiteral("1 from 3")))
        << qPrintable(alice.prop(QStringLiteral("viewerPlace"), QStringLiteral("text")));
    // The largest copy the chat keeps: 1280 on the long side.
    EXPECT_EQ(alice.prop(QStringLiteral("viewerImage"), QStringLiteral("implicitWidth")), QStringLiteral("1280"));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerPrevious"), QStringLiteral("enabled")), QStringLiteral("false"));

    ASSERT_TRUE(alice.click(QStringLiteral("viewerNext")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerFileName"), QStringLiteral("text"), QStringLiteral("picture2.png")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerImage"), QStringLiteral("implicitHeight"), QStringLiteral("1280"), 60000));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerImage"), QStringLiteral("status"), QStringLiteral("1"), 60000));
    EXPECT_TRUE(alice.prop(QStringLiteral("viewerPlace"), QStringLiteral("text")).startsWith(QStringLiteral("2 from 3")));

    // Fitted into the stage: never larger than its own size.
    const double fitted = alice.number(QStringLiteral("viewerImage"), QStringLiteral("height"));
    EXPECT_LT(fitted, 1280);
    EXPECT_LE(fitted, alice.number(QStringLiteral("viewerStage"), QStringLiteral("height")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("picture")), QStringLiteral("viewer_picture_light_1000")));
    alice.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("picture_dark")), QStringLiteral("viewer_picture_dark_1000")));
    alice.set(QStringLiteral("theme"), QStringLiteral("light"));

    // Two wheel steps up and a button: 1.25 each.
    ASSERT_TRUE(alice.wheel(QStringLiteral("viewerImageArea"), 2));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerImageArea"), QStringLiteral("zoom"), QStringLiteral("1.5625")));
    ASSERT_TRUE(alice.click(QStringLiteral("viewerZoomIn")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerImageArea"), QStringLiteral("zoom"), QStringLiteral("1.953125")));
    EXPECT_NEAR(alice.number(QStringLiteral("viewerImage"), QStringLiteral("height")), fitted * 1.953125, 1.0);
    // Zoomed around the middle: the middle of the picture stays there.
    const double contentY = alice.number(QStringLiteral("viewerImageFlick"), QStringLiteral("contentY"));
    EXPECT_GT(contentY, 0);
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("zoomed")), QStringLiteral("viewer_zoomed_light_1000")));
    // Dragged up, it shows more of its lower part.
    ASSERT_TRUE(alice.drag(QStringLiteral("viewerImageFlick"), 0, -150));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return alice.number(QStringLiteral("viewerImageFlick"), QStringLiteral("contentY")) > contentY + 50; },
        10000))
        << qPrintable(alice.prop(QStringLiteral("viewerImageFlick"), QStringLiteral("contentY")));
    ASSERT_TRUE(alice.click(QStringLiteral("viewerZoomFit")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerImageArea"), QStringLiteral("zoom"), QStringLiteral("1")));
    // The keys zoom too.
    alice.key(QStringLiteral("+"));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerImageArea"), QStringLiteral("zoom"), QStringLiteral("1.25")));

    // A new picture starts fitted.
    alice.key(QStringLiteral("Left"));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerFileName"), QStringLiteral("text"), QStringLiteral("picture1.png")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerImageArea"), QStringLiteral("zoom"), QStringLiteral("1")));

    // Forwarded to a chat chosen from the list: one more message goes out.
    ASSERT_TRUE(alice.click(QStringLiteral("viewerForward")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerForwardDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("viewerForwardChat:Bob")))
        << qPrintable(alice.items(QStringLiteral("viewerForwardChat")));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerForwardDialog"), QStringLiteral("opened"), QStringLiteral("false")));
    EXPECT_TRUE(delivered(4));

    // With the pointer resting on a button its tip shows; the first Escape
    // still closes the viewer.
    ASSERT_TRUE(alice.click(QStringLiteral("viewerZoomIn")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("toolTipText")));
    alice.key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer"), 5000));
    EXPECT_EQ(alice.prop(QStringLiteral("workspaceTitle"), QStringLiteral("visible")), QStringLiteral("true"));
}

// Forwarded from the viewer by the keys alone. While the chats are still
// coming no key picks one: the dialog stays and nothing goes out. Once they
// are there the keys are on the first chat, Tab goes over the chats and
// Cancel only (no row stands for no chat), and Return sends the picture.
TEST_F(ViewerTest, TheForwardDialogsKeysPickOnlyAChatAndNoneBeforeTheChatsCome)
{
    ViewerClient& alice = *alice_;
    const QString id = sendPicture(QStringLiteral("forward.png"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(alice.openViewer(chatId_, id));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerImage"), QStringLiteral("status"), QStringLiteral("1"), 60000));

    ASSERT_EQ(alice.command(QStringLiteral("holdcore"), QStringLiteral("heldcore")), QStringLiteral("heldcore"));
    ASSERT_TRUE(alice.click(QStringLiteral("viewerForward")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerForwardDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    for (const char* key : {"Space", "Return", "Down", "Space"}) {
        alice.key(QLatin1String(key));
        EXPECT_EQ(alice.prop(QStringLiteral("viewerForwardDialog"), QStringLiteral("opened")), QStringLiteral("true")) << key;
    }
    alice.command(QStringLiteral("releasecore"), QStringLiteral("releasedcore"));

    ASSERT_TRUE(alice.waitVisible(QStringLiteral("viewerForwardChat:Bob")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice.process().focus() == QLatin1String("viewerForwardChat:Bob"); }, 5000))
        << qPrintable(alice.process().focus());
    EXPECT_EQ(alice.prop(QStringLiteral("viewerForwardChat:Bob"), QStringLiteral("highlighted")), QStringLiteral("true"));
    EXPECT_NE(alice.prop(QStringLiteral("viewerForwardChat:"), QStringLiteral("visible")), QStringLiteral("true"))
        << qPrintable(alice.items(QStringLiteral("viewerForwardChat")));
    QStringList stops;
    for (int i = 0; i < 4; ++i) {
        alice.key(QStringLiteral("Tab"));
        stops << alice.process().focus();
    }
    EXPECT_EQ(stops.join(QLatin1Char(' ')).toStdString(),
              "viewerForwardCancel viewerForwardChat:Bob viewerForwardCancel viewerForwardChat:Bob");
    EXPECT_EQ(deployment_.deliveries().size(), 1);

    alice.key(QStringLiteral("Return"));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerForwardDialog"), QStringLiteral("opened"), QStringLiteral("false")));
    EXPECT_TRUE(delivered(2));
}

// A picture opened by a click on it while a reply is being written, closed
// with Escape: the keys go on into the reply, not into the chat search.
TEST_F(ViewerTest, EscapeGivesTheFocusBackToWhereItWasBeforeThePictureOpened)
{
    ViewerClient& alice = *alice_;
    const QString id = sendPicture(QStringLiteral("focus.png"));
    ASSERT_FALSE(id.isEmpty());

    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.type(QStringLiteral("Nice"));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("messageImage:") + id, 60000));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("multimediaViewer")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("multimediaViewer"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice.key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer"), 5000));

    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true"), 5000));
    EXPECT_EQ(alice.prop(QStringLiteral("chatSearch"), QStringLiteral("activeFocus")), QStringLiteral("false"));
    alice.type(QStringLiteral(" picture"));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("Nice picture"), 5000))
        << qPrintable(alice.prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
    EXPECT_EQ(alice.prop(QStringLiteral("chatSearch"), QStringLiteral("text")), QString());
}

// Save as offers the picture's own name, even with the characters of a URL
// in it, in the folder the choosers open in; the picture lands there.
TEST_F(ViewerTest, SaveAsOffersThePicturesNameWhereTheChoosersOpen)
{
    ViewerClient& alice = *alice_;
    const QString name = QStringLiteral("a#1%?.png");
    const QString id = sendPicture(name);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("messageImage:") + id, 60000));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerImage"), QStringLiteral("status"), QStringLiteral("1"), 60000));

    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("viewerSave")));
    const QString documents =
        QStandardPaths::locate(QStandardPaths::DocumentsLocation, QStringLiteral("."), QStandardPaths::LocateDirectory);
    EXPECT_EQ(alice.chooserFolder(), documents.isEmpty() ? QDir::homePath()
                                                         : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(alice.chooserName(), name);
    const QString saved = media_.filePath(QStringLiteral("saved#2?.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.choose({saved}); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QImage(saved).size() == QSize(640, 480); }, 30000));
}

// A ten-second video plays on the player's clock, seeks to 5 s, pauses; a
// file that is no video does not play, and the viewer goes on working.
TEST_F(ViewerTest, AVideoPlaysSeeksAndPausesAndABrokenOneDoesNot)
{
    ViewerClient& alice = *alice_;
    // Signed in and in a chat without media, the client holds none of the
    // player's libraries (with the codecs they bring, megabytes of pages).
    const qint64 pid = alice.process().processId();
    EXPECT_EQ(ffmpegLibrariesMapped(pid), QStringList());
    TestMedia& media = TestMedia::instance();
    // Still bars, a key frame a second: the pictures do not depend on the
    // moment they are taken.
    const QString clip = media.make(QStringLiteral("bars.mp4"),
                                    {"-f", "lavfi", "-i", "smptebars=size=640x360:rate=25:duration=10", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-an"});
    ASSERT_FALSE(clip.isEmpty());
    const QString broken = QDir(media_.path()).filePath(QStringLiteral("broken.mp4"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QRandomGenerator random(168);
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        file.write(bytes);
    }
    const QString clipId = alice.attach(chatId_, clip);
    ASSERT_FALSE(clipId.isEmpty());
    const QString brokenId = alice.attach(chatId_, broken);
    ASSERT_FALSE(brokenId.isEmpty());

    // A click on the video file's icon in the conversation opens it.
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("fileOpen:bars.mp4")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("multimediaViewer")))
        << qPrintable(alice.prop(QStringLiteral("viewerLoader"), QStringLiteral("active")) + QLatin1Char(' ')
                      + alice.prop(QStringLiteral("viewerLoader"), QStringLiteral("status")));
    // It starts by itself once the player has the bytes.
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerMedia"), QStringLiteral("playing"), QStringLiteral("true"), 60000));
    // Opened for the video: the demuxer and the decoder.
    const QStringList opened = ffmpegLibrariesMapped(pid).replaceInStrings(QRegularExpression("\\.so.*"), ".so");
    for (const char* library : {"libavcodec.so", "libavformat.so", "libavutil.so"})
        EXPECT_TRUE(opened.contains(QLatin1String(library))) << library << ": " << qPrintable(opened.join(' '));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerFileName"), QStringLiteral("text")), QStringLiteral("bars.mp4"));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerVideo"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_NEAR(alice.number(QStringLiteral("viewerMedia"), QStringLiteral("duration")), 10000, 100);
    // Stepping is for pictures.
    EXPECT_NE(alice.prop(QStringLiteral("viewerNext"), QStringLiteral("visible")), QStringLiteral("true"));

    // The position follows the presented frames' times on the player's clock.
    QElapsedTimer wall;
    wall.start();
    const double start = alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position")) >= 1000; },
                                30000));
    EXPECT_GE(double(wall.elapsed()), 1000 - start - 200) << "the position ran ahead of the clock";

    // A click in the middle of the bar seeks to the middle: 5 s.
    ASSERT_TRUE(alice.click(QStringLiteral("viewerSeek")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double at = alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position"));
            return at >= 5000 - 40 && at < 7000;
        },
        30000))
        << qPrintable(alice.prop(QStringLiteral("viewerMedia"), QStringLiteral("position")));
    const double afterSeek = alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position"));
    EXPECT_LT(afterSeek, 5000 + 1000);
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerMedia"), QStringLiteral("playing"), QStringLiteral("true")));
    // And plays on from there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position")) > afterSeek + 200; }, 30000));

    ASSERT_TRUE(alice.click(QStringLiteral("viewerPlay")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("viewerMedia"), QStringLiteral("playing"), QStringLiteral("false")));
    const double paused = alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position"));
    EXPECT_GE(paused, 5000 - 40);
    QTest::qWait(400);
    EXPECT_EQ(alice.number(QStringLiteral("viewerMedia"), QStringLiteral("position")), paused);
    EXPECT_EQ(alice.prop(QStringLiteral("viewerPlay"), QStringLiteral("text")), QStringLiteral("Play"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("video")), QStringLiteral("viewer_video_light_1000")));
    alice.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("video_dark")), QStringLiteral("viewer_video_dark_1000")));
    // Nothing overlaps at the smallest window.
    ASSERT_TRUE(alice.resize(800, 500));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("video_dark800")), QStringLiteral("viewer_video_dark_800")));
    ASSERT_TRUE(alice.resize(1000, 750));
    alice.set(QStringLiteral("theme"), QStringLiteral("light"));

    // The volume slider sets the player's volume.
    ASSERT_TRUE(alice.clickAt(QStringLiteral("viewerVolume"), 0.05, 0.5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice.number(QStringLiteral("viewerVolume"), QStringLiteral("value")) < 20; }, 10000));
    alice.key(QStringLiteral("Esc"));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer")));

    // Random bytes: the player gives up, the viewer says so and still
    // closes. A click on the file's name opens it as its icon does.
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("fileName:broken.mp4")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("viewerPlaybackError"), 60000));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerMedia"), QStringLiteral("playing")), QStringLiteral("false"));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerMediaControls"), QStringLiteral("enabled")), QStringLiteral("false"));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerFileName"), QStringLiteral("text")), QStringLiteral("broken.mp4"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice.grab(QStringLiteral("broken")), QStringLiteral("viewer_broken_light_1000")));
    ASSERT_TRUE(alice.click(QStringLiteral("viewerClose")));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer")));

    // And the good one plays again.
    ASSERT_TRUE(alice.openViewer(chatId_, clipId));
    EXPECT_TRUE(alice.waitProp(QStringLiteral("viewerMedia"), QStringLiteral("playing"), QStringLiteral("true"), 60000));
    alice.key(QStringLiteral("Esc"));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer")));
}

// Clients on a machine whose FFmpeg libraries are missing: the test has them
// opened from an empty directory.
class ViewerWithoutFFmpegTest : public ViewerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(noLibraries_.isValid());
        qputenv("ZORVEK_TEST_FFMPEG_DIR", noLibraries_.path().toLocal8Bit());
        ViewerTest::SetUp();
        qunsetenv("ZORVEK_TEST_FFMPEG_DIR");
    }

    QTemporaryDir noLibraries_;
};

// A video opened in the viewer says it cannot be played, and the session
// goes on: the viewer closes and a text still goes out.
TEST_F(ViewerWithoutFFmpegTest, AVideoSaysItCannotBePlayedAndTheClientGoesOn)
{
    ViewerClient& alice = *alice_;
    const QString clip = TestMedia::instance().make(
        QStringLiteral("still.mp4"), {"-f", "lavfi", "-i", "smptebars=size=320x180:rate=25:duration=1", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an"});
    ASSERT_FALSE(clip.isEmpty());
    const QString clipId = alice.attach(chatId_, clip);
    ASSERT_FALSE(clipId.isEmpty());
    ASSERT_TRUE(alice.openViewer(chatId_, clipId));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("viewerPlaybackError"), 60000));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerMedia"), QStringLiteral("playing")), QStringLiteral("false"));
    EXPECT_EQ(alice.prop(QStringLiteral("viewerMediaControls"), QStringLiteral("enabled")), QStringLiteral("false"));
    EXPECT_EQ(ffmpegLibrariesMapped(alice.process().processId()), QStringList());
    ASSERT_TRUE(alice.click(QStringLiteral("viewerClose")));
    ASSERT_TRUE(alice.waitGone(QStringLiteral("multimediaViewer")));

    const int posted = deployment_.messageService()->storedMessages().size();
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("messageEditor")));
    alice.type(QStringLiteral("Still here"));
    alice.key(QStringLiteral("Return"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deployment_.messageService()->storedMessages().size() > posted; }, 30000));
    EXPECT_TRUE(alice.process().running());
}

}  // namespace
