#include "unencrypteddbfixture.h"

#include "core/storages/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPolygon>
#include <QSqlQuery>
#include <QThread>

using zorvek::settings::Settings;

namespace {

const QString kMarker = QStringLiteral("MIGRATION_FROM_JSON_FILE_TO_SQLITE_COMPETED");
// The boolean true in the stored form.
const QByteArray kStoredTrue = "000000010001";

class SettingsTest : public UnencryptedDbTest
{
protected:
    QString jsonPath() const { return dir_.filePath(QStringLiteral("settings.json")); }
    QString tmpPath() const { return jsonPath() + QStringLiteral(".tmp"); }

    void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A store as the core starts it: constructed and initialised.
    std::unique_ptr<Settings> start()
    {
        auto settings = std::make_unique<Settings>(nullptr, jsonPath(), db_);
        EXPECT_TRUE(settings->initialize());
        return settings;
    }

    // The raw value column of a stored key; null when there is no row.
    QByteArray storedValue(const QString& storedKey)
    {
        QSqlQuery query(db_);
        query.prepare(QStringLiteral("SELECT value FROM Settings WHERE key = ?"));
        query.addBindValue(storedKey);
        if (!query.exec() || !query.next())
            return QByteArray();
        return query.value(0).toByteArray();
    }
    int rowCount() { return scalar(QStringLiteral("SELECT count(*) FROM Settings")).toInt(); }
};

TEST_F(SettingsTest, FreshProfileGetsTableIndexAndMarkerOnly)
{
    auto settings = start();
    EXPECT_EQ(scalar(QStringLiteral("SELECT type FROM sqlite_master WHERE name='Settings'")), QStringLiteral("table"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT type FROM sqlite_master WHERE name='SettingsKeyIndex'")),
              QStringLiteral("index"));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(storedValue(kMarker), kStoredTrue);
    EXPECT_FALSE(QFile::exists(jsonPath())) << "the old file is never written";
}

TEST_F(SettingsTest, ValuesAreStoredAsHexOfTheirStreamForm)
{
    auto settings = start();
    struct Case
    {
        const char* key;
        QVariant value;
        QByteArray stored;
    };
    const Case cases[] = {
        {"bool", QVariant(true), "000000010001"},
        {"int", QVariant(5), "000000020000000005"},
        {"double", QVariant(1.5), "00000006003ff8000000000000"},
        {"string", QVariant(QStringLiteral("ab")), "0000000a00000000040061" "0062"},
        {"bytes", QVariant(QByteArray("\x01\xff", 2)), "0000000c000000000201ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(settings->setVariant(QString::fromLatin1(c.key), c.value));
        EXPECT_EQ(storedValue(QString::fromLatin1(c.key)), c.stored);
        QVariant read;
        settings->getVariant(QString::fromLatin1(c.key), read);
        EXPECT_EQ(read.type(), c.value.type());
        EXPECT_EQ(read, c.value);
    }
    // A second write replaces the value of the key.
    ASSERT_TRUE(settings->setVariant(QStringLiteral("int"), 7));
    EXPECT_EQ(settings->getInt(QStringLiteral("int"), -1), 7);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Settings WHERE key='int'")).toInt(), 1);
}

TEST_F(SettingsTest, KeysWithQuotesBackslashesAndLineFeedsAreStoredEscaped)
{
    auto settings = start();
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("it's"), QStringLiteral("it''s")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("one\ntwo"), QStringLiteral("one\\\\ntwo")},
        {QStringLiteral("'; DROP TABLE Settings; --"), QStringLiteral("''; DROP TABLE Settings; --")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        ASSERT_TRUE(settings->setVariant(c.first, ++n));
        EXPECT_FALSE(storedValue(c.second).isNull());
        EXPECT_EQ(settings->getInt(c.first, -1), n);
    }
    EXPECT_EQ(rowCount(), 1 + n);
}

TEST_F(SettingsTest, GetIntOfLettersMissingKeysAndOtherTypes)
{
    auto settings = start();
    ASSERT_TRUE(settings->setVariant(QStringLiteral("letters"), QStringLiteral("abc")));
    ASSERT_TRUE(settings->setVariant(QStringLiteral("digits"), QStringLiteral("42")));
    ASSERT_TRUE(settings->setVariant(QStringLiteral("double"), 3.0));
    ASSERT_TRUE(settings->setVariant(QStringLiteral("int"), -9));
    EXPECT_EQ(settings->getInt(QStringLiteral("letters"), 17), 0);
    EXPECT_EQ(settings->getInt(QStringLiteral("missing"), 17), 17);
    EXPECT_EQ(settings->getInt(QStringLiteral("digits"), 17), 42);
    EXPECT_EQ(settings->getInt(QStringLiteral("double"), 17), 3);
    EXPECT_EQ(settings->getInt(QStringLiteral("int"), 17), -9);

    QVariant missing = 5;
    settings->getVariant(QStringLiteral("missing"), missing);
    EXPECT_FALSE(missing.isValid());
}

TEST_F(SettingsTest, UndecodableStoredValueReadsAsMissing)
{
    auto settings = start();
    sql(QStringLiteral("INSERT INTO Settings(key, value) VALUES('cut', '0000000200')"));
    sql(QStringLiteral("INSERT INTO Settings(key, value) VALUES('junk', 'not hex at all')"));
    EXPECT_EQ(settings->getInt(QStringLiteral("cut"), 11), 11);
    EXPECT_EQ(settings->getInt(QStringLiteral("junk"), 12), 12);
}

// The database lies unencrypted on disk: a damaged row, or one a newer build
// wrote, reads as missing, and no count in it sizes what is allocated.
TEST_F(SettingsTest, DamagedOrNewerStoredValuesReadAsMissing)
{
    auto settings = start();
    struct Case
    {
        const char* key;
        const char* stored;  // the value column: hex of the stream form
    };
    const Case cases[] = {
        // A string list of 2^31-1 strings, none present.
        {"strings", "0000000b007fffffff"},
        // A variant list of 2^31-1 variants, none present.
        {"variants", "00000009007fffffff"},
        // The same list inside a map, under the key "k".
        {"nested", "00000008000000000100000002006b00000009007fffffff"},
        // A list of byte arrays of 2^31-1 items.
        {"bytelists", "00000031007fffffff"},
        // A type of a newer build: "Later" and its data.
        {"newer", "0000007f00000000064c6174657200deadbeef"},
        // A list cut after its first string.
        {"cut", "0000000b00000000020000000200610000"},
        // A polygon of 2^31-1 points: the toolkit reads it as a list.
        {"polygon", "00000047007fffffff"},
        // The store's first input found by fuzzing: a polygon of 0x4700ffff points.
        {"fuzzed", "00000047474700ffffffffffffffffffffff003d00008c0501"},
        // A map whose key has an odd byte count (11): Qt stops at the key and
        // reads its bytes as the value, a list of 2^31-1 variants. Found by
        // fuzzing.
        {"oddkey", "0000000800000000010000000b00000009007fffffff00000000000000"},
    };
    for (const Case& c : cases) {
        sql(QStringLiteral("INSERT INTO Settings(key, value) VALUES('%1', '%2')")
                .arg(QLatin1String(c.key), QLatin1String(c.stored)));
        QVariant value = 5;
        settings->getVariant(QLatin1String(c.key), value);
        EXPECT_FALSE(value.isValid()) << c.key;
        EXPECT_EQ(settings->getInt(QLatin1String(c.key), 13), 13) << c.key;
    }

    // A kind the store is never given reads as missing, whole or not, and
    // is refused when it is given rather than stored as a success.
    const QPolygon polygon(QVector<QPoint>{QPoint(1, 2)});
    sql(QStringLiteral("INSERT INTO Settings(key, value) VALUES('shape', '%1')")
            .arg(QLatin1String(Settings::encodeValue(polygon))));
    QVariant shape = 5;
    settings->getVariant(QStringLiteral("shape"), shape);
    EXPECT_FALSE(shape.isValid());
    EXPECT_FALSE(settings->setVariant(QStringLiteral("outline"), polygon));
    QVariant outline = 5;
    settings->getVariant(QStringLiteral("outline"), outline);
    EXPECT_FALSE(outline.isValid());

    // Lists that hold what they say still read whole.
    ASSERT_TRUE(settings->setVariant(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const QVariantMap stored{
        {QStringLiteral("k"), QVariantList{1.5, QStringLiteral("x"), true, QDateTime::fromMSecsSinceEpoch(5, Qt::UTC)}},
        {QStringLiteral("n"), QVariant::fromValue(nullptr)},
        {QStringLiteral("f"), QVariantList{QVariant(0.5f), QVariant(qint64(-7)), QVariant(QByteArray("b"))}}};
    ASSERT_TRUE(settings->setVariant(QStringLiteral("map"), stored));
    QVariant list;
    settings->getVariant(QStringLiteral("list"), list);
    EXPECT_EQ(list.toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVariant map;
    settings->getVariant(QStringLiteral("map"), map);
    EXPECT_EQ(map.toMap(), stored);
}

TEST_F(SettingsTest, InvalidValueReportsTheSoftAssertionAndIsStored)
{
    auto settings = start();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(settings->setVariant(QStringLiteral("nothing"), QVariant()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Settings::setVariant invalid QVariant value"), std::string::npos) << err;
    EXPECT_FALSE(storedValue(QStringLiteral("nothing")).isNull());
}

TEST_F(SettingsTest, JsonFileIsImportedOnceWithTheMarker)
{
    const QByteArray json = R"({"timeout": 30, "name": "box", "flag": true})";
    writeFile(jsonPath(), json);
    {
        auto settings = start();
        EXPECT_EQ(rowCount(), 4);
        // A JSON number becomes a double.
        EXPECT_EQ(storedValue(QStringLiteral("timeout")), QByteArray("0000000600403e000000000000"));
        QVariant name;
        settings->getVariant(QStringLiteral("name"), name);
        EXPECT_EQ(name, QVariant(QStringLiteral("box")));
        EXPECT_EQ(storedValue(QStringLiteral("flag")), kStoredTrue);
        EXPECT_EQ(storedValue(kMarker), kStoredTrue);
        EXPECT_EQ(settings->getInt(QStringLiteral("timeout"), 0), 30);
        ASSERT_TRUE(settings->setVariant(QStringLiteral("timeout"), 45));
    }
    EXPECT_EQ(readFile(jsonPath()), json) << "the old file stays untouched";

    // The second start imports nothing, even from a changed file.
    writeFile(jsonPath(), R"({"timeout": 99, "other": 1})");
    auto again = start();
    EXPECT_EQ(again->getInt(QStringLiteral("timeout"), 0), 45);
    EXPECT_EQ(again->getInt(QStringLiteral("other"), -1), -1);
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(SettingsTest, LeftoverTmpFileReplacesTheJsonFileAndIsImportedNextStart)
{
    const QByteArray newer = R"({"timeout": 12})";
    writeFile(jsonPath(), R"({"timeout": 5, "stale": 1})");
    writeFile(tmpPath(), newer);
    {
        auto settings = start();
        EXPECT_EQ(rowCount(), 0) << "nothing is imported, not even the marker";
        EXPECT_FALSE(QFile::exists(tmpPath()));
        EXPECT_EQ(readFile(jsonPath()), newer);
    }
    auto second = start();
    EXPECT_EQ(second->getInt(QStringLiteral("timeout"), 0), 12);
    EXPECT_EQ(second->getInt(QStringLiteral("stale"), -1), -1);
    EXPECT_EQ(storedValue(kMarker), kStoredTrue);
}

TEST_F(SettingsTest, UnusableTmpFileIsDeletedAndTheJsonFileImported)
{
    auto started = start();
    const QByteArray tmpCases[] = {"{broken", "{}", "[1, 2]"};
    for (const QByteArray& tmp : tmpCases) {
        SCOPED_TRACE(tmp.toStdString());
        sql(QStringLiteral("DELETE FROM Settings"));
        writeFile(jsonPath(), R"({"timeout": 8})");
        writeFile(tmpPath(), tmp);
        auto settings = std::make_unique<Settings>(nullptr, jsonPath(), db_);
        settings->migrateSettingFromJsonToDatabaseIfNeed();
        EXPECT_FALSE(QFile::exists(tmpPath()));
        EXPECT_EQ(settings->getInt(QStringLiteral("timeout"), 0), 8);
        EXPECT_EQ(storedValue(kMarker), kStoredTrue);
    }
}

// The file is read without Qt's parser, which leaks on repeated keys; the
// last value of a key is the one imported, as before.
TEST_F(SettingsTest, RepeatedKeysOfTheJsonFileImportTheLastValue)
{
    writeFile(jsonPath(), "\xEF\xBB\xBF" R"({"timeout": [1], "list": {"a": 1}, "timeout": 12, "list": [2, "x"]})");
    auto settings = start();
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(settings->getInt(QStringLiteral("timeout"), 0), 12);
    QVariant list;
    settings->getVariant(QStringLiteral("list"), list);
    EXPECT_EQ(list, QVariant(QVariantList{2.0, QStringLiteral("x")}));
}

TEST_F(SettingsTest, BrokenJsonFileIsSkippedAndMarked)
{
    writeFile(jsonPath(), "{\"timeout\": ");
    auto settings = start();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(storedValue(kMarker), kStoredTrue);
}

// Records the thread every statement of the store runs on.
class ThreadRecordingSettings : public Settings
{
public:
    using Settings::Settings;
    bool doExec(QSqlQuery& query, bool batch = false) override
    {
        threads.append(QThread::currentThread());
        return Settings::doExec(query, batch);
    }
    QList<QThread*> threads;
};

TEST_F(SettingsTest, StatementsRunOnTheStoresThread)
{
    auto thread = std::make_shared<QThread>();
    thread->start();
    auto settings = std::make_unique<ThreadRecordingSettings>(thread, jsonPath(), db_);
    ASSERT_TRUE(settings->initialize());
    ASSERT_TRUE(settings->setVariant(QStringLiteral("key"), 3));
    EXPECT_EQ(settings->getInt(QStringLiteral("key"), 0), 3);
    thread->quit();
    thread->wait();
    ASSERT_FALSE(settings->threads.isEmpty());
    for (QThread* ranOn : qAsConst(settings->threads))
        EXPECT_EQ(ranOn, thread.get());
}

}  // namespace
