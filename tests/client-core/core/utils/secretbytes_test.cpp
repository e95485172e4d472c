#include "core/utils/secretbytes.h"
#include "support/secretpattern.h"

#include <gtest/gtest.h>

#include <functional>

using CoreApi::overwriteSecret;
using CoreApi::releaseSecret;
using CoreApi::releaseSecrets;
using CoreApi::replaceSecret;
using CoreApi::separateSecret;

namespace {

const QByteArray kKeyText("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEG\n");

// The bytes a holder lets go of, and another holder of the same bytes.
struct Holders
{
    QByteArray bytes;
    QByteArray other;
};

struct SecretCase
{
    const char* what;
    std::function<Holders()> make;
    QByteArray overwritten;  // what the holder reads after the overwrite
    QByteArray otherAfter;   // what the other holder reads after the release
};

TEST(SecretBytesTest, OnlyTheSoleHolderOfAKeyTextIsOverwritten)
{
    const QByteArray zeros(kKeyText.size(), '\0');
    const QList<SecretCase> cases{
        {"the only holder", [] { return Holders{separateSecret(kKeyText), {}}; }, zeros, {}},
        {"shared with the account's record",
         [] {
             const QByteArray record = separateSecret(kKeyText);
             return Holders{record, record};
         },
         kKeyText, kKeyText},
        {"the record let go of it first",
         [] {
             QByteArray record = separateSecret(kKeyText);
             Holders holders{record, {}};
             record = QByteArray();
             return holders;
         },
         zeros, {}},
        {"a separate copy of the record's",
         [] {
             const QByteArray record = separateSecret(kKeyText);
             return Holders{separateSecret(record), record};
         },
         zeros, kKeyText},
        {"a literal in read-only memory",
         [] { return Holders{QByteArrayLiteral("-----BEGIN PRIVATE KEY-----"), {}}; },
         QByteArray("-----BEGIN PRIVATE KEY-----"), {}},
        {"empty", [] { return Holders{QByteArray(""), {}}; }, QByteArray(""), {}},
        {"null", [] { return Holders{}; }, QByteArray(), {}},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.what);
        Holders overwritten = c.make();
        overwriteSecret(overwritten.bytes);
        EXPECT_EQ(overwritten.bytes, c.overwritten);
        EXPECT_EQ(overwritten.other, c.otherAfter);

        Holders released = c.make();
        releaseSecret(released.bytes);
        EXPECT_TRUE(released.bytes.isEmpty());
        EXPECT_EQ(released.other, c.otherAfter) << "the wipe reached another holder's copy";
    }
}

TEST(SecretBytesTest, ReleasingATableLeavesACopyOfItWhole)
{
    const QByteArray record = separateSecret(kKeyText);
    QHash<QByteArray, QByteArray> table{{QByteArray("id-1"), record}, {QByteArray("id-2"), separateSecret(kKeyText)}};
    const QHash<QByteArray, QByteArray> copy = table;
    releaseSecrets(table);
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(copy.value("id-1"), kKeyText);
    EXPECT_EQ(copy.value("id-2"), kKeyText);
    EXPECT_EQ(record, kKeyText);
}

// A secret replaced: the old one is overwritten when it had no other holder;
// the same bytes handed in again (the holder's own) stay.
TEST(SecretBytesTest, ReplacingOverwritesTheOldSecretAndKeepsTheSameOneGivenAgain)
{
    const SecretPattern old(41);
    const SecretPattern next(42);
    QByteArray held = old.make();
    replaceSecret(held, next.make());
    EXPECT_TRUE(next.matches(held));
    EXPECT_FALSE(old.inProcessMemory());

    replaceSecret(held, held);
    EXPECT_TRUE(next.matches(held)) << "the holder's own bytes, given again, were lost";
    releaseSecret(held);
    EXPECT_FALSE(next.inProcessMemory());

    QString text = old.makeText();
    releaseSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(old.utf16().inProcessMemory());
}
}  // namespace
