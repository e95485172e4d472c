/*
 * Checks that a password wrapped under a short key comes back unchanged, and that a wrong key,
 * other costs or an altered value give an empty result. The wrapped value is laid out as salt,
 * nonce, encrypted text and tag.
 */
#include "core/controllers/uifacing/passwordwrap.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Cheap costs: these tests check the sealing, not the key's price.
const PasswordWrapCosts kPasswordWrapTestCosts{1, 64, 1};

}  // namespace

TEST(PasswordWrapTest, WrapsDifferEachTimeAndHoldSaltNonceBodyAndTag)
{
    const QString password = QStringLiteral("correct horse");
    QSet<QByteArray> seen;
    for (int i = 0; i < 4; ++i) {
        const QByteArray wrapped = PasswordWrap::wrap(password, QStringLiteral("1234"), kPasswordWrapTestCosts);
        // The text is as long as its UTF-8 form: 16 + 12 + 13 + 16 = 57 bytes here.
        EXPECT_EQ(wrapped.size(), 16 + 12 + password.toUtf8().size() + 16);
        EXPECT_FALSE(wrapped.contains(password.toUtf8()));
        seen.insert(wrapped);
        // The whole value and its salt go into one set: four rounds give 8 entries only if no salt
        // repeats.
        seen.insert(wrapped.left(16));
    }
    EXPECT_EQ(seen.size(), 8);
}

TEST(PasswordWrapTest, PasswordsOfEveryShapeRoundTrip)
{
    // The rows cover lengths, characters of several UTF-8 bytes, and spaces that must not be
    // trimmed.
    const QString rows[] = {
        QString(31, QLatin1Char('a')),
        QString(33, QLatin1Char('b')),
        QString(321, QLatin1Char('c')),
        QString::fromUtf8("pässwörd ключ 密码 🔑"),
        QStringLiteral("  spaced at both ends \t\n"),
        QStringLiteral(" "),
    };
    for (const QString& password : rows) {
        SCOPED_TRACE(password.toStdString());
        const QByteArray wrapped = PasswordWrap::wrap(password, QStringLiteral("4321"), kPasswordWrapTestCosts);
        ASSERT_FALSE(wrapped.isEmpty());
        EXPECT_EQ(PasswordWrap::unwrap(wrapped, QStringLiteral("4321"), kPasswordWrapTestCosts), password);
    }
    // An empty result stands for failure, so an empty password is not wrapped at all.
    EXPECT_TRUE(PasswordWrap::wrap(QString(), QStringLiteral("4321"), kPasswordWrapTestCosts).isEmpty());
    EXPECT_TRUE(PasswordWrap::unwrap(QByteArray(), QStringLiteral("4321"), kPasswordWrapTestCosts).isEmpty());
}

TEST(PasswordWrapTest, AWrongKeyOrADamagedValueGivesNothing)
{
    const QString password = QStringLiteral("secret");
    const QString key = QStringLiteral("1234");
    const QByteArray wrapped = PasswordWrap::wrap(password, key, kPasswordWrapTestCosts);
    // The right key must work first, or the empty results below would prove nothing.
    ASSERT_EQ(PasswordWrap::unwrap(wrapped, key, kPasswordWrapTestCosts), password);

    EXPECT_TRUE(PasswordWrap::unwrap(wrapped, QStringLiteral("1235"), kPasswordWrapTestCosts).isEmpty());
    EXPECT_TRUE(PasswordWrap::unwrap(wrapped, QString(), kPasswordWrapTestCosts).isEmpty());
    // Other costs are another key.
    EXPECT_TRUE(PasswordWrap::unwrap(wrapped, key, PasswordWrapCosts{2, 64, 1}).isEmpty());
    // One bit is flipped in each byte in turn, so salt, nonce, text and tag are all covered.
    for (int at = 0; at < wrapped.size(); ++at) {
        QByteArray flipped = wrapped;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        EXPECT_TRUE(PasswordWrap::unwrap(flipped, key, kPasswordWrapTestCosts).isEmpty()) << "byte " << at;
    }
    // The full value has 16 + 12 + 6 + 16 = 50 bytes. 28 ends after the nonce, 44 is the size with
    // no text at all, and the last is one byte short.
    for (int size : {0, 1, 28, 44, wrapped.size() - 1})
        EXPECT_TRUE(PasswordWrap::unwrap(wrapped.left(size), key, kPasswordWrapTestCosts).isEmpty()) << size;
    EXPECT_TRUE(PasswordWrap::unwrap(wrapped + '\0', key, kPasswordWrapTestCosts).isEmpty());
}

TEST(PasswordWrapTest, CleanseEmptiesTheText)
{
    QString text = QStringLiteral("secret");
    // This gives the text a buffer of its own, unlike the shared one below.
    text.detach();
    PasswordWrap::cleanse(text);
    EXPECT_TRUE(text.isEmpty());
    // A shared copy keeps its value.
    QString shared = QStringLiteral("shared");
    const QString other = shared;
    // Both strings refer to the same characters here, so wiping them in place would change the
    // other one too.
    PasswordWrap::cleanse(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(other, QStringLiteral("shared"));
}
