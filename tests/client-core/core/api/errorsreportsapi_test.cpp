/*
 * Runs ErrorsReportsApi against a scripted front peer, and checks the JSON text of a report on its
 * own. A report that the settings allow is first stored as a cached request. Once the connection
 * is logged in it goes to the peer with its row id as the opaque, and an answer with result 0
 * removes the row. A report made while online is then also announced by a signal. The peer's
 * handler and the tests share the received reports under a mutex and the scripted answer through
 * atomics.
 */
#include "client-core/core/network/frontconnectionfixture.h"

#include "core/api/errorsreportsapi.h"
#include "core/api/messagingerrorjson.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/logcapture.h"
#include "support/queuedcallprobe.h"

namespace {

using ReportBytes = FrontPeerMessageBytes;

// A report as the front peer received it: its opaque and the JSON text
// inside the byte array of the envelope.
struct ReceivedReport
{
    // The peer echoes this in its answer, and the tests compare it with the row id in the storage.
    quint64 opaque = 0;
    QByteArray json;
};

// The error-report API on the test's thread, with the cached-requests storage
// beside it and a front connection logged in to the peer, which answers every
// report with the scripted result.
class ErrorsReportsApiTest : public FrontConnectionFixture
{
protected:
    // Stops at a TLS connection without signing in, so a test can make reports offline and call
    // goOnline() when it wants them sent.
    void SetUp() override
    {
        storage_ = cachedRequests_.open();
        ASSERT_TRUE(storage_);

        startServer();
        FrontServerPeer::Script script;
        script.onPacket = [this](FrontPeerSession* session, const FrontPeerPacket& packet) {
            // Other packets of the session pass through here too; only reports are recorded and
            // answered.
            if (packet.command != 0x0A14)
                return;
            const FrontPeerPacket::Envelope envelope = packet.envelope();
            FrontPeerCursor payload(envelope.data);
            ReceivedReport report{envelope.opaque, payload.bytes()};
            std::lock_guard<std::mutex> lock(reportsMutex_);
            reports_.append(report);
            // The answer holds two 64-bit numbers, the opaque of the report and then the result.
            // It is sent after the report is recorded, so a test that has seen the answer's effect
            // also finds the report in the list.
            if (answer_)
                session->send(0x8A14, ReportBytes().i64(qint64(envelope.opaque)).i64(qint64(answerResult_)).data());
        };
        server_->peer()->setScript(script);
        createConnection();
        connectAndWaitForTls();
        api_ = std::make_shared<ErrorsReportsApi>(nullptr, connection_, storage_);
        ASSERT_TRUE(api_->initialize());
        QObject::connect(api_.get(), &ErrorsReportsApi::callbackErrorReportSended, &receiver_,
                         [this](const MessagingErrorInfo& info) { sent_.append(info); });
        QObject::connect(api_.get(), &ErrorsReportsApi::callbackErrorsReportsAllowed, &receiver_,
                         [this] { ++allowedSignals_; });
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then the API may not exist yet.
        // The order matters: the API goes before the connection and storage it uses, and the
        // database closes last.
        if (api_)
            api_->deInitialize();
        api_.reset();
        FrontConnectionFixture::TearDown();
        storage_.reset();
        cachedRequests_.close();
    }

    // Client settings as the server pushes them.
    void pushSettings(const QList<QPair<QString, QString>>& pairs, quint64 hash)
    {
        // The body is a zero byte, the number of pairs, the key and value texts, and the hash. For
        // allowReports() that is 0, 1, "isErrorReportsAllowed", "True", 1.
        ReportBytes body;
        body.i8(0).i32(pairs.size());
        for (const auto& pair : pairs)
            body.text(pair.first).text(pair.second);
        server_->peer()->lastSession()->send(0x085E, body.i64(qint64(hash)).data());
    }
    void allowReports()
    {
        // The settings travel over the connection, so the API allows reports only some time after
        // the push. Without the wait, a report made next could still be dropped.
        pushSettings({{"isErrorReportsAllowed", "True"}}, 1);
        ASSERT_TRUE(frontWaitUntil([&] { return api_->reportsAllowed(); }));
    }
    void goOnline()
    {
        goLoggedIn();
        // The API learns of the login by itself, so being logged in on the fixture's side is not
        // enough to go on.
        ASSERT_TRUE(frontWaitUntil([&] { return api_->isConnected(); }));
    }
    QList<CachedRequest> storedReports() { return storage_->getRequestsByTag(CachedErrorReport); }
    MessagingErrorInfo storedReport(int index)
    {
        // The stream version must match the one the row was written with. An index past the end
        // yields an empty request, and so no usable report.
        QDataStream stream(storedReports().value(index).request);
        stream.setVersion(QDataStream::Qt_5_4);
        MessagingErrorInfo info;
        stream >> info;
        return info;
    }
    QList<ReceivedReport> receivedReports()
    {
        // Returns a copy, so the caller can look through it while the peer's handler appends.
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return reports_;
    }
    static ErrorsReportsApiInterface::UserInfo user(const QString& login)
    {
        return {login, 77, QStringLiteral("My PC"), QStringLiteral("linux"), QStringLiteral("x86_64")};
    }

    CachedRequestsTestDatabase cachedRequests_{QStringLiteral("errors-reports-api-test")};
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
    std::shared_ptr<ErrorsReportsApi> api_;
    std::mutex reportsMutex_;
    QList<ReceivedReport> reports_;
    std::atomic<bool> answer_{true};
    // Changed by a test while the peer's handler may be reading it. Zero means the report is
    // taken.
    std::atomic<quint64> answerResult_{0};
    QList<MessagingErrorInfo> sent_;
    int allowedSignals_ = 0;
};

}  // namespace

TEST(MessagingErrorJsonTest, TheJsonTextHasTheSortedKeysTheVersionAndALineFeed)
{
    MessagingErrorInfo info;
    info.login = QStringLiteral("alice");
    info.devId = 77;
    info.devName = QStringLiteral("My PC");
    info.platform = QStringLiteral("linux");
    info.architecture = QStringLiteral("x86_64");
    info.type = 4;
    // The expected text is in English with no leading zero on the day: "Tue Mar 5 14:07:09 2024".
    info.dateTime = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    info.gchatId = -4;
    info.fileId = 5;
    info.fname = 6;
    info.blockIndex = 3;
    // Hashes appear in the JSON as lower-case hex, so 01AB becomes "01ab".
    info.senderHash = QByteArray::fromHex("01AB");
    info.recieverHash = QByteArray::fromHex("0AFF");
    // JSON numbers are held as doubles here, which are exact only up to 2^53. 9007199254740993
    // therefore comes out as 9007199254740992 in the expected text.
    info.senderMessageId = (qint64(1) << 53) + 1;
    info.senderDevHash = 8;
    info.errorText = QStringLiteral("boom \"quoted\"");
    // Goes into the report as an escaped string and not as a nested object.
    info.debugDataJson = QStringLiteral("{\"k\":1}");
    // The whole text is compared, so key order, the added errorInfoVersion and the closing line
    // feed all count.
    EXPECT_EQ(QString::fromUtf8(makeMessagingErrorJson(info)),
              QStringLiteral("{\"message\":{\"architecture\":\"x86_64\",\"blockIndex\":3,"
                             "\"dateTime\":\"Tue Mar 5 14:07:09 2024\",\"debugDataJson\":\"{\\\"k\\\":1}\","
                             "\"devId\":77,\"devName\":\"My PC\",\"errorInfoVersion\":2,"
                             "\"errorText\":\"boom \\\"quoted\\\"\",\"fileId\":5,\"fname\":6,\"gchatId\":-4,"
                             "\"login\":\"alice\",\"platform\":\"linux\",\"recieverHash\":\"0aff\","
                             "\"senderDevHash\":8,\"senderHash\":\"01ab\",\"senderMessageId\":9007199254740992,"
                             "\"type\":\"DownloadError\"}}\n"));
}

TEST(MessagingErrorJsonTest, EveryTypeHasItsName)
{
    // The position in the list is the type number, for example 3 for UploadError and 4 for
    // DownloadError. The numbers in the tests below follow it, so a new name belongs at the end.
    const QStringList names = {"EncryptionError",       "DecryptionError",  "LocalStorageSqlError",
                               "UploadError",           "DownloadError",    "GetEncryptionCertsError",
                               "FieldsValidationError", "TestInfoNotError", "ContactsImportRequest",
                               "ContactsImportResult",  "ContactsImportError"};
    for (int type = 0; type < names.size(); ++type)
        EXPECT_EQ(messagingErrorTypeName(type), names[type]);
    // One past the last name and one below the first: both give an empty string.
    EXPECT_EQ(messagingErrorTypeName(11), QString());
    EXPECT_EQ(messagingErrorTypeName(-1), QString());
}

// Made offline, the report is stored with the identity known then; at the
// next sign-in it goes out under its row id, and the answer removes the row.
TEST_F(ErrorsReportsApiTest, AReportMadeOfflineIsSentAtTheNextSignInUnderItsRowId)
{
    allowReports();
    api_->setUserInfo(user("alice"));
    api_->reportDecryptionError("cannot decrypt", QByteArray::fromHex("0102"), 9, QByteArray::fromHex("0304"), 11, 12,
                                "{}");
    ASSERT_EQ(storedReports().size(), 1);
    const qint64 rowId = storedReports().first().id;
    EXPECT_EQ(storedReport(0).login, QStringLiteral("alice"));
    // Changing the user after the report was stored must not touch it; the JSON received later
    // still says alice.
    api_->setUserInfo(user("bob"));
    // Gives a report sent too early time to reach the peer before the list is checked.
    QTest::qWait(50);
    EXPECT_TRUE(receivedReports().isEmpty());

    goOnline();
    // The row goes only once the answer is in, so by then the peer has recorded the report.
    ASSERT_TRUE(frontWaitUntil([&] { return storedReports().isEmpty(); }));
    const QList<ReceivedReport> received = receivedReports();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].opaque, quint64(rowId));
    EXPECT_TRUE(received[0].json.contains("\"login\":\"alice\"")) << received[0].json.constData();
    EXPECT_TRUE(received[0].json.contains("\"type\":\"DownloadError\""));
    // The last number passed to reportDecryptionError, 12, ends up in fname.
    EXPECT_TRUE(received[0].json.contains("\"fname\":12"));
    // A replayed report was not made in this run: nothing to announce.
    EXPECT_TRUE(sent_.isEmpty());
}

TEST_F(ErrorsReportsApiTest, AReportMadeOnlineIsAnnouncedOnceTheServerTookIt)
{
    allowReports();
    goOnline();
    api_->setUserInfo(user("alice"));
    api_->reportUploadError("upload failed", "sender", 5, "receiver", 6);
    // Even when online the report is stored first, since the row id serves as its opaque.
    ASSERT_EQ(storedReports().size(), 1);
    const qint64 rowId = storedReports().first().id;
    ASSERT_TRUE(frontWaitUntil([&] { return !sent_.isEmpty(); }));
    EXPECT_TRUE(storedReports().isEmpty());
    EXPECT_EQ(api_->pendingReportCount(), 0);
    ASSERT_EQ(receivedReports().size(), 1);
    EXPECT_EQ(receivedReports().first().opaque, quint64(rowId));
    EXPECT_TRUE(receivedReports().first().json.contains("\"login\":\"alice\""));
    // The caller's report, as it was made.
    ASSERT_EQ(sent_.size(), 1);
    EXPECT_EQ(sent_[0].type, 3);
    EXPECT_EQ(sent_[0].errorText, QStringLiteral("upload failed"));
    EXPECT_EQ(sent_[0].senderHash, QByteArray("sender"));
    EXPECT_EQ(sent_[0].gchatId, 6);
    // The login went into the JSON sent to the peer, but the announced report is without it.
    EXPECT_TRUE(sent_[0].login.isEmpty());
}

TEST_F(ErrorsReportsApiTest, ARefusedReportStaysStoredAndGoesOutAgain)
{
    // A non-zero result counts as a refusal, so the row must survive the answer.
    answerResult_ = 0x4000000500000001ull;
    allowReports();
    goOnline();
    api_->setUserInfo(user("alice"));
    api_->reportGetEncryptionCertsError("no certificates");
    ASSERT_TRUE(frontWaitUntil([&] { return receivedReports().size() == 1; }));
    // The peer records a report before it answers, so the refusal may still be on its way when the
    // wait above ends.
    QTest::qWait(50);
    EXPECT_EQ(storedReports().size(), 1);
    EXPECT_TRUE(sent_.isEmpty());
    // The next fetch sends it again under the same id; now it is taken.
    answerResult_ = 0;
    api_->fetch();
    ASSERT_TRUE(frontWaitUntil([&] { return storedReports().isEmpty(); }));
    ASSERT_EQ(receivedReports().size(), 2);
    EXPECT_EQ(receivedReports()[0].opaque, receivedReports()[1].opaque);
}

TEST_F(ErrorsReportsApiTest, ReportsBeforeTheServerAllowsThemAreDropped)
{
    api_->reportUploadError("early", "s", 1, "r", 2);
    EXPECT_TRUE(storedReports().isEmpty());
    // Any letter case allows; a later other value does not forbid again.
    pushSettings({{"isErrorReportsAllowed", "tRuE"}}, 2);
    ASSERT_TRUE(frontWaitUntil([&] { return api_->reportsAllowed(); }));
    pushSettings({{"isErrorReportsAllowed", "false"}}, 3);
    pushSettings({{"other", "1"}}, 4);
    // A fixed wait, because the right outcome is that nothing changes and there is no condition to
    // wait for.
    QTest::qWait(100);
    EXPECT_TRUE(api_->reportsAllowed());
    // Three settings messages came in, but only the step from forbidden to allowed is signalled.
    EXPECT_EQ(allowedSignals_, 1);
    api_->reportUploadError("later", "s", 1, "r", 2);
    EXPECT_EQ(storedReports().size(), 1);
    // Only a de-initialisation forbids them.
    api_->deInitialize();
    EXPECT_FALSE(api_->reportsAllowed());
}

TEST_F(ErrorsReportsApiTest, ImportReportsNeedTheirOwnSwitchAndCarryTheirTexts)
{
    allowReports();
    // Error reports are allowed by now, yet this one is dropped because the import switch is still
    // off.
    api_->reportContactsImportRequest("s-1", 1, 2, 3);
    EXPECT_TRUE(storedReports().isEmpty());
    pushSettings({{"isContactsImportReportsEnabled", "TRUE"}}, 5);
    ASSERT_TRUE(frontWaitUntil([&] { return api_->contactsImportReportsEnabled(); }));
    api_->reportContactsImportRequest("s-1", 1, 2, 3);
    api_->reportContactsImportResult("s-2", 4, 5, 6);
    api_->reportContactsImportError("s-3", "denied");
    ASSERT_EQ(storedReports().size(), 3);
    // Types 8 to 10 are the import entries in the list of names above. The texts are compared
    // whole, punctuation included.
    const struct
    {
        int type;
        QString text;
    } expected[] = {
        {8, "session id: s-1, visible contacts count: 1, contacts for import count: 2, normalized phones count: 3"},
        {9, "session id: s-2, visible contacts count: 4, imported contacts count 5, potential contacts count: 6"},
        {10, "session id: s-3, error: denied"},
    };
    for (int i = 0; i < 3; ++i) {
        const MessagingErrorInfo info = storedReport(i);
        EXPECT_EQ(info.type, expected[i].type);
        EXPECT_EQ(info.errorText, expected[i].text);
    }
}

TEST_F(ErrorsReportsApiTest, TypedReportsFillTheirFields)
{
    // The test stays offline, so the rows remain and can be read back by index in the order of the
    // calls.
    allowReports();
    api_->reportLocalStorageSqlError("s", 21, 22, "r", 23, "sql");
    api_->reportFieldsValidationError("s", 31, 32, "r", 33, "fields");
    api_->reportDownloadError("download", "s", 41, "r", 42, 43, 44);
    api_->reportEncryptionError("encrypt", "s", 51, "r", 52, "{\"e\":1}");
    api_->reportDecryptionError("decrypt", "s", 61, "r", 62, 63, "{\"d\":1}");
    ASSERT_EQ(storedReports().size(), 5);
    // The arguments are all different numbers, so a swapped pair would show: 21 is the device
    // hash, 22 the message id and 23 the chat id.
    const MessagingErrorInfo sql = storedReport(0);
    EXPECT_EQ(sql.type, 2);
    EXPECT_EQ(sql.senderDevHash, 21);
    EXPECT_EQ(sql.senderMessageId, 22);
    EXPECT_EQ(sql.gchatId, 23);
    EXPECT_EQ(storedReport(1).type, 6);
    EXPECT_EQ(storedReport(1).senderDevHash, 31);
    const MessagingErrorInfo download = storedReport(2);
    EXPECT_EQ(download.type, 4);
    EXPECT_EQ(download.fname, 43);
    EXPECT_EQ(download.blockIndex, 44);
    EXPECT_EQ(storedReport(3).type, 0);
    EXPECT_EQ(storedReport(3).debugDataJson, QStringLiteral("{\"e\":1}"));
    // A decryption failure goes out as a download error.
    const MessagingErrorInfo decrypt = storedReport(4);
    EXPECT_EQ(decrypt.type, 4);
    EXPECT_EQ(decrypt.fname, 63);
    EXPECT_EQ(decrypt.debugDataJson, QStringLiteral("{\"d\":1}"));
    // No time was passed in, so the API has to set it when the report is made.
    EXPECT_TRUE(decrypt.dateTime.isValid());
}

TEST_F(ErrorsReportsApiTest, AStoredReportThatCannotBeReadIsDroppedWithALogLine)
{
    allowReports();
    // Holds a complete serialised report; it is shortened only where the truncated row is added.
    QByteArray cut;
    {
        QDataStream stream(&cut, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_4);
        MessagingErrorInfo info;
        info.errorText = "cut short";
        stream << info;
    }
    const qint64 garbage = storage_->addNewRequest(CachedErrorReport, "not a report");
    // With three bytes missing, the data starts like a proper report but the stream runs out
    // before its end.
    const qint64 truncated = storage_->addNewRequest(CachedErrorReport, cut.left(cut.size() - 3));
    const qint64 whole = storage_->addNewRequest(CachedErrorReport, cut);
    ASSERT_NE(garbage, 0);
    ASSERT_NE(truncated, 0);
    // Capturing starts before the sign-in, because that is when the stored rows are read and the
    // warnings come.
    LogCapture warnings("c.utils.ap", QtWarningMsg);
    api_->setUserInfo(user("alice"));
    goOnline();
    // All three rows must leave the storage: two dropped as unreadable, and the whole one after
    // its answer.
    ASSERT_TRUE(frontWaitUntil([&] { return storedReports().isEmpty(); }));
    ASSERT_EQ(receivedReports().size(), 1);
    EXPECT_EQ(receivedReports().first().opaque, quint64(whole));
    const QStringList lines = warnings.lines();
    // One line for each unreadable row, in the order they were stored and with the row id in the
    // text.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("dropping a stored report that cannot be read")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::number(garbage)));
    EXPECT_TRUE(lines[1].contains(QString::number(truncated)));
}

TEST_F(ErrorsReportsApiTest, WithoutItsDependenciesItDoesNotStart)
{
    ErrorsReportsApi withoutConnection(nullptr, nullptr, storage_);
    EXPECT_FALSE(withoutConnection.initialize());
    ErrorsReportsApi withoutStorage(nullptr, connection_, nullptr);
    EXPECT_FALSE(withoutStorage.initialize());
    // Uses the same database as the running storage but is not initialised itself, so an open
    // database alone does not let the API start.
    auto stopped = std::make_shared<LocalCachedRequestsStorage>(nullptr, cachedRequests_.database());
    ErrorsReportsApi uninitialised(nullptr, connection_, stopped);
    EXPECT_FALSE(uninitialised.initialize());
}

TEST_F(ErrorsReportsApiTest, AStoppedApiSwallowsQueuedCalls)
{
    // The first probe shows that a queued call does run while the API is started. Without it, the
    // negative result after deInitialize() would prove little.
    EXPECT_TRUE(queuedCallRuns(api_.get()));
    api_->deInitialize();
    EXPECT_FALSE(queuedCallRuns(api_.get()));
}
