// Files, pictures and voice messages between two real clients on the
// loopback deployment, as people use them: alice sends, bob's conversation
// shows the transfer's progress, opens the picture at its full size, saves
// the file whole, alone and with the picture selected, and plays the voice message with its waveform following;
// both find the picture and the voice message on their tabs of the chat's
// files, until alice deletes the voice message while bob plays it.
// The service serves blocks at a measured pace, so that the progress of a
// transfer lasts long enough to be seen on the loopback interface.
#include "../shell/shellclient.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char kTransfersPassword[] = "secret";
// The core's limit of one attachment (200 MiB).
constexpr qint64 kTransfersMaxFileSize = 209715200;
constexpr qint64 kFiveMb = 5 * 1024 * 1024;

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The first visible item whose name starts with the prefix; empty when none.
QString firstItem(ShellClient& client, const QString& prefix, int timeoutMs = 30000)
{
    QString found;
    const bool seen = QTest::qWaitFor(
        [&] {
            const QStringList names = client.items(prefix).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
            found = names.isEmpty() ? QString() : names.first();
            return !found.isEmpty();
        },
        timeoutMs);
    return seen ? found : QString();
}

// The chat's files and media, on one tab: the first file listed there (an
// empty name when none is), the dialog closed again.
QString firstFileOnTab(ShellClient& client, const QString& tab, const QString& prefix)
{
    if (!client.click(QStringLiteral("workspaceFiles"))
        || !client.waitProp(QStringLiteral("chatFilesDialog"), QStringLiteral("opened"), QStringLiteral("true"))
        || !client.click(QStringLiteral("filesTab") + tab))
        return QString();
    const QString found = firstItem(client, prefix, 20000);
    client.click(QStringLiteral("filesClose"));
    client.waitGone(QStringLiteral("chatFilesDialog"));
    return found;
}

double numberOf(ShellClient& client, const QString& name, const QString& property)
{
    bool ok = false;
    const double value = client.prop(name, property).toDouble(&ok);
    return ok ? value : -1;
}

// The shares of a transfer the item showed until it ended (or the time ran
// out), each once, in the order seen; with the texts the state item showed
// meanwhile, when one is named.
QList<double> progressSeen(ShellClient& client, const QString& name, const QString& property, int timeoutMs = 60000,
                           const QString& stateName = QString(), QStringList* states = nullptr)
{
    QList<double> seen;
    const bool ended = QTest::qWaitFor(
        [&] {
            const double share = numberOf(client, name, property);
            if (share < 0)
                return !seen.isEmpty();
            if (seen.isEmpty() || seen.last() != share)
                seen << share;
            if (states) {
                const QString text = client.prop(stateName, QStringLiteral("text"));
                if (states->isEmpty() || states->last() != text)
                    *states << text;
            }
            return false;
        },
        timeoutMs);
    Q_UNUSED(ended)
    return seen;
}

bool anyBetween(const QList<double>& shares)
{
    return std::any_of(shares.begin(), shares.end(), [](double share) { return share > 0 && share < 1; });
}

QString listed(const QList<double>& values)
{
    QStringList texts;
    for (const double value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

class TransfersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        ASSERT_TRUE(files_.isValid());
        addShellPeople(deployment_, QLatin1String(kTransfersPassword));
        shellAccount(deployment_, "alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
        // Another chat for bob to go to.
        shellAccount(deployment_, "bob").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
        ASSERT_TRUE(deployment_.start());
        bob_ = std::make_unique<ShellClient>(deployment_, bobHome_.path());
        ASSERT_TRUE(bob_->signIn(QStringLiteral("bob"), QLatin1String(kTransfersPassword)));
        alice_ = std::make_unique<ShellClient>(deployment_, aliceHome_.path());
        ASSERT_TRUE(alice_->signIn(QStringLiteral("alice"), QLatin1String(kTransfersPassword)));

        // Alice opens the chat with her first text; bob opens it once it
        // has come.
        ASSERT_TRUE(chatOpenedByAText(*alice_, QStringLiteral("Bob"), *bob_, QStringLiteral("Alice"), QStringLiteral("Hello")))
            << qPrintable(bob_->items(QStringLiteral("chatRow")));
    }

    // The messages alice posted to the service that carry files.
    int postedWithFiles() const
    {
        const auto messages = deployment_.messageService()->storedMessages();
        return int(std::count_if(messages.begin(), messages.end(), [](const auto& m) { return !m.files.isEmpty(); }));
    }

    QString writeFiveMb()
    {
        const QString path = files_.filePath(QStringLiteral("report.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray block(int(kFiveMb), '\0');
        QRandomGenerator generator(140);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(generator.bounded(256));
        file.write(block);
        return path;
    }

    // Smaller than the largest copy the chat keeps: it travels at its size.
    // A gradient with some grain, so that it weighs what a photo does.
    QString writePicture()
    {
        QImage image(kPictureSize, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, kPictureSize.width(), kPictureSize.height());
        gradient.setColorAt(0, QColor(30, 90, 200));
        gradient.setColorAt(1, QColor(240, 190, 40));
        painter.fillRect(image.rect(), gradient);
        painter.end();
        QRandomGenerator generator(140);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(generator.bounded(24)) - 12;
                line[x] = qRgb(std::clamp(qRed(line[x]) + grain, 0, 255), std::clamp(qGreen(line[x]) + grain, 0, 255),
                               std::clamp(qBlue(line[x]) + grain, 0, 255));
            }
        }
        const QString path = files_.filePath(QStringLiteral("picture.png"));
        return image.save(path) ? path : QString();
    }

    static constexpr QSize kPictureSize{1000, 625};

    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir files_;
    LoopbackDeployment deployment_;
    std::unique_ptr<ShellClient> bob_;
    std::unique_ptr<ShellClient> alice_;
};

// A file over the core's limit, chosen with the attach button, shows the
// limit and never starts an upload; a 5 MB file reaches bob, whose ring
// shows its download going on, and is saved whole; a pasted picture comes
// with its ring while it loads and opens at its full size in the viewer.
TEST_F(TransfersTest, FilesAndAPastedPictureReachBobWithProgress)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    // Sparse: its size is what counts. Its name has a blank, as the long
    // one dropped next and the copy saved below: each path reaches the
    // dialog or the drop whole.
    const QString tooBig = files_.filePath(QStringLiteral("huge file.bin"));
    {
        QFile file(tooBig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kTransfersMaxFileSize + 1));
    }
    ASSERT_TRUE(alice.click(QStringLiteral("attachButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.choose({tooBig}); }, 10000));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentProblem")));
    EXPECT_EQ(alice.prop(QStringLiteral("attachmentProblem"), QStringLiteral("text")),
              QStringLiteral("Files larger than 200.0 MB cannot be sent"));
    EXPECT_EQ(alice.prop(QStringLiteral("attachmentSend"), QStringLiteral("enabled")), QStringLiteral("false"));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentCancel")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("attachmentProblem")));

    // A long name gives way in its middle: the row keeps within the bar,
    // with the size beside it.
    const QString longName = QStringLiteral("квартальный отчёт ") + QString(150, QLatin1Char('x')) + QStringLiteral(".pdf");
    {
        QFile file(files_.filePath(longName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("%PDF-1.4\n"), 9);
    }
    ASSERT_TRUE(alice.drop(QStringLiteral("chatDropArea"), {files_.filePath(longName)}));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentFile:") + longName));
    // Read once laid out: before it the row has no width to compare.
    EXPECT_TRUE(alice.waitProp(QStringLiteral("attachmentFileName:") + longName, QStringLiteral("truncated"), QStringLiteral("true")));
    EXPECT_LE(numberOf(alice, QStringLiteral("attachmentFile:") + longName, QStringLiteral("width")),
              numberOf(alice, QStringLiteral("attachmentBar"), QStringLiteral("width")));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentCancel")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("attachmentFile:") + longName));

    // 5 MB at 2 MB a second: about two and a half seconds of download.
    deployment_.messageService()->setBlockDownloadRate(2 * 1024 * 1024);
    const QString fiveMb = writeFiveMb();
    ASSERT_FALSE(fiveMb.isEmpty());
    ASSERT_TRUE(alice.drop(QStringLiteral("chatDropArea"), {fiveMb}));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentFile:report.bin")));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentSend")));
    // Over 3 MB it waits for bob's click.
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("fileMessage:report.bin"), 60000))
        << qPrintable(bob.items(QStringLiteral("message")));
    // Of the file over the limit nothing went, not even a request for room.
    EXPECT_EQ(deployment_.messageService()->requestCount("/prepare_file_upload"), 1);
    EXPECT_EQ(postedWithFiles(), 1);
    EXPECT_TRUE(bob.waitProp(QStringLiteral("fileState:report.bin"), QStringLiteral("text"), QStringLiteral("5.0 MB")));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("fileProgress:report.bin")));
    ASSERT_TRUE(bob.click(QStringLiteral("fileProgress:report.bin")));
    QStringList states;
    const QList<double> download = progressSeen(bob, QStringLiteral("fileProgress:report.bin"), QStringLiteral("progress"),
                                                60000, QStringLiteral("fileState:report.bin"), &states);
    EXPECT_TRUE(anyBetween(download)) << qPrintable(listed(download));
    EXPECT_GE(download.size(), 3) << qPrintable(listed(download));
    EXPECT_TRUE(std::is_sorted(download.begin(), download.end())) << qPrintable(listed(download));
    // The share in words too, short of done.
    const QRegularExpression downloading(QStringLiteral("^Downloading… ([1-9][0-9]?) %$"));
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const QString& text) { return downloading.match(text).hasMatch(); }))
        << qPrintable(states.join(QLatin1Char('|')));
    // Once here, its size again.
    EXPECT_TRUE(bob.waitProp(QStringLiteral("fileState:report.bin"), QStringLiteral("text"), QStringLiteral("5.0 MB")));
    // A click on it opens nothing that could run, and says so.
    ASSERT_TRUE(bob.click(QStringLiteral("fileOpen:report.bin")));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("conversationNotice")));
    EXPECT_EQ(bob.prop(QStringLiteral("conversationNotice"), QStringLiteral("text")),
              QStringLiteral("report.bin was not opened, as it could run a program. Save it to open it yourself."));

    // Saved where bob says: the same bytes.
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("fileSave:report.bin")));
    ASSERT_TRUE(bob.click(QStringLiteral("fileSave:report.bin")));
    // The chooser opens in the documents folder, or at home where there is
    // none, never where the program was started.
    const QString documents =
        QStandardPaths::locate(QStandardPaths::DocumentsLocation, QStringLiteral("."), QStandardPaths::LocateDirectory);
    const QString firstShown = bob.chooserFolder();
    EXPECT_EQ(firstShown, documents.isEmpty() ? QDir::homePath()
                                              : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        << qPrintable(firstShown);
    EXPECT_EQ(bob.chooserName(), QStringLiteral("report.bin"));
    const QString saved = files_.filePath(QStringLiteral("saved copy.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.choose({saved}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(saved).size() == kFiveMb; }, 30000));
    EXPECT_EQ(sha256Of(saved), sha256Of(fiveMb));
    // Written whole, the bubble leaves "Saving…" for its size, and saves again.
    EXPECT_TRUE(bob.waitProp(QStringLiteral("fileState:report.bin"), QStringLiteral("text"), QStringLiteral("5.0 MB"), 10000))
        << qPrintable(bob.prop(QStringLiteral("fileState:report.bin"), QStringLiteral("text")));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("fileSave:report.bin"), 10000));
    // Saved once more, the chooser opens where the last one saved.
    ASSERT_TRUE(bob.click(QStringLiteral("fileSave:report.bin")));
    const QString againShown = bob.chooserFolder();
    EXPECT_EQ(againShown, files_.path()) << qPrintable(againShown);
    EXPECT_EQ(bob.chooserName(), QStringLiteral("report.bin"));
    const QString savedAgain = files_.filePath(QStringLiteral("saved-again.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.choose({savedAgain}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(savedAgain).size() == kFiveMb; }, 30000));

    // A picture pasted from the clipboard: its largest copy comes on its
    // own, with the ring over the thumbnail while it loads.
    deployment_.messageService()->setBlockDownloadRate(64 * 1024);
    const QString picture = writePicture();
    ASSERT_FALSE(picture.isEmpty());
    alice.clipboardImage(picture);
    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.key(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentPreview")));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentSend")));
    const QString image = firstItem(bob, QStringLiteral("imageMessage:"), 60000);
    ASSERT_FALSE(image.isEmpty()) << qPrintable(bob.items(QStringLiteral("message")));
    const QString id = image.mid(image.indexOf(QLatin1Char(':')) + 1);
    const QList<double> loading = progressSeen(bob, QStringLiteral("imageProgress:") + id, QStringLiteral("progress"), 30000);
    EXPECT_TRUE(anyBetween(loading)) << qPrintable(listed(loading));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("messageImage:") + id, QStringLiteral("status"), QStringLiteral("1"), 30000));

    // A click opens it at its own size in the viewer.
    ASSERT_TRUE(bob.click(QStringLiteral("messageImage:") + id));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("multimediaViewer")));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("viewerImage"), QStringLiteral("status"), QStringLiteral("1"), 30000));
    EXPECT_EQ(bob.prop(QStringLiteral("viewerImage"), QStringLiteral("implicitWidth")), QString::number(kPictureSize.width()));
    EXPECT_EQ(bob.prop(QStringLiteral("viewerImage"), QStringLiteral("implicitHeight")), QString::number(kPictureSize.height()));
    bob.key(QStringLiteral("Esc"));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("multimediaViewer")));
    // Enter does what the click does, on the message the keys are on: the
    // picture, then the file above it.
    ASSERT_TRUE(shiftTabToTheMessages(bob).endsWith(QStringLiteral("conversationRow")));
    // (The file is, if its save button had the keys last.)
    for (int i = 0; i < 3 && bob.prop(QStringLiteral("imageMessage:") + id, QStringLiteral("keyCurrent")) != QLatin1String("true"); ++i)
        bob.key(QStringLiteral("Down"));
    ASSERT_EQ(bob.prop(QStringLiteral("imageMessage:") + id, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("multimediaViewer")));
    bob.key(QStringLiteral("Esc"));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("multimediaViewer")));
    bob.key(QStringLiteral("Up"));
    ASSERT_EQ(bob.prop(QStringLiteral("fileMessage:report.bin"), QStringLiteral("keyCurrent")), QStringLiteral("true"));
    ASSERT_TRUE(bob.waitGone(QStringLiteral("conversationNotice")));
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(bob.waitVisible(QStringLiteral("conversationNotice")));
    EXPECT_EQ(bob.prop(QStringLiteral("conversationNotice"), QStringLiteral("text")),
              QStringLiteral("report.bin was not opened, as it could run a program. Save it to open it yourself."));

    // The file and the picture, selected, are saved into a folder together.
    ASSERT_TRUE(bob.rightClick(QStringLiteral("messageImage:") + id));
    ASSERT_TRUE(bob.clickWhenVisible(QStringLiteral("menuSelect")));
    // While picking, a click on the file's icon picks it, as one on the
    // picture does, and opens nothing.
    ASSERT_TRUE(bob.click(QStringLiteral("fileOpen:report.bin")));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("2 selected")));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(bob.waitProp(QStringLiteral("selectionSave"), QStringLiteral("enabled"), QStringLiteral("true")));
    ASSERT_TRUE(bob.click(QStringLiteral("selectionSave")));
    // The folder chooser opens where the file chooser saved last.
    const QString shown = bob.chooserFolder();
    EXPECT_EQ(shown, files_.path()) << qPrintable(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.choose({folder.path()}); }, 10000));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("selectionBar")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(folder.path()).entryList(QDir::Files).size() == 2; }, 30000))
        << qPrintable(QDir(folder.path()).entryList(QDir::Files).join(QLatin1Char(',')));
    EXPECT_TRUE(bob.waitGone(QStringLiteral("exportDialog")));
    // The bar went with its button, which had the keys: they are on the
    // messages, not on no item at all.
    EXPECT_EQ(bob.process().focus(), QStringLiteral("conversationRow"));
    EXPECT_EQ(sha256Of(QDir(folder.path()).filePath(QStringLiteral("report.bin"))), sha256Of(fiveMb));
    const QStringList pictures = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QImage(QDir(folder.path()).filePath(pictures.first())).size(), kPictureSize);

    // Both have it among the chat's pictures.
    EXPECT_TRUE(firstFileOnTab(bob, QStringLiteral("Images"), QStringLiteral("fileTile:0:")).endsWith(QLatin1String(".png")));
    EXPECT_TRUE(firstFileOnTab(alice, QStringLiteral("Images"), QStringLiteral("fileTile:0:")).endsWith(QLatin1String(".png")));
}

// A file whose sender is killed while it uploads goes once after her restart;
// its receiver killed while it downloads has it whole after his, once.
TEST_F(TransfersTest, AFileCutByKillingItsSenderAndThenItsReceiverArrivesOnceAndWhole)
{
    // 2 MB: under bob's limit of 3 MB, so it comes down by itself.
    const QString path = files_.filePath(QStringLiteral("middle.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(2 * 1024 * 1024, '\0');
        QRandomGenerator generator(13);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(generator.bounded(256));
        ASSERT_EQ(file.write(block), block.size());
    }
    const auto killed = [this](std::unique_ptr<ShellClient>& client, const QTemporaryDir& home) {
        ASSERT_EQ(::kill(pid_t(client->process().processId()), SIGKILL), 0);
        ASSERT_EQ(client->process().waitForExit(10000), -1);
        client = std::make_unique<ShellClient>(deployment_, home.path());
        ASSERT_TRUE(client->reachesMainView());
    };
    LoopbackMessageService* service = deployment_.messageService();

    // The service takes the first 300 kB of the body, then no more.
    LoopbackMessageService::Answer cut;
    cut.stopReadingAfter = 300000;
    service->queueAnswer("/blocks/", cut);
    ASSERT_TRUE(alice_->drop(QStringLiteral("chatDropArea"), {path}));
    ASSERT_TRUE(alice_->waitVisible(QStringLiteral("attachmentFile:middle.bin")));
    ASSERT_TRUE(alice_->click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->readMoreOf("/blocks/", 0); }, 30000));
    ASSERT_EQ(postedWithFiles(), 0);
    // Bob's download at 256 kB a second: eight seconds, cut short below.
    service->setBlockDownloadRate(256 * 1024);
    ASSERT_NO_FATAL_FAILURE(killed(alice_, aliceHome_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return postedWithFiles() == 1; }, 60000));

    const QRegularExpression downloading(QStringLiteral("^Downloading… ([1-9][0-9]?) %$"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return downloading.match(bob_->prop(QStringLiteral("fileState:middle.bin"), QStringLiteral("text"))).hasMatch(); },
        60000))
        << qPrintable(bob_->prop(QStringLiteral("fileState:middle.bin"), QStringLiteral("text")));
    service->setBlockDownloadRate(0);
    ASSERT_NO_FATAL_FAILURE(killed(bob_, bobHome_));
    ASSERT_TRUE(bob_->clickWhenVisible(QStringLiteral("chatRow:Alice"), 30000));
    ASSERT_TRUE(bob_->waitVisible(QStringLiteral("fileSave:middle.bin"), 60000))
        << qPrintable(bob_->prop(QStringLiteral("fileState:middle.bin"), QStringLiteral("text")));
    EXPECT_EQ(bob_->prop(QStringLiteral("fileState:middle.bin"), QStringLiteral("text")), QStringLiteral("2.0 MB"));
    // One message: a second copy would be named "middle(1).bin".
    const QStringList shown = bob_->items(QStringLiteral("fileMessage:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    EXPECT_EQ(shown, QStringList{QStringLiteral("fileMessage:middle.bin")});
    ASSERT_TRUE(bob_->click(QStringLiteral("fileSave:middle.bin")));
    EXPECT_EQ(bob_->chooserName(), QStringLiteral("middle.bin"));
    const QString saved = files_.filePath(QStringLiteral("saved.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob_->choose({saved}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(saved).size() == QFileInfo(path).size(); }, 30000));
    EXPECT_EQ(sha256Of(saved), sha256Of(path));
    EXPECT_EQ(postedWithFiles(), 1);

    // Alice's copy reads sent, once.
    ASSERT_TRUE(alice_->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000));
    ASSERT_TRUE(alice_->waitVisible(QStringLiteral("fileMessage:middle.bin"), 30000));
    EXPECT_EQ(alice_->prop(QStringLiteral("fileState:middle.bin"), QStringLiteral("text")), QStringLiteral("2.0 MB"));
}

// Two seconds of the test tone recorded by alice play on bob's side: the
// play button turns to pause, the waveform's played part and the position
// grow while bob's speaker sounds the tone, and it stops at the end.
TEST_F(TransfersTest, AVoiceMessageFromATestTonePlaysWithAMovingWaveform)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    ASSERT_EQ(alice.command(QStringLiteral("tone on"), QStringLiteral("tone ")), QStringLiteral("tone on"));
    ASSERT_TRUE(alice.click(QStringLiteral("voiceRecordButton")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("voiceRecorder")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString time = alice.prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text"));
            return time.endsWith(QLatin1String(":02")) || time.endsWith(QLatin1String(":03"));
        },
        20000))
        << qPrintable(alice.prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text")));
    ASSERT_TRUE(alice.click(QStringLiteral("voiceRecordSend")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("voiceRecorder")));

    const QString voice = firstItem(bob, QStringLiteral("voiceMessage:"), 60000);
    ASSERT_FALSE(voice.isEmpty()) << qPrintable(bob.items(QStringLiteral("message")));
    const QString id = voice.mid(voice.indexOf(QLatin1Char(':')) + 1);
    const QString play = QStringLiteral("voicePlay:") + id;
    const QString wave = QStringLiteral("voiceWave:") + id;
    ASSERT_TRUE(bob.waitVisible(play, 30000)) << qPrintable(bob.items(QStringLiteral("voice")));
    EXPECT_EQ(bob.prop(wave, QStringLiteral("progress")), QStringLiteral("0"));
    const QString time = QStringLiteral("voiceTime:") + id;
    // Stopped, the duration alone: two seconds or a little more, once the
    // file is read.
    QString duration;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            duration = bob.prop(time, QStringLiteral("text"));
            return duration == QLatin1String("2 secs") || duration == QLatin1String("3 secs");
        },
        30000))
        << qPrintable(duration);

    // While it plays: the pause button, the played part of the wave and
    // the position growing, the tone on bob's speaker; at its end the play
    // button again and the wave back at its start.
    ASSERT_EQ(bob.command(QStringLiteral("armsound"), QStringLiteral("armed")), QStringLiteral("armed"));
    ASSERT_TRUE(bob.click(play));
    ASSERT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("true"), 10000));
    QList<double> positions;
    QStringList times;
    double loudest = 0;
    const bool ended = QTest::qWaitFor(
        [&] {
            // Read before the button: a sample counts while it still plays.
            const double position = numberOf(bob, wave, QStringLiteral("progress"));
            const QString shown = bob.prop(time, QStringLiteral("text"));
            if (bob.prop(play, QStringLiteral("playing")) != QLatin1String("true"))
                return true;
            if (position > 0 && (positions.isEmpty() || positions.last() != position))
                positions << position;
            if (times.isEmpty() || times.last() != shown)
                times << shown;
            loudest = std::max(loudest, bob.command(QStringLiteral("audiolevel"), QStringLiteral("audiolevel ")).mid(11).toDouble());
            return false;
        },
        15000);
    EXPECT_TRUE(ended);
    EXPECT_GE(positions.size(), 5);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << qPrintable(listed(positions));
    EXPECT_GT(positions.last(), 0.7) << qPrintable(listed(positions));
    // The position beside the duration, counting up.
    EXPECT_GE(times.size(), 2) << qPrintable(times.join(QLatin1Char('|')));
    EXPECT_EQ(times.first(), QStringLiteral("0 secs / ") + duration);
    for (const QString& shown : times)
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" / ") + duration)) << qPrintable(shown);
    EXPECT_GT(loudest, 0.05);
    EXPECT_TRUE(bob.waitProp(wave, QStringLiteral("progress"), QStringLiteral("0")));
    EXPECT_EQ(bob.prop(time, QStringLiteral("text")), duration);

    // Paused, a click on the wave's last quarter moves there: the wave shows
    // it before playback goes on.
    ASSERT_TRUE(bob.click(play));
    ASSERT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("true"), 10000));
    ASSERT_TRUE(bob.click(play));
    ASSERT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("false"), 10000));
    const double pausedAt = numberOf(bob, wave, QStringLiteral("progress"));
    EXPECT_LT(pausedAt, 0.7);
    ASSERT_TRUE(bob.command(QStringLiteral("clickat %1 0.75 0.5").arg(wave), QStringLiteral("clicked ")).startsWith(QLatin1String("clicked")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const double at = numberOf(bob, wave, QStringLiteral("progress"));
            return at > 0.7 && at < 0.8;
        },
        10000))
        << numberOf(bob, wave, QStringLiteral("progress"));
    EXPECT_EQ(bob.prop(play, QStringLiteral("playing")), QStringLiteral("false"));
    // The rest plays to its end. Paused, the button already reads "not
    // playing", and the sound layer answers the click a moment later: only
    // the end shows the duration alone again, at the wave's start.
    ASSERT_TRUE(bob.click(play));
    EXPECT_TRUE(bob.waitProp(time, QStringLiteral("text"), duration, 10000)) << qPrintable(bob.prop(time, QStringLiteral("text")));
    EXPECT_EQ(bob.prop(play, QStringLiteral("playing")), QStringLiteral("false"));
    EXPECT_TRUE(bob.waitProp(wave, QStringLiteral("progress"), QStringLiteral("0")));

    // By keyboard: back from the editor past the attach button to the
    // message, where Enter plays and pauses as a click does; Tab on to its
    // play button, where Space does.
    const QStringList passed = shiftTabToTheMessages(bob);
    EXPECT_EQ(passed, QStringList({QStringLiteral("attachButton"), QStringLiteral("conversationRow")}));
    ASSERT_EQ(bob.prop(voice, QStringLiteral("keyCurrent")), QStringLiteral("true"));
    bob.key(QStringLiteral("Return"));
    EXPECT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("true"), 10000));
    bob.key(QStringLiteral("Enter"));
    EXPECT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("false"), 10000));
    bob.key(QStringLiteral("Tab"));
    EXPECT_TRUE(bob.waitProp(play, QStringLiteral("activeFocus"), QStringLiteral("true"), 5000))
        << qPrintable(bob.command(QStringLiteral("focus"), QStringLiteral("focus ")));
    // Its outline alone, not the list's around the whole conversation too.
    EXPECT_NE(bob.prop(QStringLiteral("messageListFocusRing"), QStringLiteral("visible")), QStringLiteral("true"));
    bob.key(QStringLiteral("Space"));
    EXPECT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("true"), 10000));
    bob.key(QStringLiteral("Space"));
    EXPECT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("false"), 10000));
    // Paused there, the arrows move it as a click on the wave does: Right a
    // tenth on, Left a tenth back, and it stays paused.
    const double keyedAt = numberOf(bob, wave, QStringLiteral("progress"));
    ASSERT_GE(keyedAt, 0);
    ASSERT_LT(keyedAt, 0.85);
    const auto near = [&](double target) {
        return QTest::qWaitFor([&] { return std::abs(numberOf(bob, wave, QStringLiteral("progress")) - target) < 0.04; }, 10000);
    };
    bob.key(QStringLiteral("Right"));
    EXPECT_TRUE(near(keyedAt + 0.1)) << keyedAt << " " << numberOf(bob, wave, QStringLiteral("progress"));
    bob.key(QStringLiteral("Left"));
    EXPECT_TRUE(near(keyedAt)) << keyedAt << " " << numberOf(bob, wave, QStringLiteral("progress"));
    EXPECT_EQ(bob.prop(play, QStringLiteral("playing")), QStringLiteral("false"));
    EXPECT_EQ(bob.prop(play, QStringLiteral("activeFocus")), QStringLiteral("true"));

    // Left paused for another chat, it stops with its conversation: back,
    // it shows its duration alone, ready to play from its start.
    ASSERT_TRUE(bob.click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(bob.clickWhenVisible(QStringLiteral("contactRow:Carol")));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(bob.click(QStringLiteral("contactOpenChat")));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol"), 30000));
    ASSERT_TRUE(bob.waitGone(voice, 10000));
    ASSERT_TRUE(bob.click(QStringLiteral("sideChats")));
    ASSERT_TRUE(bob.clickWhenVisible(QStringLiteral("chatRow:Alice")));
    ASSERT_TRUE(bob.waitVisible(play, 30000));
    EXPECT_TRUE(bob.waitProp(time, QStringLiteral("text"), duration, 10000)) << qPrintable(bob.prop(time, QStringLiteral("text")));
    EXPECT_EQ(bob.prop(wave, QStringLiteral("progress")), QStringLiteral("0"));

    // Both have it among the chat's voice messages.
    EXPECT_TRUE(firstFileOnTab(bob, QStringLiteral("Voice"), QStringLiteral("fileRow:0:voice_message_")).endsWith(QLatin1String(".ogg")));
    EXPECT_TRUE(firstFileOnTab(alice, QStringLiteral("Voice"), QStringLiteral("fileRow:0:voice_message_")).endsWith(QLatin1String(".ogg")));

    // Deleted for everyone while bob plays it, with his list of the chat's
    // voice messages open: it leaves the list too, its file with it.
    ASSERT_TRUE(bob.click(play));
    ASSERT_TRUE(bob.waitProp(play, QStringLiteral("playing"), QStringLiteral("true"), 10000));
    ASSERT_TRUE(bob.click(QStringLiteral("workspaceFiles")));
    ASSERT_TRUE(bob.waitProp(QStringLiteral("chatFilesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(bob.click(QStringLiteral("filesTabVoice")));
    ASSERT_FALSE(firstItem(bob, QStringLiteral("fileRow:0:voice_message_"), 10000).isEmpty());
    const QString own = firstItem(alice, QStringLiteral("voiceMessage:"), 10000);
    ASSERT_FALSE(own.isEmpty());
    ASSERT_TRUE(alice.rightClick(QStringLiteral("voiceWave:") + own.mid(own.indexOf(QLatin1Char(':')) + 1)));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("menuDelete")));
    ASSERT_TRUE(alice.waitProp(QStringLiteral("deleteMessagesDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice.click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(bob.waitGone(voice, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstItem(bob, QStringLiteral("fileRow:"), 0).isEmpty(); }, 10000))
        << qPrintable(bob.items(QStringLiteral("fileRow:")));
    EXPECT_TRUE(bob.waitVisible(QStringLiteral("filesEmpty")));
    bob.click(QStringLiteral("filesClose"));
}

}  // namespace
