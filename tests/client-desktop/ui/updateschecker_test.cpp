/*
 * Runs an UpdatesChecker against a TLS server on the loopback interface and checks what it
 * requests, announces, logs and stores. Each fixture test gets a fresh server and checker; it
 * routes the answers, calls check(), then compares the requested paths, the captured log lines,
 * the names in announced and the checker's getters. Routes and log captures have to be in place
 * before check(), which starts the request and waits for the replies. The last test needs no
 * network: it feeds random JSON to UpdateDocument::evaluate and works out the expected verdict
 * itself.
 */
#include "peers/loopbackupdateserver.h"
#include "support/logcapture.h"
#include "ui/updatedocument.h"
#include "ui/updateschecker.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <memory>

namespace {

// The build the checker is told it runs. Some JSON texts and values below spell out 40021 and
// 40022, so they have to change together with this number.
constexpr int kOwnBuild = 40021;
// Upper limit in milliseconds; the waits return as soon as their condition holds.
constexpr int kWait = 20000;

// The client trusts the update server's authority as a system authority.
void trustUpdateServer()
{
    // The default configuration is process-wide, so the authority is appended once, to the ones
    // already there. Without it the requests to the fixture's server would fail in the handshake.
    static const bool done = [] {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = configuration.caCertificates();
        authorities += QSslCertificate::fromData(LoopbackUpdateServer::authority().certificatePem(), QSsl::Pem);
        configuration.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return true;
    }();
    (void)done;
}

// Records the URLs the desktop is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
    {
        // setUrlHandler finds its target by name, so open must stay a slot with that spelling. The
        // file scheme is taken over too, so that a file URL is recorded instead of reaching the
        // desktop.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        // The handlers are process-wide and point at this object, so they go when it goes.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class UpdatesCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trustUpdateServer();
        ASSERT_TRUE(server.start());
        // The checker gets the address of the running server, so the server is started first.
        checker = std::make_unique<UpdatesChecker>(QUrl(server.url("/")), kOwnBuild);
        // Each signal appends its name to announced, which thereby shows order and repeats. A
        // structured binding cannot be captured directly in C++17, hence name = name. The
        // connections belong to this checker; one that a test puts in its place is not recorded.
        for (const auto& [name, signal] : kSignals)
            QObject::connect(checker.get(), signal, [this, name = name] { announced << QString::fromLatin1(name); });
    }

    // One check, until every reply of it has finished.
    void check(int replies = 1)
    {
        // The manager is found as a child of the checker, as no getter is used for it. A failing
        // ASSERT here leaves check() only; the calling test goes on.
        auto* manager = checker->findChild<QNetworkAccessManager*>();
        ASSERT_NE(manager, nullptr);
        // The spy is new for each check and set up before the start, so it counts just the replies
        // of this check. Failed replies emit finished as well.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        checker->startCheckForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= replies; }, kWait));
        // Lets events still posted when the last reply finished be handled before the test looks
        // at the results.
        QCoreApplication::processEvents();
    }

    // A full entry one build above the own one, with both addresses on the fixture's server. The
    // size is given as text, while the checker reports it as a number.
    QJsonObject newerBuild() const
    {
        return QJsonObject{{"buildVersion", kOwnBuild + 1},
                           {"versionString", "4.0.22"},
                           {"downloadUrl", server.url("/download")},
                           {"changelogUrl", server.url("/changelog.txt")},
                           {"hash", "9f86d081884c7d65"},
                           {"releaseDate", "2026-12-01T10:00:00Z"},
                           {"size", "123456"}};
    }

    // Pairs each signal with the name it leaves in announced. A signal added here needs its place
    // in kAnnouncement too, since the tests compare the whole list.
    static inline const std::pair<const char*, void (UpdatesChecker::*)()> kSignals[] = {
        {"newVersionAvailable", &UpdatesChecker::newVersionAvailable},
        {"buildVersionChanged", &UpdatesChecker::buildVersionChanged},
        {"versionStringChanged", &UpdatesChecker::versionStringChanged},
        {"downloadUrlChanged", &UpdatesChecker::downloadUrlChanged},
        {"changelogUrlChanged", &UpdatesChecker::changelogUrlChanged},
        {"changelogTextChanged", &UpdatesChecker::changelogTextChanged},
        {"releaseDateChanged", &UpdatesChecker::releaseDateChanged},
        {"hashStrChanged", &UpdatesChecker::hashStrChanged},
        {"sizeInBytesChanged", &UpdatesChecker::sizeInBytesChanged},
        {"hasNewVersionChanged", &UpdatesChecker::hasNewVersionChanged},
    };
    // The order of the announcement.
    const QStringList kAnnouncement{"newVersionAvailable", "hasNewVersionChanged", "buildVersionChanged",
                                    "versionStringChanged", "downloadUrlChanged", "changelogUrlChanged",
                                    "changelogTextChanged", "releaseDateChanged", "hashStrChanged",
                                    "sizeInBytesChanged"};

    // Declared before checker and so destroyed after it: the server is still there while the
    // checker goes.
    LoopbackUpdateServer server;
    std::unique_ptr<UpdatesChecker> checker;
    QStringList announced;
};

TEST_F(UpdatesCheckerTest, TheSameBuildAnnouncesNothing)
{
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument({{"buildVersion", kOwnBuild}}));
    LogCapture debug("app.updateschecker", QtDebugMsg);

    check();

    EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/version.json"});
    // The whole list is compared, so a second debug line of this category would fail the test too.
    EXPECT_EQ(debug.lines(), QStringList{"OK: No new updates!"});
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_FALSE(checker->hasNewVersion());
}

TEST_F(UpdatesCheckerTest, ANewerBuildIsTakenWithItsChangeLogAndAnnouncedInOrder)
{
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument(newerBuild()));
    LoopbackUpdateServer::Answer changelog;
    changelog.contentType = "text/plain; charset=utf-8";
    // Text outside ASCII shows that the body is decoded as UTF-8; a Latin-1 reading would give
    // other characters.
    changelog.body = QStringLiteral("Исправления и улучшения").toUtf8();
    server.route("/changelog.txt", changelog);

    // Two replies: the version document, then the change log it names.
    check(2);

    EXPECT_EQ(server.requestedPaths(), (QList<QByteArray>{"/version.json", "/changelog.txt"}));
    EXPECT_EQ(announced, kAnnouncement);
    EXPECT_TRUE(checker->hasNewVersion());
    EXPECT_EQ(checker->buildVersion(), kOwnBuild + 1);
    EXPECT_EQ(checker->versionString(), QStringLiteral("4.0.22"));
    EXPECT_EQ(checker->downloadUrl(), server.url("/download"));
    EXPECT_EQ(checker->changelogUrl(), server.url("/changelog.txt"));
    EXPECT_EQ(checker->changelogText(), QStringLiteral("Исправления и улучшения"));
    EXPECT_EQ(checker->hashStr(), QStringLiteral("9f86d081884c7d65"));
    EXPECT_EQ(checker->releaseDate(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(checker->sizeInBytes(), 123456u);

    // A later check that finds nothing leaves everything as it is.
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument({{"buildVersion", kOwnBuild}}));
    // Forgets the first announcement, so that whatever is listed afterwards comes from the second
    // check.
    announced.clear();
    check();
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(checker->hasNewVersion());
    EXPECT_EQ(checker->versionString(), QStringLiteral("4.0.22"));
}

TEST_F(UpdatesCheckerTest, ARepeatedEntryOffersWhatItsLastValueOffers)
{
    // The first win32 value holds build 1 and nested data, the second 40022, one above the own
    // 40021. An announcement therefore proves that the second was used.
    server.routeJson("/version.json", R"({"win32":{"buildVersion":1,"list":[1,{"a":2}]},"win32":{"buildVersion":40022}})");

    check();

    EXPECT_EQ(announced, kAnnouncement);
    EXPECT_EQ(checker->buildVersion(), kOwnBuild + 1);
}

TEST_F(UpdatesCheckerTest, OnlyTheBuildNumberGivesAnEmptyAnnouncement)
{
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument({{"buildVersion", kOwnBuild + 1}}));

    check();

    // The full list is announced even though the texts, the date and the size stayed empty: the
    // signals do not depend on which members the entry had.
    EXPECT_EQ(announced, kAnnouncement);
    // With no change log address there is no second request, which is why check() waits for one
    // reply.
    EXPECT_EQ(server.requestedPaths(), QList<QByteArray>{"/version.json"});
    EXPECT_TRUE(checker->versionString().isEmpty());
    EXPECT_TRUE(checker->changelogText().isEmpty());
    EXPECT_FALSE(checker->releaseDate().isValid());
    EXPECT_EQ(checker->sizeInBytes(), 0u);
}

TEST_F(UpdatesCheckerTest, DocumentsThatOfferNothingSayWhyAtTheirLevel)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        QtMsgType level;
        QString line;  // the start of the one line; empty: no line at all
    };
    // A missing build number is a format error, but one given as text is not: "50000" does not
    // count as a number above 40021, so that row ends in the ordinary debug line.
    const Case cases[] = {
        {"another system only", R"({"linux":{"buildVersion":50000}})", QtWarningMsg,
         QStringLiteral("Warning: OS  \"win32\" was not found in update JSON!")},
        {"no build number", R"({"win32":{"versionString":"5.0"}})", QtWarningMsg,
         QStringLiteral("ERROR: invalid update JSON format")},
        {"build number as text", R"({"win32":{"buildVersion":"50000"}})", QtDebugMsg,
         QStringLiteral("OK: No new updates!")},
        {"an empty body", "", QtWarningMsg, QString()},
        {"not JSON", "<html>maintenance</html>", QtWarningMsg,
         QStringLiteral("Failed to parse update check JSON: ")},
        {"an array", R"([{"win32":{"buildVersion":50000}}])", QtWarningMsg,
         QStringLiteral("Failed to parse update check JSON: ")},
        // A repeated entry: the last one holds (and the one it replaced is
        // freed, which the leak check of a sanitizer build sees).
        {"the newer entry replaced", R"({"win32":{"buildVersion":50000},"win32":{"buildVersion":40021}})", QtDebugMsg,
         QStringLiteral("OK: No new updates!")},
    };
    // One checker serves all rows, so the checks at the end of the loop also show that no earlier
    // row left anything behind.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.routeJson("/version.json", row.body);
        // Captures at the row's own level, so a line logged at another level does not satisfy the
        // row.
        LogCapture lines("app.updateschecker", row.level);
        check();
        const QStringList logged = lines.lines();
        if (row.line.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << logged.join('|').toStdString();
        } else {
            // Has to stop the test here, because first() on an empty list is not allowed.
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged.first().startsWith(row.line)) << logged.first().toStdString();
        }
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_FALSE(checker->hasNewVersion());
    }
}

TEST_F(UpdatesCheckerTest, AnErrorReplyIsNamedAndChangesNothing)
{
    LogCapture warnings("app.updateschecker", QtWarningMsg);
    // No answer is routed for /version.json, so the reply ends with the error named below.
    check();
    EXPECT_EQ(warnings.lines(), QStringList{"Failed to check for updates: ContentNotFoundError"});
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(UpdatesCheckerTest, AFailingChangeLogStillAnnouncesAndABadDateStaysInvalid)
{
    QJsonObject build = newerBuild();
    // Not an ISO 8601 date, so it yields an invalid QDateTime while the other members are still
    // taken.
    build.insert("releaseDate", "1 December 2026");
    // Nothing is routed for this path, so the second reply fails; it still counts towards the two
    // that check() waits for.
    build.insert("changelogUrl", server.url("/gone.txt"));
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument(build));

    check(2);

    EXPECT_EQ(announced, kAnnouncement);
    EXPECT_TRUE(checker->changelogText().isEmpty());
    EXPECT_FALSE(checker->releaseDate().isValid());
    EXPECT_EQ(checker->versionString(), QStringLiteral("4.0.22"));
}

TEST_F(UpdatesCheckerTest, AddressesOffTheUpdateHostOrWithoutTlsAreIgnored)
{
    const QString port = QString::number(server.serverPort());
    struct Case
    {
        QString changelog;
        QString download;
    };
    // The rows vary one thing at a time for the change log: the host name with the right port, the
    // scheme without TLS, and the port. The download addresses add a local file and a foreign
    // host.
    const Case cases[] = {
        {"https://localhost:" + port + "/changelog.txt", "file:///bin/sh"},
        {"http://127.0.0.1:" + port + "/changelog.txt", "http://127.0.0.1:" + port + "/download"},
        {"https://127.0.0.1:1/changelog.txt", "https://evil.example/download"},
    };
    UrlRecorder recorder;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.changelog.toStdString());
        QJsonObject build = newerBuild();
        build.insert("changelogUrl", row.changelog);
        build.insert("downloadUrl", row.download);
        server.routeJson("/version.json", LoopbackUpdateServer::versionDocument(build));
        announced.clear();

        // One reply is enough, since a refused change log address is not requested.
        check();

        EXPECT_EQ(server.requestedPaths().last(), QByteArray("/version.json"));
        // A refused address does not hold back the update; it is announced with both addresses
        // empty.
        EXPECT_EQ(announced, kAnnouncement);
        EXPECT_TRUE(checker->changelogUrl().isEmpty());
        EXPECT_TRUE(checker->downloadUrl().isEmpty());
        // With an empty download address this must open nothing, and the recorder would see it if
        // it did.
        checker->openDownloadUrl();
        EXPECT_TRUE(recorder.opened.isEmpty());
    }
    EXPECT_FALSE(server.requestedPaths().contains("/changelog.txt"));
}

TEST_F(UpdatesCheckerTest, TheDownloadPageOnTheUpdateHostIsOpenedInTheBrowser)
{
    UrlRecorder recorder;
    QJsonObject build = newerBuild();
    // Without a change log address the check is over after one reply.
    build.remove("changelogUrl");
    server.routeJson("/version.json", LoopbackUpdateServer::versionDocument(build));
    check();
    checker->openDownloadUrl();
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(server.url("/download"))});
}

TEST_F(UpdatesCheckerTest, AServerOfAnotherAuthorityFailsTheHandshakeAndChangesNothing)
{
    LoopbackUpdateServer stranger(LoopbackUpdateServer::untrustedAuthority());
    ASSERT_TRUE(stranger.start());
    stranger.routeJson("/version.json", LoopbackUpdateServer::versionDocument(newerBuild()));
    // This checker replaces the connected one, so announced cannot tell anything here and the test
    // asks the getters instead.
    checker = std::make_unique<UpdatesChecker>(QUrl(stranger.url("/")), kOwnBuild);
    LogCapture warnings("app.updateschecker", QtWarningMsg);

    check();

    // The stranger offers a newer build under the same path, so the failed handshake is what keeps
    // it from being taken.
    EXPECT_EQ(warnings.lines(), QStringList{"Failed to check for updates: SslHandshakeFailedError"});
    EXPECT_FALSE(checker->hasNewVersion());
    EXPECT_TRUE(checker->versionString().isEmpty());
}

TEST_F(UpdatesCheckerTest, AnOversizedDocumentIsDroppedUnparsed)
{
    LoopbackUpdateServer::Answer huge;
    huge.body = "{\"win32\":{\"buildVersion\":50000,\"hash\":\"";
    // 10 MiB is 160 times the 65536 bytes named in the expected warning. The opening above would
    // be a newer build, and broken JSON if parsed, so the size warning as the sole line shows that
    // no parsing took place.
    huge.streamedBytes = 10 * 1024 * 1024;
    server.route("/version.json", huge);
    LogCapture warnings("app.updateschecker", QtWarningMsg);

    check();

    EXPECT_EQ(warnings.lines(), QStringList{"Update check document larger than 65536 bytes: dropped"});
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(UpdatesCheckerTest, ARedirectToAnotherHostIsNotFollowed)
{
    LoopbackUpdateServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // The target offers a newer build, so a followed redirect would show both in its requested
    // paths and in announced.
    elsewhere.routeJson("/version.json", LoopbackUpdateServer::versionDocument(newerBuild()));
    server.routeRedirect("/version.json",
                         QStringLiteral("https://localhost:%1/version.json").arg(elsewhere.serverPort()));
    LogCapture warnings("app.updateschecker", QtWarningMsg);

    check();

    EXPECT_TRUE(elsewhere.requestedPaths().isEmpty());
    EXPECT_EQ(warnings.lines(), QStringList{"Failed to check for updates: InsecureRedirectError"});
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(UpdatesCheckerTest, AnElementDestroyedDuringARequestIsNeverCalledBack)
{
    LoopbackUpdateServer::Answer slow;
    // A valid newer build, so a reply handled to its end could have led to an announcement.
    slow.body = LoopbackUpdateServer::versionDocument(newerBuild());
    slow.streamedBytes = 8 * 1024 * 1024;
    server.route("/version.json", slow);

    checker->startCheckForUpdates();
    // Waits until the server has seen the request, so that the checker is destroyed with a reply
    // under way and not before anything was sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestedPaths().isEmpty(); }, kWait));
    checker.reset();
    // Runs the event loop a little longer, so that late events of the aborted reply get their
    // chance to arrive.
    QTest::qWait(50);
    // Nothing ran on the gone element: clean under the sanitizers.
    EXPECT_TRUE(announced.isEmpty());
}

// Random documents, fixed seed: a newer build is announced exactly when its
// number is an integral number above the own one; nothing else is taken.
TEST(UpdateDocumentTest, RandomDocumentsAreJudgedByTheBuildNumberAlone)
{
    // The fixed seed gives the same documents in each run, so the round number printed on failure
    // leads back to the same case.
    QRandomGenerator random(20261217);
    // Only the first value is a number the test accepts as newer. 40022.5 is not integral, and
    // 2147483648.0 is integral but one above the largest 32-bit int.
    const QJsonValue values[] = {QJsonValue(kOwnBuild + 1), QJsonValue(kOwnBuild), QJsonValue(-1),
                                 QJsonValue(1e300), QJsonValue(40022.5), QJsonValue("40022"),
                                 QJsonValue(true), QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray{1}),
                                 QJsonValue(QJsonObject{{"a", 1}}), QJsonValue(-1e300), QJsonValue(2147483648.0)};
    const QString members[] = {"buildVersion", "versionString", "downloadUrl", "changelogUrl",
                               "hash", "releaseDate", "size"};
    for (int round = 0; round < 3000; ++round) {
        QJsonObject entry;
        for (const QString& member : members) {
            // Each member is present in about three of four entries and draws from the same pool,
            // so texts, dates and sizes get wrong types as well.
            if (random.bounded(4) != 0)
                entry.insert(member, values[random.bounded(int(std::size(values)))]);
        }
        QJsonObject document;
        // About two thirds of the documents (4/5 times 5/6) have a win32 entry; the rest have
        // linux or nothing.
        if (random.bounded(5) != 0)
            document.insert(random.bounded(6) != 0 ? "win32" : "linux", entry);

        const UpdateDocument result = UpdateDocument::evaluate(document, QStringLiteral("win32"), kOwnBuild);

        // A missing member gives an undefined value, for which isDouble() is false, so it counts
        // as not newer.
        const QJsonValue build = entry.value("buildVersion");
        // Comparing with kOwnBuild + 1 is enough because the pool holds no other acceptable
        // number; adding one means changing this line. About 1 round in 24 is newer, some 125 of
        // the 3000.
        const bool newer = document.contains("win32") && build.isDouble() && build.toDouble() == kOwnBuild + 1;
        ASSERT_EQ(result.outcome == UpdateDocument::Outcome::NewVersion, newer) << round;
        // A document that offers nothing must leave the result at its empty values, even when the
        // entry had other usable members.
        if (!newer) {
            ASSERT_EQ(result.buildVersion, 0);
            ASSERT_TRUE(result.versionString.isEmpty());
            ASSERT_EQ(result.sizeInBytes, 0u);
        }
    }
}

}  // namespace

#include "updateschecker_test.moc"
