// The client as scripts/run.sh builds it: its build pinned the deployment's
// CA and trusts the deployment's host through it, and nothing at run time
// adds a CA (its hook only drives the window). Files and pictures sent
// between two such clients arrive whole, and the rows show them sent.
#include "../shell/shellclient.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSslCertificate>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kRunClientPassword[] = "secret";

QByteArray runClientRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray runClientSha256(const QString& path)
{
    return QCryptographicHash::hash(runClientRead(path), QCryptographicHash::Sha256);
}

// The CA the build pinned, with its key, as the deployment tool keeps it.
std::unique_ptr<TestCertificateAuthority> pinnedAuthority()
{
    const QDir dir(QStringLiteral(ZORVEK_RUN_CLIENT_CA_DIR));
    return std::make_unique<TestCertificateAuthority>(runClientRead(dir.filePath(QStringLiteral("loopback-ca.pem"))),
                                                      runClientRead(dir.filePath(QStringLiteral("loopback-ca.key"))));
}

class RunClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority_->isValid()) << "no CA in " ZORVEK_RUN_CLIENT_CA_DIR;
        const QSslCertificate certificate(authority_->certificatePem(), QSsl::Pem);
        ASSERT_GT(certificate.expiryDate(), QDateTime::currentDateTimeUtc())
            << "the CA pinned when zorvek_run_shell_program was built has expired: remove " ZORVEK_RUN_CLIENT_CA_DIR
               "/.. and build again";
        ASSERT_TRUE(aliceHome_.isValid());
        ASSERT_TRUE(bobHome_.isValid());
        ASSERT_TRUE(files_.isValid());
        addShellPeople(deployment_, QLatin1String(kRunClientPassword));
        shellAccount(deployment_, "alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
        ASSERT_TRUE(deployment_.start());
        bob_ = std::make_unique<ShellClient>(deployment_, bobHome_.path(), ShellProcess::Trust::PinnedAtBuild);
        ASSERT_TRUE(bob_->signIn(QStringLiteral("bob"), QLatin1String(kRunClientPassword)));
        alice_ = std::make_unique<ShellClient>(deployment_, aliceHome_.path(), ShellProcess::Trust::PinnedAtBuild,
                                               aliceLog());
        ASSERT_TRUE(alice_->signIn(QStringLiteral("alice"), QLatin1String(kRunClientPassword)));

        ASSERT_TRUE(chatOpenedByAText(*alice_, QStringLiteral("Bob"), *bob_, QStringLiteral("Alice"), QStringLiteral("Hello")))
            << qPrintable(bob_->items(QStringLiteral("chatRow")));
    }

    QString writeFile(const QString& name, int size)
    {
        QByteArray bytes(size, '\0');
        QRandomGenerator generator(175);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(generator.bounded(256));
        const QString path = files_.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

    // Small enough to travel at its own size.
    QString writePicture()
    {
        QImage image(400, 250, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        QPainter painter(&image);
        painter.fillRect(60, 40, 200, 120, QColor(240, 190, 40));
        painter.end();
        const QString path = files_.filePath(QStringLiteral("picture.png"));
        return image.save(path) ? path : QString();
    }

    // The file attached by the attach button's dialog and sent.
    static bool attachAndSend(ShellClient& client, const QString& path)
    {
        return client.click(QStringLiteral("attachButton"))
               && QTest::qWaitFor([&] { return client.choose({path}); }, 10000)
               && client.waitVisible(QStringLiteral("attachmentFile:") + QFileInfo(path).fileName())
               && client.click(QStringLiteral("attachmentSend"));
    }

    // Sent (1), delivered (2) or read (3); never "Not sent" (5).
    static bool shownSent(ShellClient& client, const QString& item)
    {
        return QTest::qWaitFor(
            [&] {
                const int status = client.prop(item, QStringLiteral("deliveryStatus")).toInt();
                return status >= 1 && status <= 3;
            },
            60000);
    }

    // The file of the message, once here, saved where the client is told:
    // the hash of what was saved once it has the size (empty when nothing
    // was).
    QByteArray savedFile(ShellClient& client, const QString& name, qint64 size)
    {
        const QString saved = files_.filePath(QStringLiteral("saved-") + name);
        if (!client.waitVisible(QStringLiteral("fileSave:") + name, 60000) || !client.click(QStringLiteral("fileSave:") + name)
            || !QTest::qWaitFor([&] { return client.choose({saved}); }, 10000))
            return QByteArray();
        if (!QTest::qWaitFor([&] { return QFileInfo(saved).size() == size; }, 30000))
            return QByteArray();
        return runClientSha256(saved);
    }

    // The service answers the next requests of the path with 503.
    void serviceUnavailableFor(const QByteArray& pathPrefix, int count)
    {
        LoopbackMessageService::Answer unavailable;
        unavailable.status = 503;
        unavailable.contentType.clear();
        deployment_.messageService()->failNextRequests(pathPrefix, count, unavailable);
    }

    // The next uploads wait for their preparation, which the service never
    // answers.
    void uploadsKeptWaiting(int count)
    {
        LoopbackMessageService::Answer silent;
        silent.silent = true;
        deployment_.messageService()->failNextRequests("/prepare_file_upload", count, silent);
    }

    // Alice's client killed and started again on her profile, the chat with
    // Bob open.
    ShellClient& restartAlice()
    {
        alice_.reset();
        alice_ = std::make_unique<ShellClient>(deployment_, aliceHome_.path(), ShellProcess::Trust::PinnedAtBuild,
                                               aliceLog());
        EXPECT_TRUE(alice_->reachesMainView());
        EXPECT_TRUE(alice_->clickWhenVisible(QStringLiteral("chatRow:Bob"), 30000))
            << qPrintable(alice_->items(QStringLiteral("chatRow")));
        return *alice_;
    }

    // The first "Retry" the client shows, once it shows one (empty when none
    // comes).
    static QString shownRetry(ShellClient& client)
    {
        QString retry;
        const bool shown = QTest::qWaitFor(
            [&] {
                retry = client.items(QStringLiteral("messageRetry:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts).value(0);
                return !retry.isEmpty();
            },
            10000);
        return shown ? retry : QString();
    }

    QString aliceLog() const { return aliceHome_.filePath(QStringLiteral("log.txt")); }

    // Alice's log lines that contain the text.
    QStringList aliceLogLines(const QString& text) const
    {
        QStringList found;
        for (const QString& line : QString::fromUtf8(runClientRead(aliceLog())).split(QLatin1Char('\n'))) {
            if (line.contains(text))
                found << line;
        }
        return found;
    }

    // The picture of the message, once shown, saved from a selection of it
    // into a folder of its own: the file's path, empty when none came.
    QString savedPicture(ShellClient& client, const QString& id)
    {
        auto folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid()
            || !client.waitProp(QStringLiteral("messageImage:") + id, QStringLiteral("status"), QStringLiteral("1"), 30000)
            || !client.rightClick(QStringLiteral("messageImage:") + id)
            || !client.clickWhenVisible(QStringLiteral("menuSelect"))
            || !client.waitProp(QStringLiteral("selectionCount"), QStringLiteral("text"), QStringLiteral("1 selected"))
            || !client.waitProp(QStringLiteral("selectionSave"), QStringLiteral("enabled"), QStringLiteral("true"))
            || !client.click(QStringLiteral("selectionSave"))
            || !QTest::qWaitFor([&] { return client.choose({folder->path()}); }, 10000))
            return QString();
        const QDir dir(folder->path());
        if (!QTest::qWaitFor([&] { return dir.entryList(QDir::Files).size() == 1; }, 30000))
            return QString();
        client.waitGone(QStringLiteral("exportDialog"));
        const QString path = dir.filePath(dir.entryList(QDir::Files).first());
        folders_.push_back(std::move(folder));
        return path;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
    std::unique_ptr<TestCertificateAuthority> authority_ = pinnedAuthority();
    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir files_;
    LoopbackDeployment deployment_{*authority_};
    std::unique_ptr<ShellClient> bob_;
    std::unique_ptr<ShellClient> alice_;
};

// A file and a picture, attached by alice, reach bob and are saved there
// byte for byte; alice's rows show them sent.
TEST_F(RunClientTest, AFileAndAPictureArriveWholeAndShowSent)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    const QString file = writeFile(QStringLiteral("report.bin"), 300 * 1024);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(attachAndSend(alice, file));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("fileMessage:report.bin"), 30000));
    EXPECT_TRUE(shownSent(alice, QStringLiteral("fileMessage:report.bin")))
        << qPrintable(alice.prop(QStringLiteral("fileMessage:report.bin"), QStringLiteral("deliveryStatus")));

    EXPECT_EQ(savedFile(bob, QStringLiteral("report.bin"), QFileInfo(file).size()), runClientSha256(file));

    const QString picture = writePicture();
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_TRUE(alice.click(QStringLiteral("attachButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.choose({picture}); }, 10000));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentFile:picture.png")))
        << qPrintable(alice.items(QStringLiteral("attachment")));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentSend")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alice.items(QStringLiteral("imageMessage:")).mid(6).isEmpty(); }, 30000));
    const QString ownImage = alice.items(QStringLiteral("imageMessage:")).mid(6).split(QLatin1Char(',')).first();
    EXPECT_TRUE(shownSent(alice, ownImage)) << qPrintable(alice.prop(ownImage, QStringLiteral("deliveryStatus")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !bob.items(QStringLiteral("imageMessage:")).mid(6).isEmpty(); }, 60000));
    const QString image = bob.items(QStringLiteral("imageMessage:")).mid(6).split(QLatin1Char(',')).first();
    // The client sends a picture as its own copy of it: what bob saves is
    // that copy, byte for byte, as alice saves it from her side, with the
    // picture's size.
    const QString bobsCopy = savedPicture(bob, image.mid(image.indexOf(QLatin1Char(':')) + 1));
    const QString alicesCopy = savedPicture(alice, ownImage.mid(ownImage.indexOf(QLatin1Char(':')) + 1));
    ASSERT_FALSE(bobsCopy.isEmpty());
    ASSERT_FALSE(alicesCopy.isEmpty());
    EXPECT_EQ(runClientSha256(bobsCopy), runClientSha256(alicesCopy));
    EXPECT_EQ(QImage(bobsCopy).size(), QImage(picture).size());
}

// An upload the service turns away leaves its row "Not sent" with a warning
// in the log that says why (and carries no key, token or content); once the
// service takes blocks again, Retry sends it and it arrives whole, once,
// also when the client restarts while it is on its way.
TEST_F(RunClientTest, AFailedUploadSaysWhyAndRetrySendsIt)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    serviceUnavailableFor("/blocks/", 1);
    const QString file = writeFile(QStringLiteral("retried.bin"), 200 * 1024);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(attachAndSend(alice, file));
    const QString row = QStringLiteral("fileMessage:retried.bin");
    ASSERT_TRUE(alice.waitProp(row, QStringLiteral("deliveryStatus"), QStringLiteral("5"), 60000))
        << qPrintable(alice.prop(row, QStringLiteral("deliveryStatus")));
    const QString retry = shownRetry(alice);
    ASSERT_FALSE(retry.isEmpty());
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 1);  // the first text only

    ASSERT_TRUE(QTest::qWaitFor([&] { return !aliceLogLines(QStringLiteral("file upload failed")).isEmpty(); }, 10000));
    const QStringList warnings = aliceLogLines(QStringLiteral("file upload failed"));
    ASSERT_EQ(warnings.size(), 1) << qPrintable(warnings.join(QLatin1Char('\n')));
    EXPECT_TRUE(warnings.first().endsWith(QLatin1String(" - server: HTTP 503 Status"))) << qPrintable(warnings.first());
    const auto& account = shellAccount(deployment_, "alice");
    EXPECT_FALSE(warnings.first().contains(QString::fromLatin1(account.token))) << qPrintable(warnings.first());
    EXPECT_FALSE(warnings.first().contains(QLatin1String("/blocks/"))) << qPrintable(warnings.first());

    // The retried upload cut off by a restart, and the one the restart
    // resumes kept waiting: the file is still on its way, not offered for
    // sending again (a click would send it twice).
    uploadsKeptWaiting(2);
    const auto preparedAfter = [&](int count) {
        return QTest::qWaitFor(
            [&] { return deployment_.messageService()->requestCount("/prepare_file_upload") > count; }, 60000);
    };
    int prepared = deployment_.messageService()->requestCount("/prepare_file_upload");
    ASSERT_TRUE(alice.click(retry));
    ASSERT_TRUE(alice.waitProp(row, QStringLiteral("contentState"), QStringLiteral("1"), 30000))
        << qPrintable(alice.prop(row, QStringLiteral("contentState")));
    // On its way, and so queued for the restart to resume.
    ASSERT_TRUE(preparedAfter(prepared));
    prepared = deployment_.messageService()->requestCount("/prepare_file_upload");
    ShellClient& waiting = restartAlice();
    ASSERT_TRUE(waiting.waitVisible(row, 30000)) << qPrintable(waiting.items(QStringLiteral("message")));
    ASSERT_TRUE(preparedAfter(prepared));
    EXPECT_EQ(waiting.prop(row, QStringLiteral("contentState")), QStringLiteral("1"));
    EXPECT_NE(waiting.prop(row, QStringLiteral("deliveryStatus")), QStringLiteral("5"));

    // Started again once more, it goes on its own.
    ShellClient& restarted = restartAlice();
    EXPECT_TRUE(shownSent(restarted, row)) << qPrintable(restarted.prop(row, QStringLiteral("deliveryStatus")));
    EXPECT_TRUE(restarted.waitGone(retry));
    EXPECT_EQ(savedFile(bob, QStringLiteral("retried.bin"), QFileInfo(file).size()), runClientSha256(file));
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 2);
    // Ended, it stays sent over a restart.
    ShellClient& later = restartAlice();
    EXPECT_TRUE(shownSent(later, row)) << qPrintable(later.prop(row, QStringLiteral("deliveryStatus")));
    EXPECT_NE(later.prop(retry, QStringLiteral("visible")), QStringLiteral("true"));
}

// How the client is ended: its window closed (no tray: the program ends), or
// a termination asked by a signal, as a session's end asks it.
class RunClientQuitTest : public RunClientTest, public ::testing::WithParamInterface<const char*>
{
protected:
    bool end(ShellClient& client)
    {
        const QByteArray how = GetParam();
        if (how == "close")
            return client.quit();
        return ::kill(pid_t(client.process().processId()), SIGTERM) == 0 && client.process().waitForExit(60000) == 0;
    }
};

// Ended while a text and a file are on their way in each direction: after
// the next start each text shows once, and shown sent only when the other
// side gets it; both files go on by themselves and arrive whole.
TEST_P(RunClientQuitTest, WhatWasOnItsWayComesBackOnceAndSentOnlyWhenItArrives)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    const QByteArray postPath = "/encrypted_chat_message_v2";
    const auto count = [&](const QByteArray& path) { return deployment_.messageService()->requestCount(path); };
    const auto grew = [&](const QByteArray& path, int before) {
        return QTest::qWaitFor([&] { return count(path) > before; }, 60000);
    };
    const int prepared = count("/prepare_file_upload");
    const int posted = count(postPath);
    uploadsKeptWaiting(1);
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    deployment_.messageService()->failNextRequests(postPath, 1, silent);

    const QString file = writeFile(QStringLiteral("quit.bin"), 120 * 1024);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(attachAndSend(alice, file));
    ASSERT_TRUE(grew("/prepare_file_upload", prepared));
    const QString held = QStringLiteral("Held when she quit");
    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.type(held);
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(grew(postPath, posted));
    // A file on its way in: bob's upload done, alice's download held.
    const QString sentIn = writeFile(QStringLiteral("incoming.bin"), 90 * 1024);
    ASSERT_FALSE(sentIn.isEmpty());
    ASSERT_TRUE(attachAndSend(bob, sentIn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deployment_.messageService()->storedMessages().size() == 2; }, 60000));
    deployment_.messageService()->failNextRequests("/blocks/", 1, silent);
    ASSERT_TRUE(grew("/blocks/", count("/blocks/")));
    const QString incoming = QStringLiteral("Written as she quit");
    ASSERT_TRUE(bob.click(QStringLiteral("messageEditor")));
    bob.type(incoming);
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(end(alice));

    ShellClient& restarted = restartAlice();
    const QString heldRow = QStringLiteral("messageText:") + held;
    const QString fileRow = QStringLiteral("fileMessage:quit.bin");
    ASSERT_TRUE(showsText(restarted, held)) << qPrintable(restarted.items(QStringLiteral("messageText:")));
    ASSERT_TRUE(showsText(restarted, incoming)) << qPrintable(restarted.items(QStringLiteral("messageText:")));
    EXPECT_TRUE(shownSent(restarted, heldRow)) << qPrintable(restarted.prop(heldRow, QStringLiteral("deliveryStatus")));
    EXPECT_TRUE(shownSent(restarted, fileRow)) << qPrintable(restarted.prop(fileRow, QStringLiteral("deliveryStatus")));
    EXPECT_TRUE(showsText(bob, held)) << qPrintable(bob.items(QStringLiteral("messageText:")));
    EXPECT_EQ(savedFile(bob, QStringLiteral("quit.bin"), QFileInfo(file).size()), runClientSha256(file));
    EXPECT_EQ(savedFile(restarted, QStringLiteral("incoming.bin"), QFileInfo(sentIn).size()), runClientSha256(sentIn));
    const auto rowsOf = [](ShellClient& client, const QString& row) {
        return client.items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(',')).count(row);
    };
    EXPECT_EQ(rowsOf(restarted, heldRow), 1) << qPrintable(restarted.items(QStringLiteral("messageText:")));
    EXPECT_EQ(rowsOf(restarted, QStringLiteral("messageText:") + incoming), 1);
    EXPECT_EQ(rowsOf(bob, heldRow), 1) << qPrintable(bob.items(QStringLiteral("messageText:")));
    // "Hello", the held text and the file; and bob's file and text.
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 5);
}
INSTANTIATE_TEST_SUITE_P(EndedBy, RunClientQuitTest, ::testing::Values("close", "SIGTERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The disk of alice's profile is full when she starts and while texts go
// both ways: the client opens; her text shows "Not sent" with its Retry, not
// gone, and nothing goes out that is not stored. Once there is room the
// Retry sends it, and started again the client shows every text once: bob's,
// which reached her while nothing could be stored, comes from the service,
// also when the chat is opened before the service can be reached.
TEST_F(RunClientTest, ADiskThatFillsLosesNoTextAndSendingGoesOnOnceThereIsRoom)
{
    const QString full = files_.filePath(QStringLiteral("disk-full"));
    const ShellHookSetting preload("LD_PRELOAD", ZORVEK_NO_SPACE_PRELOAD);
#ifdef __SANITIZE_ADDRESS__
    // The module comes ahead of the sanitizer's runtime, which the runtime
    // refuses unless told otherwise.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    const ShellHookSetting asanOrder("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
#endif
    const ShellHookSetting flag("ZORVEK_TEST_NO_SPACE_FLAG", full.toUtf8());
    const ShellHookSetting under("ZORVEK_TEST_NO_SPACE_UNDER", aliceHome_.filePath(QStringLiteral("profile")).toUtf8());
    QFile fullMark(full);
    ASSERT_TRUE(fullMark.open(QIODevice::WriteOnly));
    fullMark.close();
    // Started on the full disk, after a kill that left its instance lock:
    // it opens what it has.
    ShellClient& alice = restartAlice();
    ASSERT_TRUE(showsText(alice, QStringLiteral("Hello"))) << qPrintable(alice.items(QStringLiteral("messageText:")));
    ShellClient& bob = *bob_;

    const QString typed = QStringLiteral("Typed on a full disk");
    const QString row = QStringLiteral("messageText:") + typed;
    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.type(typed);
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(alice.waitProp(row, QStringLiteral("deliveryStatus"), QStringLiteral("5"), 30000))
        << qPrintable(alice.items(QStringLiteral("messageText:")));
    const QString retry = shownRetry(alice);
    ASSERT_FALSE(retry.isEmpty());
    EXPECT_TRUE(alice.waitVisible(QStringLiteral("notSentMark")));
    // A file is not taken in either, and its strip says why.
    const QString file = writeFile(QStringLiteral("kept.bin"), 20 * 1024);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(attachAndSend(alice, file));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("attachmentImportError"), 30000));
    EXPECT_EQ(alice.prop(QStringLiteral("attachmentImportError"), QStringLiteral("text")),
              QStringLiteral("Not sent: it could not be stored on this computer"));
    // Read whole in the narrow window too.
    EXPECT_TRUE(alice.resize(800, 500));
    EXPECT_EQ(alice.prop(QStringLiteral("attachmentImportError"), QStringLiteral("truncated")), QStringLiteral("false"));
    EXPECT_TRUE(alice.resize(1000, 750));
    ASSERT_TRUE(alice.click(QStringLiteral("attachmentImportRemove")));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("attachmentImport")));
    const QString written = QStringLiteral("Written to a full disk");
    // Its blocks cannot be written for reading: it is dropped.
    const QString unread = QStringLiteral("failed with result: ResultIOFailed");
    const int unreadBefore = aliceLogLines(unread).size();
    ASSERT_TRUE(bob.click(QStringLiteral("messageEditor")));
    bob.type(written);
    bob.key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deployment_.messageService()->storedMessages().size() == 2; }, 30000))
        << "stored " << deployment_.messageService()->storedMessages().size();  // "Hello" and bob's, not alice's
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliceLogLines(unread).size() > unreadBefore; }, 30000));

    ASSERT_TRUE(QFile::remove(full));
    ASSERT_TRUE(alice.click(retry));
    EXPECT_TRUE(shownSent(alice, row)) << qPrintable(alice.prop(row, QStringLiteral("deliveryStatus")));
    EXPECT_TRUE(showsText(bob, typed)) << qPrintable(bob.items(QStringLiteral("messageText:")));

    const QByteArray aliceHash = LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice"));
    deployment_.setAway(aliceHash, true);
    ShellClient& restarted = restartAlice();
    ASSERT_TRUE(showsText(restarted, typed)) << qPrintable(restarted.items(QStringLiteral("messageText:")));
    deployment_.setAway(aliceHash, false);
    ASSERT_TRUE(showsText(restarted, written)) << qPrintable(restarted.items(QStringLiteral("messageText:")));
    EXPECT_TRUE(shownSent(restarted, row)) << qPrintable(restarted.prop(row, QStringLiteral("deliveryStatus")));
    const QStringList rows = restarted.items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(','));
    EXPECT_EQ(rows.count(row), 1) << qPrintable(rows.join(QLatin1Char(',')));
    EXPECT_EQ(rows.count(QStringLiteral("messageText:") + written), 1) << qPrintable(rows.join(QLatin1Char(',')));
    EXPECT_EQ(rows.count(QStringLiteral("messageText:Hello")), 1) << qPrintable(rows.join(QLatin1Char(',')));
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 3);
}

// How Retry is pressed: by the mouse, or reached by Tab and pressed by a key.
class RunClientRetryTest : public RunClientTest, public ::testing::WithParamInterface<const char*>
{
protected:
    bool pressRetry(ShellClient& client, const QString& retry)
    {
        const QString key = QLatin1String(GetParam());
        if (key == QLatin1String("click"))
            return client.click(retry);
        for (int i = 0; i < 40; ++i) {
            client.key(QStringLiteral("Tab"));
            if (client.process().focus() == retry) {
                client.key(key);
                return true;
            }
        }
        return false;
    }
};

// A text the service keeps refusing ends "Not sent"; Retry sends it, with
// the message it answers, and both sides then show it once, sent, and then
// read once bob has it in view.
TEST_P(RunClientRetryTest, AFailedTextIsSentByRetryOnceWithItsReply)
{
    ShellClient& alice = *alice_;
    ShellClient& bob = *bob_;
    // The first post and every repeat the client makes on its own.
    serviceUnavailableFor("/encrypted_chat_message_v2", 5);

    const QString text = QStringLiteral("Did this one go out?");
    const QString row = QStringLiteral("messageText:") + text;
    ASSERT_TRUE(alice.rightClick(QStringLiteral("messageText:Hello")));
    ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("menuReply")));
    ASSERT_TRUE(alice.waitVisible(QStringLiteral("replyBar")));
    ASSERT_TRUE(alice.click(QStringLiteral("messageEditor")));
    alice.type(text);
    alice.key(QStringLiteral("Return"));
    ASSERT_TRUE(alice.waitProp(row, QStringLiteral("deliveryStatus"), QStringLiteral("5"), 90000))
        << qPrintable(alice.prop(row, QStringLiteral("deliveryStatus")));
    const QString retry = shownRetry(alice);
    ASSERT_FALSE(retry.isEmpty());
    ASSERT_EQ(deployment_.messageService()->storedMessages().size(), 1);  // "Hello" only
    // The chat's row says so too, to the eye and to an assistive tool, not
    // "You: ..." as if it went out.
    const QString chatRow = QStringLiteral("chatRow:Bob");
    EXPECT_TRUE(alice.waitVisible(QStringLiteral("notSentMark")));
    const QString told = alice.command(QStringLiteral("accessible ") + chatRow, QStringLiteral("accessible "));
    EXPECT_TRUE(told.startsWith(QStringLiteral("accessible ") + chatRow + QStringLiteral(" 34 Bob, "))) << qPrintable(told);
    EXPECT_TRUE(told.endsWith(QLatin1String(", not sent"))) << qPrintable(told);

    ASSERT_TRUE(pressRetry(alice, retry)) << "focus " << qPrintable(alice.process().focus());
    EXPECT_TRUE(shownSent(alice, row)) << qPrintable(alice.prop(row, QStringLiteral("deliveryStatus")));
    EXPECT_TRUE(alice.waitGone(retry));
    EXPECT_TRUE(alice.waitGone(QStringLiteral("notSentMark")));
    ASSERT_TRUE(showsText(bob, text)) << qPrintable(bob.items(QStringLiteral("messageText:")));
    EXPECT_TRUE(bob.waitProp(QStringLiteral("message:") + text, QStringLiteral("replyText"), QStringLiteral("Hello")));
    // Read where bob has it open: alice's copy says so, though it once failed.
    EXPECT_TRUE(alice.waitProp(row, QStringLiteral("deliveryStatus"), QStringLiteral("3"), 30000))
        << qPrintable(alice.prop(row, QStringLiteral("deliveryStatus")));
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 2);
    const auto rowsOf = [&](ShellClient& client) {
        return client.items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(',')).count(row);
    };
    EXPECT_EQ(rowsOf(alice), 1) << qPrintable(alice.items(QStringLiteral("messageText:")));
    EXPECT_EQ(rowsOf(bob), 1) << qPrintable(bob.items(QStringLiteral("messageText:")));
}
INSTANTIATE_TEST_SUITE_P(PressedBy, RunClientRetryTest, ::testing::Values("click", "Space", "Return"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
