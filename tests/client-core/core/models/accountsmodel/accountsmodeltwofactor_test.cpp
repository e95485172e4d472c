/*
 * Checks the model's two-factor and password-change requests against a recording connection. A
 * request is posted to the connection, so a test flushes before it reads the recorded call, takes
 * the request number from its first argument and emits the server's answer with that number. The
 * model then announces a small result code as an event string. Requests that are refused locally
 * announce their result without any call reaching the connection.
 */
#include "accountsmodelfixture.h"

#include "support/logcapture.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

// Initialises the model for each test and then drops the start-up events and calls, so that the
// tests can compare complete event and call lists.
class AccountsModelTwoFactorTest : public AccountsModelFixture
{
protected:
    void SetUp() override
    {
        AccountsModelFixture::SetUp();
        initializeModel();
        takeEvents();
        connection_->clearCalls();
    }
    // The request number is the first argument of the recorded call. A call without arguments
    // gives 0 here, because value(0) then returns an invalid variant.
    quint64 lastOpaque(const QString& name) { return connection_->lastCall(name).arguments.value(0).toULongLong(); }
};

// A key with its code, or the third argument alone, is sent. The third call mixes both forms and
// the fourth has a code without a key; these two give "set2FAKey:1" at once and send nothing.
TEST_F(AccountsModelTwoFactorTest, TheKeyArgumentsDecideWhatIsSent)
{
    model_->setAccount2FAKey(QStringLiteral("SECRETKEY"), QStringLiteral("123456"), QString());
    model_->setAccount2FAKey(QString(), QString(), QStringLiteral("654321"));
    model_->setAccount2FAKey(QStringLiteral("SECRETKEY"), QStringLiteral("123456"), QStringLiteral("654321"));
    model_->setAccount2FAKey(QString(), QStringLiteral("123456"), QString());
    EXPECT_EQ(takeEvents(), QStringList({"set2FAKey:1", "set2FAKey:1"}));
    flush();
    const QList<RecordingFrontendConnection::Call> calls = connection_->calls();
    ASSERT_EQ(connection_->callNames(), QStringList({"sendSetAccount2FAKey", "sendSetAccount2FAKey"}));
    EXPECT_EQ(calls[0].arguments.mid(1), QVariantList({QByteArray("SECRETKEY"), QByteArray("123456"), QByteArray()}));
    EXPECT_EQ(calls[1].arguments.mid(1), QVariantList({QByteArray(), QByteArray(), QByteArray("654321")}));
    // Two requests in flight need different numbers, or their answers could not be told apart.
    EXPECT_NE(calls[0].arguments[0], calls[1].arguments[0]);
    EXPECT_TRUE(connection_->calledOnlyOnOwnThread());
}

TEST_F(AccountsModelTwoFactorTest, KeyAnswersAreMappedAndOnlyTheLastRequestsCounts)
{
    struct Case
    {
        quint64 code;
        int result;
    };
    // Code 0 is success, two codes have results of their own, and any other, such as 1, falls to
    // 4. Result 1 is missing because it belongs to the local refusal.
    for (const Case& c : QList<Case>{{0, 0}, {0x400000020000003Bull, 2}, {0x400000020000003Dull, 3}, {1, 4}}) {
        model_->setAccount2FAKey(QStringLiteral("K"), QStringLiteral("1"), QString());
        flush();
        const quint64 opaque = lastOpaque("sendSetAccount2FAKey");
        // An answer with a foreign number comes first and reports success. If it were accepted,
        // the row would announce 0 instead of its own result.
        emit connection_->callbackSet2FAKeyResultReceived(opaque + 1, 0);
        emit connection_->callbackSet2FAKeyResultReceived(opaque, c.code);
        // Answered once only.
        emit connection_->callbackSet2FAKeyResultReceived(opaque, 0);
        EXPECT_EQ(takeEvents(), QStringList({QStringLiteral("set2FAKey:%1").arg(c.result)}));
    }
}

TEST_F(AccountsModelTwoFactorTest, TheTwoFactorStateIsAnErrorOnAnyNonZeroCode)
{
    struct Case
    {
        quint64 code;
        bool enabled;
        int result;
    };
    // The enabled flag counts only with code 0, giving 1 for off and 2 for on. With code 5 the
    // flag is true and the result is still 0.
    for (const Case& c : QList<Case>{{0, false, 1}, {0, true, 2}, {5, true, 0}, {0x4000001000000004ull, false, 0}}) {
        model_->requestTwoFAEnabled();
        flush();
        const quint64 opaque = lastOpaque("sendIsTwoFAEnabled");
        emit connection_->callbackIs2FAEnabledResultReceived(opaque - 1, 0, true);
        emit connection_->callbackIs2FAEnabledResultReceived(opaque, c.code, c.enabled);
        EXPECT_EQ(takeEvents(), QStringList({QStringLiteral("twoFAEnabled:%1").arg(c.result)}));
    }
}

TEST_F(AccountsModelTwoFactorTest, ANewKeyComesWithItsProvisioningUri)
{
    storage_->setCurrentCredential(2, QStringLiteral("Bob@Example.org"));
    const TwoFAKeyData first = model_->generateTwoFAKey();
    const TwoFAKeyData second = model_->generateTwoFAKey();
    // The base32 alphabet without padding: 26 characters of 5 bits carry 130 bits, the length
    // needed for 16 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z2-7]{26}$")).match(first.secretKey).hasMatch())
        << first.secretKey.toStdString();
    EXPECT_NE(first.secretKey, second.secretKey);
    // The credential goes into the address as stored, capital letters included.
    EXPECT_EQ(first.uri,
              QStringLiteral("otpauth://totp/Bob@Example.org?secret=") + first.secretKey + QStringLiteral("&issuer=Zorvek"));
    // The key is made locally; generating one must not tell the server anything.
    EXPECT_TRUE(connection_->calls().isEmpty());
}

TEST_F(AccountsModelTwoFactorTest, APasswordChangeSendsTheTwoHashesAndMapsTheAnswer)
{
    LogCapture capture;
    // Equal passwords are refused with result 2 before anything is hashed into a request, as the
    // empty call list after the flush shows.
    model_->requestChangeLoginPassword(QStringLiteral("same"), QStringLiteral("same"));
    EXPECT_EQ(takeEvents(), QStringList({"changePassword:2"}));
    flush();
    EXPECT_TRUE(connection_->calls().isEmpty());

    struct Case
    {
        quint64 code;
        int result;
    };
    // The codes ending in 04, 07 and 11 share result 4, yet 01 with the same upper part gives 3.
    // The mapping therefore goes by the whole code and not by its upper part.
    for (const Case& c : QList<Case>{{0, 0},
                                     {0x4000000200000020ull, 1},
                                     {0x4000001000000004ull, 4},
                                     {0x4000001000000007ull, 4},
                                     {0x4000001000000011ull, 4},
                                     {0x4000001000000001ull, 3},
                                     {0x4000000200000021ull, 3}}) {
        // The "ä" takes two bytes in UTF-8 and one in Latin-1, so the hash comparison below also
        // fixes the encoding.
        model_->requestChangeLoginPassword(QStringLiteral("sentinel-old-pässword"), QStringLiteral("sentinel-new"));
        flush();
        const RecordingFrontendConnection::Call call = connection_->lastCall("sendChangeLoginPassword");
        EXPECT_EQ(call.arguments.value(1).toByteArray(),
                  QCryptographicHash::hash(QStringLiteral("sentinel-old-pässword").toUtf8(), QCryptographicHash::Sha256));
        EXPECT_EQ(call.arguments.value(2).toByteArray(),
                  QCryptographicHash::hash(QByteArray("sentinel-new"), QCryptographicHash::Sha256));
        // A success for another request must be ignored, otherwise it would use up the answer and
        // hide c.code.
        emit connection_->callbackChangeLoginPasswordResult(call.arguments.value(0).toULongLong() + 7, 0);
        // One connection however many changes: one answer each.
        emit connection_->callbackChangeLoginPasswordResult(call.arguments.value(0).toULongLong(), c.code);
        EXPECT_EQ(takeEvents(), QStringList({QStringLiteral("changePassword:%1").arg(c.result)}));
    }
    // Both passwords of the loop contain "sentinel", so one search covers them, and "same" covers
    // the refused attempt.
    for (const QString& line : capture.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("sentinel"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("same"))) << line.toStdString();
    }
}

}  // namespace
