/*
 * Checks how a contact card is turned into bytes, read back, and matched to the login a user asked
 * for. Cards from the writer go through the peer's own reader, and bytes built by the peer go to
 * the parser, so a mistake shared by writer and parser still shows. The later tests use cut,
 * overfull and randomly changed input, and check that logins stay out of the log.
 */
#include "core/api/vcarddata.h"

#include "peers/frontpeercontactbytes.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

using VCard = ContactsServerApiInterface::VCard;
using Credential = ContactsServerApiInterface::VCardCredential;

QByteArray vCardTestSha(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

}  // namespace

TEST(VCardDataTest, LoginHashIsTheDigestOfTheLowerCasedUtf8)
{
    EXPECT_EQ(makeLoginHash(QStringLiteral("Ann.Smith")).toHex(), vCardTestSha("ann.smith").toHex());
    // Lower-casing must reach beyond ASCII: Ä becomes ä, whose UTF-8 bytes are c3 a4. The escape
    // ends before the l, which is not a hex digit.
    EXPECT_EQ(makeLoginHash(QStringLiteral("ÄLVA")), vCardTestSha("\xc3\xa4lva"));
    EXPECT_EQ(makeLoginHash(QString()).size(), 32);
}

TEST(VCardDataTest, ACardIsWrittenInItsByteFormAndReadBackWithHashes)
{
    VCard card;
    card.name = QStringLiteral("Ann Smith");
    card.company = QStringLiteral("Acme");
    // The length is given because a plain C string would end at the leading zero: 2 bytes plus the
    // 5 of "photo" make 7.
    card.photo = QByteArray("\x00\x01photo", 7);
    // The hash given here is not kept: the one read back below is computed from the lower-cased
    // original.
    card.credentials = {{QStringLiteral("Ann.Smith"), "ignored", 1}, {QStringLiteral("+49123"), QByteArray(), 2}};
    const QByteArray data = VCardData::make(card);

    // As the server reads it: version 1, the fields, the count, type before login.
    const FrontPeerContactBytes::ReadVCard read = FrontPeerContactBytes::readVCard(data);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.name, card.name);
    EXPECT_EQ(read.company, card.company);
    EXPECT_EQ(read.photo, card.photo);
    ASSERT_EQ(read.credentials.size(), 2);
    EXPECT_EQ(read.credentials[0].type, 1);
    EXPECT_EQ(read.credentials[0].original, "Ann.Smith");
    EXPECT_EQ(read.credentials[1].type, 2);

    const VCard back = VCardData::parse(data);
    EXPECT_EQ(back.name, card.name);
    EXPECT_EQ(back.company, card.company);
    EXPECT_EQ(back.photo, card.photo);
    ASSERT_EQ(back.credentials.size(), 2);
    EXPECT_EQ(back.credentials[0].original, "Ann.Smith");
    EXPECT_EQ(back.credentials[0].type, 1);
    EXPECT_EQ(back.credentials[0].hash, vCardTestSha("ann.smith"));
    EXPECT_EQ(back.credentials[1].hash, vCardTestSha("+49123"));
}

TEST(VCardDataTest, TheLegacyFormJoinsItsFourPartsAndTrimsOnlyTheEnds)
{
    const QByteArray legacy =
        FrontPeerContactBytes::legacyVCard({" Ann", "", "Smith", ""}, "photo", {{3, QStringLiteral("ann")}});
    // Joining with single spaces leaves two of them where the empty second part stood. Trimming
    // removes the first part's leading space and the trailing one that the empty fourth part
    // brings.
    const VCard card = VCardData::parse(legacy);
    EXPECT_EQ(card.name, QStringLiteral("Ann  Smith"));
    EXPECT_TRUE(card.company.isEmpty());
    EXPECT_EQ(card.photo, "photo");
    ASSERT_EQ(card.credentials.size(), 1);
    EXPECT_EQ(card.credentials[0].type, 3);
    EXPECT_EQ(card.credentials[0].hash, vCardTestSha("ann"));
}

TEST(VCardDataTest, ACountByteWithItsHighBitSetReadsAsNoCredentials)
{
    QByteArray data = FrontPeerContactBytes::vCard("Ann", "", "", {});
    // Without credentials the count is the last byte. As a signed byte 0x80 is -128 and must not
    // be read as 128 entries; the bytes appended next would give such a reading something to
    // consume.
    data[data.size() - 1] = char(0x80);
    data += FrontPeerContactBytes::vCard("x", "", "", {}).mid(1);
    EXPECT_TRUE(VCardData::parse(data).credentials.isEmpty());
    EXPECT_EQ(VCardData::parse(data).name, "Ann");
}

TEST(VCardDataTest, MoreCredentialsThanTheCountByteHoldsAreRefusedOnWrite)
{
    VCard card;
    card.name = "Many";
    // 127 is the largest signed byte, so this card is exactly full. One more credential makes the
    // whole write fail with an empty result, not a shortened list.
    for (int i = 0; i < 127; ++i)
        card.credentials.append({QString::number(i), QByteArray(), 1});
    const QByteArray full = VCardData::make(card);
    EXPECT_EQ(VCardData::parse(full).credentials.size(), 127);
    card.credentials.append({QStringLiteral("one-too-many"), QByteArray(), 1});
    LogCapture warnings("c.cntcs.ap", QtWarningMsg);
    EXPECT_TRUE(VCardData::make(card).isEmpty());
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_FALSE(warnings.lines().first().contains("one-too-many"));
}

TEST(VCardDataTest, EmptyOrCutDataGivesEmptyFields)
{
    const VCard empty = VCardData::parse(QByteArray());
    EXPECT_TRUE(empty.name.isEmpty());
    EXPECT_TRUE(empty.company.isEmpty());
    EXPECT_TRUE(empty.photo.isEmpty());
    EXPECT_TRUE(empty.credentials.isEmpty());

    QByteArray cut = FrontPeerContactBytes::vCard("Ann", "Acme", "photo", {{1, "ann"}, {2, "bob"}});
    // The login ends a credential, so both bytes taken off belong to the second one: it is
    // dropped, while the complete first one stays.
    cut.chop(2);
    const VCard partly = VCardData::parse(cut);
    EXPECT_EQ(partly.name, "Ann");
    ASSERT_EQ(partly.credentials.size(), 1);
    EXPECT_EQ(partly.credentials[0].original, "ann");
}

// The size tells the outcomes apart: 2 means a credential of the card matched, 3 means one was
// appended for the request. A non-empty login decides alone: the requested hash fits the stored
// ANN, yet its lower-cased form "ann" differs from "Ann", so an entry is added. With an empty
// login the hash is compared.
TEST(VCardDataTest, AUserCardNamesTheRequestedLogin)
{
    const QByteArray hash = vCardTestSha("ann");
    const QByteArray data = FrontPeerContactBytes::vCard("Ann", "", "", {{1, QStringLiteral("ANN")}, {2, "+1"}});
    struct Case
    {
        const char* name;
        QString login;
        QByteArray requestedHash;
        int credentials;
    };
    const QList<Case> cases = {
        // The lower-cased original matches the login as given.
        {"lower-case login", "ann", hash, 2},
        // The requested text is not lower-cased: it never matches.
        {"mixed-case login", "Ann", hash, 3},
        {"by hash", QString(), hash, 2},
        {"by a hash no credential has", QString(), vCardTestSha("zed"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VCard card = VCardData::parseUserVCard(data, c.requestedHash, c.login);
        ASSERT_EQ(card.credentials.size(), c.credentials);
        if (c.credentials == 3) {
            EXPECT_EQ(card.credentials.last().original, c.login.toLower());
            EXPECT_EQ(card.credentials.last().hash, c.requestedHash);
            EXPECT_EQ(card.credentials.last().type, 0);
        }
    }
}

TEST(VCardDataTest, AUserCardWithoutNameIsReportedByHashNeverByLogin)
{
    LogCapture critical("c.cntcs.ap", QtCriticalMsg);
    const QByteArray hash = vCardTestSha("secret.login");
    const VCard card =
        VCardData::parseUserVCard(FrontPeerContactBytes::vCard("", "", "", {}), hash, QStringLiteral("secret.login"));
    // The missing name is logged once but does not stop the parse: the requested login is still
    // appended, as the last checks show.
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().contains("onGetUserVCardResultInternal vCard.name.isEmpty!, hash="
                                                  + QString::fromLatin1(hash.toHex())));
    EXPECT_FALSE(critical.lines().first().contains("secret.login"));
    ASSERT_EQ(card.credentials.size(), 1);
    EXPECT_EQ(card.credentials.first().original, "secret.login");
}

TEST(VCardDataTest, MutatedCardsNeverCrashOrGrowBeyondTheirBytes)
{
    const QByteArray seedCard = FrontPeerContactBytes::vCard("Ann", "Acme", "photo", {{1, "ann"}, {2, "+49"}});
    const QByteArray seedLegacy = FrontPeerContactBytes::legacyVCard({"A", "B", "C", "D"}, "p", {{1, "x"}});
    for (quint32 seed = 1; seed <= 400; ++seed) {
        // Seeding with the round number makes each input repeatable from the seed printed on
        // failure. Odd rounds start from the newer form, even ones from the legacy form.
        QRandomGenerator random(seed);
        QByteArray data = (seed % 2) ? seedCard : seedLegacy;
        const int mutations = 1 + int(random.bounded(6));
        for (int m = 0; m < mutations; ++m) {
            switch (random.bounded(3)) {
            case 0:
                data[int(random.bounded(data.size()))] = char(random.bounded(256));
                break;
            case 1:
                data.truncate(int(random.bounded(data.size() + 1)));
                break;
            default:
                data.insert(int(random.bounded(data.size() + 1)), char(random.bounded(256)));
                break;
            }
            // Replacing a byte needs an existing index, so mutation stops once a truncation has
            // left nothing.
            if (data.isEmpty())
                break;
        }
        const VCard card = VCardData::parse(data);
        const VCard user = VCardData::parseUserVCard(data, vCardTestSha("ann"), QString());
        EXPECT_LE(card.name.size() + card.company.size(), data.size()) << seed;
        EXPECT_LE(card.photo.size(), data.size()) << seed;
        EXPECT_LE(card.credentials.size(), 127) << seed;
        // One more than the 127 that the count byte can announce, because this variant may append
        // the requested credential.
        EXPECT_LE(user.credentials.size(), 128) << seed;
    }
}
