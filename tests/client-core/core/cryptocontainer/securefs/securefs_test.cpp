#include "sfstestsupport.h"

#include "core/utils/cityhash.h"
#include "core/cryptocontainer/securefs/securefs.h"
#include "core/cryptocontainer/securefs/sfscodec.h"
#include "core/cryptocontainer/securefs/sfscontext.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

using namespace sfstest;

namespace {

class SecureFsTest : public ::testing::Test
{
protected:
    QString path(const QString& name = QStringLiteral("container.bin")) const
    {
        return dir_.filePath(name);
    }
    int64_t fileSize(const QString& file) const { return QFileInfo(file).size(); }

    // Creates a database with one table of rows and closes it again.
    void createWithRows(const std::string& extra, int rows, bool tags = false)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(open(uri(path(), "pw", extra), &db), SQLITE_OK);
        if (tags)
            reserveTagBytes(db);
        ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
        ASSERT_EQ(exec(db, "BEGIN"), SQLITE_OK);
        for (int i = 0; i < rows; ++i) {
            ASSERT_EQ(exec(db, "INSERT INTO t(v) VALUES('row-" + std::to_string(i) + "')"), SQLITE_OK);
        }
        ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
        sqlite3_close(db);
    }

    QTemporaryDir dir_;
};

std::string hex(const unsigned char* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace

TEST_F(SecureFsTest, NewFileSizesAndOpenErrors)
{
    struct Case
    {
        const char* name;
        QByteArray password;
        std::string extra;
        int rc;
        int64_t size;  // of the file afterwards; -1: not checked
    };
    const Case cases[] = {
        {"default.bin", "pw", "", SQLITE_OK, 10485760},
        {"hundred.bin", "pw", "sfs_size=100", SQLITE_OK, 8208},
        {"exact.bin", "pw", "sfs_size=20000", SQLITE_OK, 20000},
        {"zero.bin", "pw", "sfs_size=0", SQLITE_FULL, 0},
        {"negative.bin", "pw", "sfs_size=-1", SQLITE_FULL, 0},
        {"nopass.bin", QByteArray(), "sfs_size=100", SQLITE_MISUSE, 0},
        {"emptypass.bin", "", "sfs_size=100", SQLITE_MISUSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3* db = nullptr;
        EXPECT_EQ(open(uri(path(c.name), c.password, c.extra), &db), c.rc);
        if (db) {
            EXPECT_EQ(queryInt(db, "PRAGMA sfs_size"), c.size);
            sqlite3_close(db);
        }
        EXPECT_EQ(fileSize(path(c.name)), c.size);
    }

    sqlite3* db = nullptr;
    EXPECT_EQ(open(uri(path("hundred.bin"), "wrong"), &db), SQLITE_CORRUPT);
    EXPECT_EQ(open(uri(path("hundred.bin"), QByteArray()), &db), SQLITE_MISUSE);
    ASSERT_EQ(open(uri(path("hundred.bin"), "pw"), &db), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(SecureFsTest, PercentEncodedPasswordOpensOnlyWithItself)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "ab&cd", "sfs_size=100"), &db), SQLITE_OK);
    sqlite3_close(db);
    // Unencoded, the password would end at "&".
    const std::string raw = "file:" + path().toStdString() + "?sfs_pass=ab&cd&" + kFastCosts;
    EXPECT_EQ(open(raw, &db), SQLITE_CORRUPT);
    EXPECT_EQ(open(uri(path(), "ab"), &db), SQLITE_CORRUPT);
    ASSERT_EQ(open(uri(path(), "ab&cd"), &db), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(SecureFsTest, BlockTweaksMatchTheKnownVectors)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char tweak[16];
    ASSERT_TRUE(sfsBlockTweak(context, EVP_sha256(), 0, tweak));
    EXPECT_EQ(hex(tweak, 16), "af5570f5a1810b7af78caf4bc70a660f");
    ASSERT_TRUE(sfsBlockTweak(context, EVP_sha256(), 8192, tweak));
    EXPECT_EQ(hex(tweak, 16), "20229cc185e48c4102a795a3f2bc7b87");
    ASSERT_TRUE(sfsBlockTweak(context, EVP_sha256(), sfsJournalTweakOffset(0), tweak));
    EXPECT_EQ(hex(tweak, 16), "0c52f6bb94d3274750db877dc62419e6");
    EVP_MD_CTX_free(context);
    EXPECT_EQ(sfsJournalTweakOffset(524286), 2147483644 - 4092);
    EXPECT_EQ(sfsJournalTweakOffset(524287), -1);
}

TEST_F(SecureFsTest, EncodedValuesAreMaskedBigEndian)
{
    const unsigned char mask[8] = {0xff, 0, 0, 0, 0, 0, 0, 0x01};
    unsigned char out[8];
    sfsPutBe64(out, 0x0102030405060708LL, nullptr);
    EXPECT_EQ(hex(out, 8), "0102030405060708");
    sfsPutBe64(out, 0x0102030405060708LL, mask);
    EXPECT_EQ(hex(out, 8), "fe02030405060709");
    EXPECT_EQ(sfsGetBe64(out, mask), 0x0102030405060708LL);
    sfsPutBe64(out, -4096, nullptr);
    EXPECT_EQ(hex(out, 8), "fffffffffffff000");
}

namespace {

// Unwraps the master key with nothing but Argon2 and OpenSSL, as the file
// layout prescribes.
bool unwrapMasterKey(const QByteArray& file, const QByteArray& password, unsigned char key[80],
                     uint32_t timeCost = 1, uint32_t memoryCost = 8, uint32_t parallelism = 1)
{
    const auto* header = reinterpret_cast<const unsigned char*>(file.constData()) + 16;
    unsigned char passwordKey[64];
    if (argon2_hash(timeCost, memoryCost, parallelism, password.constData(), static_cast<size_t>(password.size()), header + 1,
                    32, passwordKey, 64, nullptr, 0, Argon2_i, ARGON2_VERSION_13)
        != ARGON2_OK) {
        return false;
    }
    auto xts = [](const unsigned char* k, const unsigned char* tweak, const unsigned char* in,
                  int length, unsigned char* out) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int n = 0;
        int f = 0;
        const bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_xts(), nullptr, k, tweak) == 1
                        && EVP_DecryptUpdate(c, out, &n, in, length) == 1
                        && EVP_DecryptFinal_ex(c, out + n, &f) == 1 && n + f == length;
        EVP_CIPHER_CTX_free(c);
        return ok;
    };
    unsigned char check[32];
    if (!xts(passwordKey, header + 65, header + 113, 80, key)
        || !xts(key, header + 65, header + 81, 32, check)) {
        return false;
    }
    unsigned char input[40];
    std::memcpy(input, header + 33, 32);
    std::memcpy(input + 32, "securefs", 8);
    unsigned char expected[32];
    SHA256(input, sizeof input, expected);
    return std::memcmp(check, expected, 32) == 0;
}

QByteArray decryptBlock(const QByteArray& file, const unsigned char key[64], int64_t offsetValue,
                        int64_t physical)
{
    unsigned char encoded[8];
    sfsPutBe64(encoded, offsetValue, nullptr);
    unsigned char tweak[32];
    SHA256(encoded, 8, tweak);
    QByteArray out(4096, 0);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(c, EVP_aes_256_xts(), nullptr, key, tweak);
    EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(file.constData()) + physical, 4096);
    EVP_CIPHER_CTX_free(c);
    return out;
}

}  // namespace

TEST_F(SecureFsTest, PhysicalBlocksDecryptWithTheUnwrappedKey)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "secret", "sfs_size=100&sfs_stepsize=65536&sfs_checksums=1"), &db),
              SQLITE_OK);
    reserveTagBytes(db);
    // Page 2 and page 3 become the root pages of the two tables.
    ASSERT_EQ(exec(db, "CREATE TABLE a(x); CREATE TABLE b(x); INSERT INTO b VALUES('page-three-text')"),
              SQLITE_OK);
    sqlite3_close(db);

    const QByteArray file = readFile(path());
    unsigned char key[80];
    ASSERT_TRUE(unwrapMasterKey(file, "secret", key));
    EXPECT_EQ(static_cast<unsigned char>(file.at(16)), 4);

    const QByteArray first = decryptBlock(file, key, 0, 4096);
    EXPECT_TRUE(first.startsWith(QByteArray("SQLite format 3\0", 16)));
    EXPECT_EQ(first.at(20), 16) << "reserved bytes per page";
    EXPECT_EQ(static_cast<unsigned char>(first.at(16)), 0x10) << "page size 4096, high byte";
    const QByteArray third = decryptBlock(file, key, 8192, 12288);
    EXPECT_TRUE(third.contains("page-three-text"));

    // The size record and the trailer under their masks.
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const int64_t physical = file.size();
    EXPECT_EQ(sfsGetBe64(bytes + 209, key + 64), 3 * 4096);
    EXPECT_EQ(sfsGetBe64(bytes + 217, key + 64), physical - 3 * 4096);
    // The journal was deleted: the marker equals the database size.
    EXPECT_EQ(sfsGetBe64(bytes + physical - 8, key + 72), 3 * 4096);

    // Tags: CityHash128 of the first 4080 bytes, low half then high half.
    ASSERT_EQ(open(uri(path(), "secret", "sfs_checksums=1"), &db), SQLITE_OK);
    EXPECT_EQ(queryText(db, "SELECT x FROM b"), "page-three-text");
    EXPECT_EQ(queryInt(db, "PRAGMA page_size"), 4096);
    sqlite3_close(db);
}

namespace {

// The 16-byte tag a page must carry: CityHash128 of its first 4080 bytes,
// the low half big-endian, then the high half big-endian.
std::string expectedTag(const QByteArray& page)
{
    const CityHash128Value hash = cityHash128(page.constData(), 4080);
    unsigned char tag[16];
    for (int i = 0; i < 8; ++i) {
        tag[i] = static_cast<unsigned char>(hash.low >> (56 - 8 * i));
        tag[8 + i] = static_cast<unsigned char>(hash.high >> (56 - 8 * i));
    }
    return hex(tag, 16);
}

std::string tail(const QByteArray& page)
{
    return hex(reinterpret_cast<const unsigned char*>(page.constData()) + 4080, 16);
}

}  // namespace

TEST_F(SecureFsTest, DefaultCostsAndTagLayoutMatchTheFileFormat)
{
    // No Argon2 costs in the URI: the defaults t = 3, m = 4096 KiB, p = 1 apply.
    sfsRegister(nullptr);
    const std::string created = "file:" + path().toStdString()
                                + "?sfs_pass=secret&sfs_size=100&sfs_stepsize=65536&sfs_checksums=1";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(created.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                              kSfsVfsName),
              SQLITE_OK);
    reserveTagBytes(db);
    ASSERT_EQ(exec(db, "CREATE TABLE a(x); INSERT INTO a VALUES('tagged-page')"), SQLITE_OK);
    sqlite3_close(db);

    const QByteArray file = readFile(path());
    unsigned char key[80];
    ASSERT_TRUE(unwrapMasterKey(file, "secret", key, 3, 4096));
    const QByteArray first = decryptBlock(file, key, 0, 4096);
    const QByteArray second = decryptBlock(file, key, 4096, 8192);
    ASSERT_TRUE(first.startsWith(QByteArray("SQLite format 3\0", 16)));
    ASSERT_TRUE(second.contains("tagged-page"));
    EXPECT_EQ(tail(first), expectedTag(first));
    EXPECT_EQ(tail(second), expectedTag(second));
}

struct ArgonCostsCase
{
    uint32_t timeCost;
    uint32_t memoryCost;
    uint32_t parallelism;
};

class SecureFsArgonCostsTest : public SecureFsTest, public ::testing::WithParamInterface<ArgonCostsCase>
{
};

// The key header of a new file, written and read again with the costs of the
// URI (time, memory and lanes each), unwraps with argon2_hash of exactly
// those costs and of no other memory.
TEST_P(SecureFsArgonCostsTest, TheKeyHeaderUnwrapsWithArgon2OfItsCosts)
{
    const ArgonCostsCase& c = GetParam();
    sfsRegister(nullptr);
    const std::string name = "file:" + path().toStdString() + "?sfs_pass=secret&sfs_2t=" + std::to_string(c.timeCost)
                             + "&sfs_2m=" + std::to_string(c.memoryCost) + "&sfs_2p=" + std::to_string(c.parallelism)
                             + "&sfs_size=100&sfs_stepsize=65536";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                              kSfsVfsName),
              SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE a(x); INSERT INTO a VALUES('costed')"), SQLITE_OK);
    sqlite3_close(db);
    // Opened again: the key is derived once more to read the header.
    ASSERT_EQ(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kSfsVfsName), SQLITE_OK);
    EXPECT_EQ(queryText(db, "SELECT x FROM a"), "costed");
    sqlite3_close(db);

    const QByteArray file = readFile(path());
    unsigned char key[80];
    EXPECT_TRUE(unwrapMasterKey(file, "secret", key, c.timeCost, c.memoryCost, c.parallelism));
    EXPECT_FALSE(unwrapMasterKey(file, "secret", key, c.timeCost, c.memoryCost + 8, c.parallelism));
}

INSTANTIATE_TEST_SUITE_P(Costs, SecureFsArgonCostsTest,
                         ::testing::Values(ArgonCostsCase{2, 16, 1}, ArgonCostsCase{1, 16, 2},
                                           ArgonCostsCase{1, 40, 4}));

TEST_F(SecureFsTest, JournalUnitsLieEncryptedBelowTheTrailer)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "secret", "sfs_size=100&sfs_stepsize=65536"), &db), SQLITE_OK);
    // A persisted journal stays in the file after the commit.
    ASSERT_EQ(queryText(db, "PRAGMA journal_mode=PERSIST"), "persist");
    ASSERT_EQ(exec(db, "CREATE TABLE a(x); INSERT INTO a VALUES(1); CREATE TABLE b(v); "
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 40) "
                       "INSERT INTO b SELECT randomblob(3000) FROM c"),
              SQLITE_OK);
    // Units wait in memory until a sync or until more of them wait than the
    // layer keeps: forty changed pages send the first ones to the file.
    ASSERT_EQ(exec(db, "BEGIN; UPDATE a SET x = 2; UPDATE b SET v = zeroblob(3000)"), SQLITE_OK);
    const int64_t journalSize = queryInt(db, "PRAGMA sfs_jrnlsize");
    const int64_t databaseSize = queryInt(db, "PRAGMA sfs_dbsize");
    ASSERT_GE(journalSize, 2 * 4096);

    const QByteArray file = readFile(path());
    const int64_t physical = file.size();
    unsigned char key[80];
    ASSERT_TRUE(unwrapMasterKey(file, "secret", key));
    auto be32 = [](const QByteArray& data, int at) {
        return (static_cast<unsigned char>(data[at]) << 24) | (static_cast<unsigned char>(data[at + 1]) << 16)
               | (static_cast<unsigned char>(data[at + 2]) << 8) | static_cast<unsigned char>(data[at + 3]);
    };
    // Unit 0, the journal header, ends at the trailer; its tweak is that of
    // offset 4096. It holds the original page count, the sector and the page size.
    const QByteArray header = decryptBlock(file, key, 4096, physical - 16 - 4096);
    EXPECT_EQ(be32(header, 16), databaseSize / 4096);
    EXPECT_EQ(be32(header, 20), 4096);
    EXPECT_EQ(be32(header, 24), 4096);
    // Unit 1 starts the first page record: the page number, then the page as it was.
    const QByteArray record = decryptBlock(file, key, 8192, physical - 16 - 8192);
    const int pageNumber = be32(record, 0);
    EXPECT_EQ(pageNumber, 2);
    ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    // The commit journals page 1 as well.
    const int64_t committedJournalSize = queryInt(db, "PRAGMA sfs_jrnlsize");
    EXPECT_GE(committedJournalSize, journalSize);
    sqlite3_close(db);

    // The trailer of the persisted journal: its size, then minus the database size.
    const QByteArray after = readFile(path());
    const auto* end = reinterpret_cast<const unsigned char*>(after.constData()) + after.size() - 16;
    EXPECT_EQ(sfsGetBe64(end, key + 72), committedJournalSize);
    EXPECT_EQ(sfsGetBe64(end + 8, key + 72), -databaseSize);
}

// The layer keeps the tweaks of recent offsets; blocks whose offsets are
// far enough apart share its room. Each must still lie under the tweak of
// its own offset, in the file as written and after rewrites that alternate
// between them.
TEST_F(SecureFsTest, BlocksFarApartLieUnderTheirOwnTweaks)
{
    constexpr int kRows = 1300;
    const std::string address = uri(path(), "secret", "sfs_size=100&sfs_stepsize=1048576&sfs_checksums=1");
    sqlite3* db = nullptr;
    ASSERT_EQ(open(address, &db), SQLITE_OK);
    reserveTagBytes(db);
    // A row of 3000 bytes to a page: more pages than the layer keeps tweaks for.
    ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); "
                       "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < "
                           + std::to_string(kRows) + ") INSERT INTO t SELECT k, zeroblob(3000) FROM c"),
              SQLITE_OK);
    // Pages at both ends, rewritten in turn and together.
    for (const int k : {2, kRows - 2, 3, kRows - 1}) {
        ASSERT_EQ(exec(db, "UPDATE t SET v = randomblob(3000) WHERE k IN (" + std::to_string(k) + ", "
                               + std::to_string(kRows + 1 - k) + ")"),
                  SQLITE_OK);
    }
    const int64_t databaseSize = queryInt(db, "PRAGMA sfs_dbsize");
    sqlite3_close(db);
    ASSERT_GT(databaseSize, int64_t(kRows) * 4096);

    const QByteArray bytes = readFile(path());
    unsigned char key[80];
    ASSERT_TRUE(unwrapMasterKey(bytes, "secret", key));
    for (int64_t offset = 0; offset < databaseSize; offset += 4096) {
        const QByteArray page = decryptBlock(bytes, key, offset, offset + 4096);
        ASSERT_EQ(tail(page), expectedTag(page)) << "page at " << offset;
    }
    ASSERT_EQ(open(address, &db), SQLITE_OK);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE length(v) = 3000"), kRows);
    sqlite3_close(db);
}

// A transaction larger than SQLite's page cache sends its pages to the file
// before it ends; the layer holds them back and encrypts them in batches,
// partly on another thread. Read back within the transaction, they hold what
// was written; committed, every page lies in the file encrypted under its own
// tweak with its tag; rolled back, the earlier content returns.
TEST_F(SecureFsTest, PagesOfATransactionLargerThanTheCacheReadBackAndLieEncryptedWithTheirTags)
{
    constexpr int kRows = 600;
    // Rows of 3000 bytes of one letter each, the letter given by the key.
    const std::string value = "replace(hex(zeroblob(1500)), '0', char(65 + k % 26))";
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        QTemporaryDir dir;
        const QString file = dir.filePath("container.bin");
        const std::string address = uri(file, "secret", "sfs_size=100&sfs_stepsize=1048576&sfs_checksums=1");
        sqlite3* db = nullptr;
        ASSERT_EQ(open(address, &db), SQLITE_OK);
        reserveTagBytes(db);
        ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); INSERT INTO t VALUES(0, 'kept')"),
                  SQLITE_OK);
        ASSERT_EQ(exec(db, "PRAGMA cache_size=100"), SQLITE_OK);
        ASSERT_EQ(exec(db, "BEGIN; WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < "
                               + std::to_string(kRows) + ") INSERT INTO t SELECT k, " + value + " FROM c"),
                  SQLITE_OK);
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t WHERE k > 0 AND v = " + value), kRows);
        ASSERT_EQ(exec(db, commit ? "COMMIT" : "ROLLBACK"), SQLITE_OK);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(queryInt(db, "SELECT count(*) FROM t"), commit ? kRows + 1 : 1);
        EXPECT_EQ(queryText(db, "SELECT v FROM t WHERE k = 0"), "kept");
        const int64_t databaseSize = queryInt(db, "PRAGMA sfs_dbsize");
        sqlite3_close(db);

        // Decrypted outside the layer: every page carries its tag, and the
        // committed rows' letters are there.
        const QByteArray bytes = readFile(file);
        unsigned char key[80];
        ASSERT_TRUE(unwrapMasterKey(bytes, "secret", key));
        ASSERT_GT(databaseSize, commit ? 200 * 4096 : 0);
        int lettered = 0;
        for (int64_t offset = 0; offset < databaseSize; offset += 4096) {
            const QByteArray page = decryptBlock(bytes, key, offset, offset + 4096);
            ASSERT_EQ(tail(page), expectedTag(page)) << "page at " << offset;
            lettered += page.contains(QByteArray(1000, 'Q')) ? 1 : 0;
        }
        if (commit) {
            EXPECT_GE(lettered, kRows / 26);
        }
    }
}

// SQLite writes its journal in pieces (the header, then each record's page
// number, page and checksum) and rewrites the header's start before the
// commit; what a sync leaves in the file must be each unit's whole encryption
// under its own tweak, whichever part of a unit changed since the last sync.
TEST_F(SecureFsTest, JournalPiecesAndRewritesLieOnFileUnderTheirUnitsTweaks)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path(), "secret", "sfs_size=1048576"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE t(v)"), SQLITE_OK);
    sqlite3_vfs* vfs = sqlite3_vfs_find("securefs");
    ASSERT_NE(vfs, nullptr);
    QByteArray fileObject(vfs->szOsFile, 0);
    auto* journal = reinterpret_cast<sqlite3_file*>(fileObject.data());
    int outFlags = 0;
    ASSERT_EQ(vfs->xOpen(vfs, sqlite3_filename_journal(sqlite3_db_filename(db, "main")), journal,
                         SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &outFlags),
              SQLITE_OK);
    const sqlite3_io_methods* io = journal->pMethods;
    // The bytes written so far; bytes never written are left unspecified.
    QByteArray expected;
    QByteArray written;
    auto put = [&](int64_t offset, const QByteArray& bytes) {
        const int end = static_cast<int>(offset) + bytes.size();
        if (expected.size() < end) {
            expected.append(QByteArray(end - expected.size(), 0));
            written.append(QByteArray(end - written.size(), 0));
        }
        expected.replace(static_cast<int>(offset), bytes.size(), bytes);
        written.replace(static_cast<int>(offset), bytes.size(), QByteArray(bytes.size(), 1));
        return io->xWrite(journal, bytes.constData(), bytes.size(), offset);
    };
    auto pattern = [](int length, int seed) {
        QByteArray bytes(length, 0);
        for (int i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
        return bytes;
    };
    auto writtenOf = [&](const QByteArray& bytes) {
        QByteArray kept;
        for (int i = 0; i < written.size(); ++i)
            kept += written[i] ? bytes[i] : '\0';
        return kept.toHex();
    };
    // What the file holds of the journal, unit by unit, and what the layer reads of it.
    auto checkFile = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const QByteArray file = readFile(path());
        unsigned char key[80];
        ASSERT_TRUE(unwrapMasterKey(file, "secret", key));
        QByteArray clear;
        for (int q = 0; q * 4096 < expected.size(); ++q)
            clear += decryptBlock(file, key, 4096 * (q + 1), file.size() - 16 - 4096 * (q + 1));
        EXPECT_EQ(writtenOf(clear), writtenOf(expected));
        QByteArray read(expected.size(), 0);
        EXPECT_EQ(io->xRead(journal, read.data(), read.size(), 0), SQLITE_OK);
        EXPECT_EQ(writtenOf(read), writtenOf(expected));
    };

    // A header unit, two records of 4104 bytes, and a piece past a gap.
    ASSERT_EQ(put(0, pattern(28, 1) + QByteArray(4096 - 28, 0)), SQLITE_OK);
    for (int r = 0; r < 2; ++r) {
        const int64_t at = 4096 + 4104 * r;
        ASSERT_EQ(put(at, pattern(4, 40 + r)), SQLITE_OK);
        ASSERT_EQ(put(at + 4, pattern(4096, 50 + r)), SQLITE_OK);
        ASSERT_EQ(put(at + 4100, pattern(4, 60 + r)), SQLITE_OK);
    }
    ASSERT_EQ(put(4096 + 2 * 4104 + 100, pattern(8, 70)), SQLITE_OK);
    ASSERT_EQ(io->xSync(journal, SQLITE_SYNC_NORMAL), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(checkFile("written in pieces"));

    // Rewrites after a sync: in one unit's head, deeper in it, across two units.
    struct Rewrite
    {
        int64_t offset;
        int length;
    };
    const Rewrite rewrites[] = {{0, 12}, {0, 28}, {17, 1}, {2000, 12}, {4080, 16}, {4090, 12}, {9000, 30}, {12390, 16}};
    int seed = 100;
    for (const Rewrite& rewrite : rewrites) {
        ASSERT_EQ(put(rewrite.offset, pattern(rewrite.length, seed++)), SQLITE_OK);
        ASSERT_EQ(io->xSync(journal, SQLITE_SYNC_NORMAL), SQLITE_OK);
        ASSERT_NO_FATAL_FAILURE(checkFile("after " + std::to_string(rewrite.length) + " bytes at "
                                          + std::to_string(rewrite.offset)));
    }
    // Two rewrites of one unit before a sync.
    ASSERT_EQ(put(40, pattern(8, 200)), SQLITE_OK);
    ASSERT_EQ(put(3000, pattern(8, 201)), SQLITE_OK);
    ASSERT_EQ(io->xSync(journal, SQLITE_SYNC_NORMAL), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(checkFile("after two rewrites of the header unit"));

    EXPECT_EQ(io->xClose(journal), SQLITE_OK);
    sqlite3_close(db);
}
