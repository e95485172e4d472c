/*
 * Tests how the messages model takes in signed link previews. Helper functions build the preview
 * record as raw bytes and sign it with a test key; the tests hand the model a certificate through
 * the API object's signal, send the preview for a stored message, and compare the database row,
 * the model's getters and the change signal. The certificate has to arrive before the preview for
 * the preview to count as valid. Previews come as separate answers, inside received messages or
 * with edits. The remaining tests cover instant view and mini bubble requests, preview images and
 * the profile notice.
 */
#include "usermessagesmodelfixture.h"

#include "support/logcapture.h"
#include "support/testcertificates.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QSqlQuery>

#include <openssl/evp.h>

namespace {

using UserMessagesPreviewApi = CoreApi::ApiV2::MessageSendReceiverApiInterface;

// Where the signature stands: as the preview's own last field, or as one
// more byte array after a complete preview record.
enum class UserMessagesPreviewForm { SignField, Trailing };

// The preview fields as the server writes them: five UTF-8 byte arrays, three
// 32-bit numbers and the scaled image, big-endian on a version-16 stream.
QByteArray userMessagesPreviewFields(const QString& imageUrl = QStringLiteral("https://img.example.com/a.png"))
{
    // A byte array is written as a 32-bit length followed by its bytes. With the default image
    // address the record is 124 bytes long: the texts of 21, 13, 6, 7 and 29 bytes with their
    // lengths make 96, the three numbers add 12 and the image 4 + 12. The title counts 6 because ï
    // takes two bytes in UTF-8.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version fixes the encoding, so the bytes do not change with the Qt version the
    // test is built against.
    stream.setVersion(16);
    stream << QStringLiteral("https://example.com/a").toUtf8() << QByteArray("example.com/a")
           << QStringLiteral("Tïtle").toUtf8() << QByteArray("About a") << imageUrl.toUtf8();
    stream << quint32(640) << quint32(480) << quint32(0);
    stream << QByteArray("scaled-image");
    return bytes;
}

// Encodes one value as the preview stream does. A null QByteArray is written as the length
// 0xFFFFFFFF with no bytes behind it, so an empty sign field still takes four bytes.
QByteArray userMessagesPreviewByteArray(const QByteArray& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(16);
    stream << value;
    return bytes;
}

// Signs with SHA-256 in two passes: the first EVP_DigestSign call gets no buffer and reports how
// large the signature can become, the second writes it and sets the real length. The result is
// empty when a step fails. The key stays with the caller.
QByteArray userMessagesPreviewSign(EVP_PKEY* key, const QByteArray& bytes)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign(context, nullptr, &length, data, size_t(bytes.size())) == 1) {
        signature.resize(int(length));
        // An ECDSA signature is DER-encoded and varies in length, so the buffer is cut to the
        // length the second call reports. Otherwise leftover bytes would end up in the signature
        // field.
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                           size_t(bytes.size()))
            == 1)
            signature.resize(int(length));
        else
            signature.clear();
    }
    // Success and failure both pass through here. Freeing the context also frees the key context
    // that EVP_DigestSignInit created inside it.
    EVP_MD_CTX_free(context);
    return signature;
}

// Preview data signed by the key over exactly the bytes before the signature field.
QByteArray userMessagesSignedPreview(EVP_PKEY* key, UserMessagesPreviewForm form, const QByteArray& fields)
{
    // The trailing form carries a complete preview record, whose own sign field is empty.
    const QByteArray signedBytes =
        form == UserMessagesPreviewForm::SignField ? fields : fields + userMessagesPreviewByteArray(QByteArray());
    // The two forms sign different bytes. With the default fields, SignField signs 124 bytes and
    // the signature follows directly; Trailing signs 128, the extra four being the empty sign
    // field, and the signature follows as one more byte array.
    return signedBytes + userMessagesPreviewByteArray(userMessagesPreviewSign(key, signedBytes));
}

QByteArray userMessagesSignedPreview(EVP_PKEY* key, UserMessagesPreviewForm form = UserMessagesPreviewForm::SignField)
{
    return userMessagesSignedPreview(key, form, userMessagesPreviewFields());
}

}  // namespace

// Adds the preview steps to the common fixture: making a certificate, sending an answer and
// reading back the outcome. Results are read both from the table and through the model, so a
// difference between row and memory shows up.
class UserMessagesModelPreviewsTest : public UserMessagesModelFixture
{
protected:
    void SetUp() override
    {
        UserMessagesModelFixture::SetUp();
        // QSignalSpy keeps signal arguments as QVariant, so these types must be known to Qt's
        // metatype system before a spy records them and a test reads them back with value().
        qRegisterMetaType<CoreApi::IVUrlInfo>();
        qRegisterMetaType<UserMessagesPreviewApi::PreviewForUrlResult>();
    }

    static QByteArray certificatePem(EVP_PKEY* key)
    {
        const TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(key, {});
        return TestCertificates::toPem(certificate.get());
    }

    // The stored row's valid flag and signature; valid -1 when there is no row.
    QPair<int, QByteArray> storedPreview(qint64 id)
    {
        // Reads the table directly, so a value held just in memory cannot satisfy a check. A
        // failing query gives -1 as well; 0 means a row exists but its preview is not valid.
        QSqlQuery query(container_->database());
        query.prepare(QStringLiteral("SELECT valid, sign FROM MessagePreviews WHERE messageId = ?"));
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            return {-1, {}};
        return {query.value(0).toInt(), query.value(1).toByteArray()};
    }

    // The type the model reports, which takes the preview's validity into account and can differ
    // from the type the message was stored with.
    QByteArray mimeType(qint64 id)
    {
        QByteArray type;
        EXPECT_EQ(model_->getMessageMimeType(id, type), UserMessagesModel::Success);
        return type;
    }

    // Plays the server's answer. The message id serves as the request number, so the tests need no
    // earlier request. They check the outcome right after this call, which relies on the signal
    // being handled before emit returns.
    void answerPreview(qint64 id, const QByteArray& data,
                       UserMessagesPreviewApi::PreviewForUrlResult result = UserMessagesPreviewApi::PreviewForUrlResult::Success)
    {
        emit api_->callbackPreviewForUrlResult(qulonglong(id), result, data);
    }
};

// Runs both signature forms with both key types, then repeats each case with one altered byte.
// Good and altered previews both end in a row and one change signal; they differ in the valid
// flag, the reported type and the warning.
TEST_F(UserMessagesModelPreviewsTest, APreviewSignedWithTheCertificatesKeyIsValid)
{
    const TestCertificates::KeyPtr ecKey = TestCertificates::makeEcKey();
    const TestCertificates::KeyPtr rsaKey = TestCertificates::makeRsaKey();
    struct Case
    {
        const char* name;
        EVP_PKEY* key;
        UserMessagesPreviewForm form;
    };
    const Case cases[] = {
        {"P-256, sign field", ecKey.get(), UserMessagesPreviewForm::SignField},
        {"P-256, trailing", ecKey.get(), UserMessagesPreviewForm::Trailing},
        {"RSA, sign field", rsaKey.get(), UserMessagesPreviewForm::SignField},
        {"RSA, trailing", rsaKey.get(), UserMessagesPreviewForm::Trailing},
    };
    UserMessagesModel& model = start();
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
    qint64 senderMessageId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the previous case's certificate. The key changes between the second
        // and the third case, so a model that held on to the first certificate would fail from
        // there on.
        emit api_->callbackContentCertReceived(certificatePem(c.key));
        const QByteArray data = userMessagesSignedPreview(c.key, c.form);

        // A message takes a single preview, so each answer gets a new message with its own sender
        // message id. Clearing the spy afterwards leaves out signals caused by storing.
        const qint64 good = store(1, senderMessageId++, at(1));
        changed.clear();
        answerPreview(good, data);
        EXPECT_EQ(storedPreview(good).first, 1);
        EXPECT_EQ(mimeType(good), QByteArray("com.zorvek.textmessagewithpreview"));
        ASSERT_EQ(changed.count(), 1);
        // The signal carries the chat id first and the message id second.
        EXPECT_EQ(changed.at(0).at(0).toLongLong(), 1);
        EXPECT_EQ(changed.at(0).at(1).toLongLong(), good);
        CoreApi::MessagePreviewInfo preview;
        ASSERT_EQ(model.getMessagePreviewInfo(good, preview), UserMessagesModel::Success);
        EXPECT_TRUE(preview.valid);
        EXPECT_EQ(preview.title, QStringLiteral("Tïtle"));
        EXPECT_EQ(preview.imageWidth, 640u);
        EXPECT_EQ(preview.sign, storedPreview(good).second);
        // Without this, the comparison above would also pass with two empty signatures.
        EXPECT_FALSE(preview.sign.isEmpty());

        // One flipped byte of the title.
        QByteArray tampered = data;
        // Looks for the title's UTF-8 bytes. In this record the T stands at offset 46: 4 + 21 for
        // the first text, 4 + 13 for the second and 4 for the title's length. Turning T into t
        // leaves the lengths intact, so the record still parses and it is the signature check that
        // rejects it.
        const int title = tampered.indexOf("T\xC3\xAF");
        ASSERT_GT(title, 0);
        tampered[title] = 't';
        const qint64 bad = store(1, senderMessageId++, at(2));
        // Created after the good answer, so the one expected line belongs to the altered preview.
        // It ends with the loop pass, and the next case starts with a new capture.
        LogCapture warnings("c.mesgs.md", QtWarningMsg);
        changed.clear();
        answerPreview(bad, tampered);
        EXPECT_EQ(storedPreview(bad).first, 0);
        EXPECT_EQ(mimeType(bad), QByteArray("com.zorvek.textmessage"));
        // An invalid preview is stored too, so its arrival is announced just as for a valid one.
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(warnings.lines().size(), 1);
        EXPECT_TRUE(warnings.lines().first().contains(
            QStringLiteral("processPreview Preview verification failed for message %1").arg(bad)))
            << warnings.lines().first().toStdString();
    }
}

// Sends the same signed bytes again and again while the certificate changes. The expected flags
// are 0, 0, 1, 1, 1, 0 in this order, and a step depends on the certificate left by the one before
// it.
TEST_F(UserMessagesModelPreviewsTest, WithoutTheRightCertificatePreviewsAreStoredInvalid)
{
    const TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    const TestCertificates::KeyPtr other = TestCertificates::makeEcKey();
    const QByteArray data = userMessagesSignedPreview(key.get());
    start();
    qint64 senderMessageId = 10;
    // Stores a new message per call, because a second preview for the same message would be
    // dropped and the old flag read again.
    const auto validity = [&] {
        const qint64 id = store(1, senderMessageId++, at(1));
        answerPreview(id, data);
        return storedPreview(id).first;
    };

    EXPECT_EQ(validity(), 0) << "before any certificate";
    emit api_->callbackContentCertReceived(certificatePem(other.get()));
    EXPECT_EQ(validity(), 0) << "another key's certificate";
    emit api_->callbackContentCertReceived(certificatePem(key.get()));
    EXPECT_EQ(validity(), 1);

    // DER bytes are no PEM certificate: ignored, the earlier one stays.
    const TestCertificates::CertPtr certificate = TestCertificates::makeCertificate(other.get(), {});
    // Given a null pointer, i2d_X509 allocates the buffer itself, so OPENSSL_free has to release
    // it; the QByteArray made from it holds its own copy. The certificate belongs to the other key
    // on purpose: had the model accepted it, the next flag would be 0.
    unsigned char* der = nullptr;
    const int derLength = i2d_X509(certificate.get(), &der);
    ASSERT_GT(derLength, 0);
    emit api_->callbackContentCertReceived(QByteArray(reinterpret_cast<const char*>(der), derLength));
    OPENSSL_free(der);
    EXPECT_EQ(validity(), 1) << "after DER bytes";
    // Again the other key's certificate, so accepting it despite the leading space would show as
    // 0.
    emit api_->callbackContentCertReceived(QByteArray(" ") + certificatePem(other.get()));
    EXPECT_EQ(validity(), 1) << "after a text that does not start with the PEM header";

    // A PEM header over a body that does not parse leaves no certificate.
    emit api_->callbackContentCertReceived("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(validity(), 0) << "after an unreadable PEM certificate";
}

// Data that cannot be read to its end leaves no row at all, unlike a readable preview with a wrong
// signature, which is stored as invalid.
TEST_F(UserMessagesModelPreviewsTest, UnreadablePreviewDataIsNotStored)
{
    const TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    const QByteArray data = userMessagesSignedPreview(key.get());
    // The first case loses the last byte of the signature. The second stops at 122 of the 124
    // field bytes, inside the scaled image. The last is a lone length of 4294967280 with nothing
    // behind it.
    const QByteArray cases[] = {
        data.left(data.size() - 1),
        data.left(userMessagesPreviewFields().size() - 2),
        // Bytes after the trailing signature: no telling which field was signed.
        userMessagesSignedPreview(key.get(), UserMessagesPreviewForm::Trailing) + QByteArray("\0", 1),
        QByteArray("\xFF\xFF\xFF\xF0", 4),
    };
    UserMessagesModel& model = start();
    emit api_->callbackContentCertReceived(certificatePem(key.get()));
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
    qint64 senderMessageId = 10;
    for (const QByteArray& bytes : cases) {
        const qint64 id = store(1, senderMessageId++, at(1));
        LogCapture warnings("c.mesgs.md", QtWarningMsg);
        answerPreview(id, bytes);
        EXPECT_EQ(storedPreview(id).first, -1) << bytes.toHex().toStdString();
        CoreApi::MessagePreviewInfo preview;
        // The message itself exists, so the answer for its missing preview is WrongKind and not
        // NoSuchMessage.
        EXPECT_EQ(model.getMessagePreviewInfo(id, preview), UserMessagesModel::WrongKind);
        EXPECT_EQ(warnings.lines().size(), 1);
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(UserMessagesModelPreviewsTest, OnlyASuccessfulPreviewAnswerForAKnownMessageChangesAnything)
{
    const TestCertificates::KeyPtr key = TestCertificates::makeEcKey();
    const QByteArray data = userMessagesSignedPreview(key.get());
    UserMessagesModel& model = start();
    emit api_->callbackContentCertReceived(certificatePem(key.get()));
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
    const qint64 id = store(1, 10, at(1));
    answerPreview(id, data, UserMessagesPreviewApi::PreviewForUrlResult::ServerRefusal4);
    answerPreview(id, data, UserMessagesPreviewApi::PreviewForUrlResult::TransportError);
    // The data is good and the certificate matches, so the unknown message id is the one reason to
    // ignore this answer.
    answerPreview(id + 1000, data);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(storedPreview(id).first, -1);
    EXPECT_EQ(mimeType(id), QByteArray("com.zorvek.textmessage"));

    // A second preview for the same message fails on the stored row and is dropped.
    answerPreview(id, data);
    EXPECT_EQ(changed.count(), 1);
    // This preview is correctly signed as well, in the other form, so it is the existing row and
    // not the signature that stops it.
    answerPreview(id, userMessagesSignedPreview(key.get(), UserMessagesPreviewForm::Trailing));
    EXPECT_EQ(changed.count(), 1);
}

// Here the preview travels inside a downloaded message instead of a separate answer. Its signature
// still decides whether the message is reported as one with a preview.
TEST_F(UserMessagesModelPreviewsTest, AReceivedMessageBringsItsPreview)
{
    const TestCertificates::KeyPtr key = TestCertificates::makeRsaKey();
    UserMessagesModel& model = start();
    emit api_->callbackContentCertReceived(certificatePem(key.get()));
    std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> message = fetched(40, 40);
    message->attributes.mimeType = "com.zorvek.textmessagewithpreview";
    message->attributes.previewData = userMessagesSignedPreview(key.get());
    bool stored = false;
    model.chatMessageReceived(*message, true, &stored);
    ASSERT_TRUE(stored);
    // The test does not know the local id the model gave the message, so it looks it up by the
    // sender's hash and the sender's own message number.
    const MessagePtr received = model.findMessageBySender(peerHash(), 40);
    ASSERT_TRUE(received);
    ASSERT_TRUE(received->preview);
    EXPECT_TRUE(received->preview->valid);
    EXPECT_EQ(storedPreview(received->id).first, 1);
    EXPECT_EQ(mimeType(received->id), QByteArray("com.zorvek.textmessagewithpreview"));

    // An unsigned one is stored too, and the message stays a plain text message.
    message = fetched(41, 41);
    // A complete record of 128 bytes, the 124 field bytes and a null sign field. It can be read
    // and is therefore kept, but there is no signature to verify.
    message->attributes.previewData = userMessagesPreviewFields() + userMessagesPreviewByteArray(QByteArray());
    model.chatMessageReceived(*message, true, &stored);
    ASSERT_TRUE(stored);
    const MessagePtr plain = model.findMessageBySender(peerHash(), 41);
    ASSERT_TRUE(plain && plain->preview);
    EXPECT_EQ(storedPreview(plain->id).first, 0);
    EXPECT_EQ(mimeType(plain->id), QByteArray("com.zorvek.textmessage"));
}

TEST_F(UserMessagesModelPreviewsTest, InstantViewAnswersAreReportedOncePerRequest)
{
    UserMessagesModel& model = start();
    QSignalSpy iv(&model, &UserMessagesModel::callbackIVResult);
    const qint64 first = model.requestIVForUrl(QStringLiteral("https://example.com/a"));
    const qint64 second = model.requestIVForCommentsChat("https://example.com/b", "example.com/b");
    MessagePtr linked = record(500, 2, at(2));
    linked->preview = std::make_shared<CoreApi::MessagePreviewInfo>();
    linked->preview->url = QStringLiteral("https://example.com/c");
    model.cacheMessage(linked);
    const qint64 third = model.requestIVForMessage(500);
    // This call reports its failure through the signal before it returns, and gives 0 as the
    // request number. It sends nothing to the API, as the three recorded calls below show. The spy
    // is cleared so that this report is not counted later.
    EXPECT_EQ(model.requestIVForMessage(999999), 0) << "a message without a preview is answered at once";
    ASSERT_EQ(iv.count(), 1);
    iv.clear();
    const QList<QVariantList> asked = api_->calls.named(QStringLiteral("requestWhichUrl"));
    ASSERT_EQ(asked.size(), 3);
    // The number returned to the caller is the one sent to the API, which is how an answer finds
    // its request.
    EXPECT_EQ((QList<qint64>{first, second, third}),
              (QList<qint64>{asked[0][0].toLongLong(), asked[1][0].toLongLong(), asked[2][0].toLongLong()}));

    const CoreApi::IVUrlInfo info{QStringLiteral("https://example.com/b"), QStringLiteral("https://iv.example/b"), 0};
    // Four answers lead to two reports: the repeated one finds its request already closed, and
    // third + 100 was not handed out. The answers come in another order than the requests, so
    // matching goes by number.
    emit api_->callbackIVResult(qulonglong(second), UserMessagesPreviewApi::IVResult::Success, info);
    emit api_->callbackIVResult(qulonglong(second), UserMessagesPreviewApi::IVResult::Success, info);
    emit api_->callbackIVResult(qulonglong(first), UserMessagesPreviewApi::IVResult::TransportError, info);
    emit api_->callbackIVResult(qulonglong(third + 100), UserMessagesPreviewApi::IVResult::Success, info);
    ASSERT_EQ(iv.count(), 2);
    EXPECT_EQ(iv.at(0).at(0).toLongLong(), second);
    EXPECT_EQ(iv.at(0).at(1).toInt(), CoreApi::IVForMessageOk);
    EXPECT_EQ(iv.at(0).at(2).value<CoreApi::IVUrlInfo>(), info);
    EXPECT_EQ(iv.at(1).at(0).toLongLong(), first);
    EXPECT_EQ(iv.at(1).at(1).toInt(), CoreApi::IVForMessageFailed);
    // The failed answer came with a filled info, yet the receiver gets an empty one.
    EXPECT_EQ(iv.at(1).at(2).value<CoreApi::IVUrlInfo>(), CoreApi::IVUrlInfo());
    EXPECT_FALSE(model.isIVRequestPending(first));
    EXPECT_FALSE(model.isIVRequestPending(second));
    EXPECT_TRUE(model.isIVRequestPending(third));
}

TEST_F(UserMessagesModelPreviewsTest, MiniBubbleAnswersReachTheirDelegateOnce)
{
    UserMessagesModel& model = start();
    struct Answer
    {
        int result;
        QString joinUrl;
        QString title;
        QByteArray avatar;
    };
    QList<Answer> answers;
    // The delegate appends to the list by reference, so the list has to outlive it.
    const auto delegate = MessageMiniBubbleInfoResultDelegate::direct(
        [&](CoreApi::MessageMiniBubbleInfoResult result, const QString& joinUrl, const QString& title,
            const QByteArray& avatar) { answers.append({result, joinUrl, title, avatar}); });
    const qint64 message = store(1, 10, at(1), {}, QStringLiteral("zorvek://join?c=1"));
    // Read before the requests are made: the first goes out under this number and the second under
    // the next one, hence opaque and opaque + 1 in the answers.
    const qint64 opaque = api_->nextOpaque;
    model.requestMessageMiniBubbleInfo(message, delegate);
    model.requestMessageMiniBubbleInfo(message, delegate);
    // Two requests for the same message are kept apart and not merged.
    ASSERT_EQ(model.pendingMiniBubbleRequestsCount(), 2);

    using MiniBubbleResult = UserMessagesPreviewApi::MiniBubbleResult;
    // The first answer is delivered and closes its request, so its repeat is dropped. The refusal
    // is delivered as failed, without the texts it came with. The number opaque + 50 matches no
    // request. Two entries remain.
    emit api_->callbackMiniBubbleInfoResult(qulonglong(opaque), MiniBubbleResult::Success,
                                            QStringLiteral("https://join.example/c1"), QStringLiteral("Chat"), "png");
    emit api_->callbackMiniBubbleInfoResult(qulonglong(opaque), MiniBubbleResult::Success, QStringLiteral("again"),
                                            QString(), {});
    emit api_->callbackMiniBubbleInfoResult(qulonglong(opaque + 1), MiniBubbleResult::ServerRefusal2,
                                            QStringLiteral("ignored"), QStringLiteral("ignored"), "ignored");
    emit api_->callbackMiniBubbleInfoResult(qulonglong(opaque + 50), MiniBubbleResult::Success, QString(), QString(),
                                            {});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].result, CoreApi::MessageMiniBubbleInfoOk);
    EXPECT_EQ(answers[0].joinUrl, QStringLiteral("https://join.example/c1"));
    EXPECT_EQ(answers[0].title, QStringLiteral("Chat"));
    EXPECT_EQ(answers[0].avatar, QByteArray("png"));
    EXPECT_EQ(answers[1].result, CoreApi::MessageMiniBubbleInfoFailed);
    EXPECT_TRUE(answers[1].joinUrl.isEmpty() && answers[1].title.isEmpty() && answers[1].avatar.isEmpty());
    EXPECT_EQ(model.pendingMiniBubbleRequestsCount(), 0);

    // A request still open when the model shuts down must not stay in the pending list.
    model.requestMessageMiniBubbleInfo(message, delegate);
    model.deInitialize();
    EXPECT_EQ(model.pendingMiniBubbleRequestsCount(), 0);
}

// An address is handed out when the preview is valid and the address is http or https with a host.
// The scheme may be in upper case, and the text is passed on unchanged; in the other cases the
// result is empty.
TEST_F(UserMessagesModelPreviewsTest, OnlyAValidPreviewsWebImageAddressIsHandedOut)
{
    struct Case
    {
        const char* imageUrl;
        bool valid;
        const char* handedOut;
    };
    const Case cases[] = {
        {"https://img.example.com/a.png", true, "https://img.example.com/a.png"},
        {"http://img.example.com/a.png", true, "http://img.example.com/a.png"},
        {"HTTPS://img.example.com/a.png", true, "HTTPS://img.example.com/a.png"},
        {"https://img.example.com/a.png", false, ""},
        {"file:///etc/passwd", true, ""},
        {"qrc:/images/a.png", true, ""},
        {"data:image/png;base64,AAAA", true, ""},
        {"https:///a.png", true, ""},
        {"img.example.com/a.png", true, ""},
        {"", true, ""},
    };
    UserMessagesModel& model = start();
    qint64 id = 100;
    for (const Case& c : cases) {
        MessagePtr message = record(id, 1, at(1));
        message->preview = std::make_shared<CoreApi::MessagePreviewInfo>();
        message->preview->imageUrl = QString::fromLatin1(c.imageUrl);
        message->preview->valid = c.valid;
        model.cacheMessage(message);
        QByteArray image;
        // Filled beforehand, so the empty results prove that the call clears the address instead
        // of leaving it alone.
        QString address = QStringLiteral("left over");
        // No image bytes are held for these messages, so the result is the same throughout and the
        // address alone tells the cases apart.
        EXPECT_EQ(model.requestMessagePreviewImage(id, image, address), UserMessagesModel::NoFullImage);
        EXPECT_EQ(address, QString::fromLatin1(c.handedOut)) << c.imageUrl << " valid " << c.valid;
        ++id;
    }
}

TEST_F(UserMessagesModelPreviewsTest, AFullImageIsHeldUpToItsLimit)
{
    UserMessagesModel& model = start();
    const qint64 id = store(1, 10, at(1));
    CoreApi::MessagePreviewInfo preview;
    preview.imageUrl = QStringLiteral("https://img.example.com/a.png");
    preview.valid = true;
    // The preview is set up in the row and in the cached message, because the checks below look at
    // both.
    ASSERT_TRUE(storage_->addMessagePreview(id, preview));
    model.findMessage(id)->preview = std::make_shared<CoreApi::MessagePreviewInfo>(preview);

    // One byte over the limit is refused as a whole: afterwards neither the model nor the row
    // holds image bytes. An image of exactly the limit is accepted below and comes back in full
    // length.
    const QByteArray oversized(UserMessagesModel::kMaxPreviewFullImageBytes + 1, 'x');
    EXPECT_EQ(model.setMessagePreviewFullImage(id, oversized), UserMessagesModel::Failed);
    QByteArray image;
    QString address;
    EXPECT_EQ(model.requestMessagePreviewImage(id, image, address), UserMessagesModel::NoFullImage);
    QSqlQuery query(container_->database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT fullImage FROM MessagePreviews WHERE messageId = %1").arg(id)));
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.value(0).toByteArray().isEmpty());

    const QByteArray largest(UserMessagesModel::kMaxPreviewFullImageBytes, 'y');
    EXPECT_EQ(model.setMessagePreviewFullImage(id, largest), UserMessagesModel::Success);
    EXPECT_EQ(model.requestMessagePreviewImage(id, image, address), UserMessagesModel::Success);
    EXPECT_EQ(image.size(), UserMessagesModel::kMaxPreviewFullImageBytes);
    EXPECT_EQ(address, QStringLiteral("https://img.example.com/a.png"));
}

TEST_F(UserMessagesModelPreviewsTest, TheOwnProfileNoticeIsPreparedAndNotSent)
{
    start();
    // A call takes the next number. If this one returns n, the notice uses n + 1 and the call at
    // the end returns n + 2, which shows that the notice was prepared although nothing was sent.
    const qint64 sequence = storage_->setMessagesSequence();
    LogCapture debug("c.mesgs.md", QtDebugMsg);
    emit contacts_->callbackMyProfileUpdated();
    ASSERT_EQ(debug.lines().size(), 1);
    // The log prints the payload's bytes as hexadecimal with spaces, and the payload is
    // hexadecimal text already. A hash byte 0xAB becomes the text "ab" and appears in the line as
    // "61 62".
    const QString line = debug.lines().first();
    EXPECT_TRUE(line.contains(QStringLiteral("com.zorvek.service.profileupdated.v2"))) << line.toStdString();
    // The payload is the own hash in lower-case hexadecimal text.
    EXPECT_TRUE(line.endsWith(QString::fromLatin1(myHash().toHex().toHex(' ')))) << line.toStdString();
    EXPECT_EQ(storage_->setMessagesSequence(), sequence + 2);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
}

TEST_F(UserMessagesModelPreviewsTest, APreviewArrivingWithAnIncomingEditIsNoEdit)
{
    const TestCertificates::KeyPtr key = TestCertificates::makeRsaKey();
    UserMessagesModel& model = start();
    emit api_->callbackContentCertReceived(certificatePem(key.get()));
    bool stored = false;
    model.chatMessageReceived(*fetched(42, 42), true, &stored);
    ASSERT_TRUE(stored);
    // This pointer refers to the model's own object, so the checks after the edit see the new
    // preview through it without another lookup.
    const MessagePtr received = model.findMessageBySender(peerHash(), 42);
    ASSERT_TRUE(received && !received->preview);
    QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);

    // Built from the same numbers as the received message, so the model takes it as a change to
    // that message. Its text is the same at first; the preview is what it brings.
    auto edit = std::make_shared<CoreApi::ApiV2::DownloadedMessage>(*fetched(42, 42));
    edit->changedAt = QDateTime::fromMSecsSinceEpoch(1600000500000LL, Qt::UTC);
    edit->attributes.previewData = userMessagesSignedPreview(key.get());
    model.onChatMessageEdited(edit);
    ASSERT_TRUE(received->preview);
    EXPECT_TRUE(received->preview->valid);
    EXPECT_EQ(storedPreview(received->id).first, 1);
    // Starts as true, so the false expected below has to come from the call.
    bool editedFlag = true;
    ASSERT_EQ(model.getMessageEditedFlag(received->id, editedFlag), UserMessagesModel::Success);
    EXPECT_FALSE(editedFlag);
    // The row says so too: the next start must not show the message as edited.
    const MessagePtr row = storedRow(received->id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->edited);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(changed.count(), 1);

    // A second edit that changes the text is an edit, preview or not.
    edit->attributes.text = QByteArray("changed") + '\0';
    // The edit is sent again with the same preview and change time, so the new text alone turns it
    // into an edit.
    model.onChatMessageEdited(edit);
    ASSERT_EQ(model.getMessageEditedFlag(received->id, editedFlag), UserMessagesModel::Success);
    EXPECT_TRUE(editedFlag);
    EXPECT_TRUE(storedRow(received->id)->edited);
    EXPECT_EQ(edited.count(), 1);
}
