// The stored form of file content does not depend on how the writer groups
// its work: a committed container written by an earlier writer opens and
// reads, and the same files written today give the same rows, byte for byte.
#include "containertestsupport.h"

#include "core/cryptocontainer/containerfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace CoreApi;

namespace {

constexpr int kLayoutBlock = ContainerFile::fileChainBlockSize;
const char* const kLayoutPassword = "layout fixture";
// Room for every file of the fixture, so that the committed file never grows
// by a whole growth step.
constexpr qulonglong kLayoutContainerSize = 3 * 1024 * 1024;

QString layoutFixturePath()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/container-layout.bin");
}

QByteArray layoutBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool layoutWrite(FileGeneratedInterface& file, const QByteArray& data, int chunk)
{
    for (int offset = 0; offset < data.size(); offset += chunk) {
        if (file.write(data.mid(offset, chunk)) != FileOpStatus::Ok)
            return false;
    }
    return true;
}

// The files of the fixture and what each must read back. Sizes cover no
// block, one byte, a whole block, one byte past it and a chain longer than
// any write batch; one file is rewritten in place after seeks and extended,
// and two are written side by side, taking turns. With a container, they are
// written into it (an empty map when a step failed); without one, only the
// expected contents are made.
QMap<QString, QByteArray> layoutFiles(CryptoContainer* container)
{
    QMap<QString, QByteArray> expected;
    const struct
    {
        const char* path;
        int size;
        int chunk;
        const char* type;
        qint64 sourceId;
    } plain[] = {
        {"/empty.bin", 0, 1, nullptr, 0},
        {"/one.bin", 1, 1, "text/plain", 0},
        {"/block.bin", kLayoutBlock, 65536, nullptr, 12},
        {"/dir/blockandone.bin", kLayoutBlock + 1, kLayoutBlock + 1, "image/png", 77},
        {"/dir/sub/long.bin", 10 * kLayoutBlock + 5, 65536, nullptr, 0},
    };
    quint32 seed = 1;
    for (const auto& f : plain) {
        const QByteArray data = layoutBytes(f.size, seed++);
        expected.insert(QString::fromLatin1(f.path), data);
        if (!container)
            continue;
        auto file = container->openFile(QString::fromLatin1(f.path));
        if (f.type)
            file->setFileType(QString::fromLatin1(f.type));
        file->setSourceId(f.sourceId);
        if (file->open(FileOpenMode::Write) != FileOpStatus::Ok || !layoutWrite(*file, data, f.chunk)
            || file->close() != FileOpStatus::Ok)
            return {};
    }

    // Rewritten in place, across a block boundary, then extended at the end.
    {
        const QByteArray head = layoutBytes(2 * kLayoutBlock + 100, seed++);
        const QByteArray middle = layoutBytes(300, seed++);
        const QByteArray tail = layoutBytes(kLayoutBlock + 7, seed++);
        QByteArray model = head;
        model.replace(kLayoutBlock - 10, middle.size(), middle);
        expected.insert(QStringLiteral("/rewritten.bin"), model + tail);
        if (container) {
            auto file = container->openFile(QStringLiteral("/rewritten.bin"));
            if (file->open(FileOpenMode::Write) != FileOpStatus::Ok || !layoutWrite(*file, head, 50000)
                || file->seek(kLayoutBlock - 10) != FileOpStatus::Ok || file->write(middle) != FileOpStatus::Ok
                || file->seek(head.size()) != FileOpStatus::Ok || !layoutWrite(*file, tail, 70000)
                || file->close() != FileOpStatus::Ok)
                return {};
        }
    }

    // Two writers at once, taking turns.
    const QByteArray first = layoutBytes(kLayoutBlock + 11, seed++);
    const QByteArray second = layoutBytes(kLayoutBlock + 13, seed++);
    expected.insert(QStringLiteral("/pair/a.bin"), first);
    expected.insert(QStringLiteral("/pair/b.bin"), second);
    if (!container)
        return expected;
    auto a = container->openFile(QStringLiteral("/pair/a.bin"));
    auto b = container->openFile(QStringLiteral("/pair/b.bin"));
    if (a->open(FileOpenMode::Write) != FileOpStatus::Ok || b->open(FileOpenMode::Write) != FileOpStatus::Ok)
        return {};
    const int chunk = kLayoutBlock / 2;
    for (int offset = 0; offset < first.size() || offset < second.size(); offset += chunk) {
        if ((offset < first.size() && a->write(first.mid(offset, chunk)) != FileOpStatus::Ok)
            || (offset < second.size() && b->write(second.mid(offset, chunk)) != FileOpStatus::Ok))
            return {};
    }
    if (a->close() != FileOpStatus::Ok || b->close() != FileOpStatus::Ok)
        return {};
    return expected;
}

// Every stored row that content writing makes, with the bytes of each block
// as a digest and each value's storage class, in a fixed order. Creation
// times are left out: they are the clock's. Files of iNodes from
// sideBySide on were written at the same time as each other: their blocks
// are compared in chain order without their ids, since the order in which two
// writers store their blocks is theirs.
QStringList layoutRows(const QSqlDatabase& db, qint64 sideBySide)
{
    const QString n = QString::number(sideBySide);
    const QStringList queries = {
        QStringLiteral("select id, iNode, nextChain, typeof(nextChain), length(chainData), chainData from fileChains "
                       "where iNode < %1 order by id").arg(n),
        QStringLiteral("select iNode, nextChain = 9223372036854775807, typeof(nextChain), length(chainData), "
                       "chainData from fileChains where iNode >= %1 order by iNode, id").arg(n),
        QStringLiteral("select id, refCount, case when id < %1 then startChain else startChain > 0 end, "
                       "typeof(startChain), thumbnailId from iNodes order by id").arg(n),
        QStringLiteral("select id, dirsId, fileName, iNode, fileSize, fileType from Files order by id"),
        QStringLiteral("select id, path, parentDirId from Dirs order by id"),
        QStringLiteral("select iNodeId, Attribute, Value, typeof(Value) from xAttr order by iNodeId, Attribute"),
        QStringLiteral("select name, seq from sqlite_sequence order by name"),
        QStringLiteral("select count(*) from thumbnails"),
    };
    QStringList result;
    QSqlQuery query(db);
    for (int q = 0; q < queries.size(); ++q) {
        if (!query.exec(queries[q])) {
            ADD_FAILURE() << queries[q].toStdString();
            continue;
        }
        while (query.next()) {
            QStringList columns{QString::number(q)};
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant value = query.value(i);
                if (query.record().fieldName(i) == QLatin1String("chainData"))
                    columns << QString::fromLatin1(
                        QCryptographicHash::hash(value.toByteArray(), QCryptographicHash::Sha256).toHex());
                else
                    columns << (value.isNull() ? QStringLiteral("NULL") : value.toString());
            }
            result << columns.join(QLatin1Char('|'));
        }
    }
    return result;
}

qint64 layoutINodeOf(CryptoContainer& container, const QString& path)
{
    CryptoContainer::FileEntry entry;
    EXPECT_TRUE(container.fileExistInternal(path, entry)) << path.toStdString();
    return entry.iNode;
}

}  // namespace

class ContainerLayoutTest : public ContainerTest
{
protected:
    // A copy of the committed fixture, opened by a fresh container.
    std::shared_ptr<CryptoContainer> openFixtureCopy()
    {
        EXPECT_TRUE(QFile::copy(layoutFixturePath(), containerPath())) << layoutFixturePath().toStdString();
        auto container = makeContainer();
        EXPECT_EQ(open(*container, containerPath(), QString::fromLatin1(kLayoutPassword)), OpenContainerResult::Ok);
        return container;
    }
};

// Regenerates the committed fixture with the writer of this build. Run on
// purpose only, with the writer whose layout the fixture is to keep:
//   storage_tests --gtest_also_run_disabled_tests
//                 --gtest_filter=ContainerLayoutTest.DISABLED_GenerateFixture
TEST_F(ContainerLayoutTest, DISABLED_GenerateFixture)
{
    auto container = makeContainer();
    ASSERT_EQ(create(*container, containerPath(), QString::fromLatin1(kLayoutPassword), kLayoutContainerSize),
              ContainerCreationResult::Ok);
    ASSERT_FALSE(layoutFiles(container.get()).isEmpty());
    container->closeDB();
    ASSERT_EQ(QFileInfo(containerPath()).size(), qint64(kLayoutContainerSize));
    QFile::remove(layoutFixturePath());
    ASSERT_TRUE(QFile::copy(containerPath(), layoutFixturePath()));
}

TEST_F(ContainerLayoutTest, AContainerWrittenByTheEarlierWriterReadsUnchanged)
{
    const QMap<QString, QByteArray> expected = layoutFiles(nullptr);
    auto container = openFixtureCopy();
    ASSERT_TRUE(container->isOpen());
    EXPECT_EQ(rows(container->database(), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(container->getFileSize(it.key()).value, it.value().size());
        EXPECT_EQ(readFile(*container, it.key()), it.value());
        EXPECT_EQ(readFile(*container, it.key(), 7777), it.value());
        // A seek to the last block and a read of what lies there.
        auto file = container->openFile(it.key());
        ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
        const qint64 last = it.value().isEmpty() ? 0 : (it.value().size() - 1) / kLayoutBlock * kLayoutBlock;
        ASSERT_EQ(file->seek(last), FileOpStatus::Ok);
        EXPECT_EQ(file->read(kLayoutBlock).value, it.value().mid(int(last)));
    }
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/dir/blockandone.bin")).fileType, QStringLiteral("image/png"));
    EXPECT_EQ(container->getExtAttributes(QStringLiteral("/dir/blockandone.bin"), QStringLiteral("sourceID")).value,
              QStringLiteral("77"));
}

TEST_F(ContainerLayoutTest, TheSameFilesWrittenTodayGiveTheEarlierWritersRows)
{
    QStringList earlier;
    qint64 sideBySide = 0;
    {
        auto fixture = openFixtureCopy();
        ASSERT_TRUE(fixture->isOpen());
        sideBySide = layoutINodeOf(*fixture, QStringLiteral("/pair/a.bin"));
        earlier = layoutRows(fixture->database(), sideBySide);
        fixture->closeDB();
    }
    ASSERT_GT(earlier.size(), 40);

    auto container = makeContainer(pathInProfile(QStringLiteral("today.bin")));
    ASSERT_EQ(create(*container, pathInProfile(QStringLiteral("today.bin")), QString::fromLatin1(kLayoutPassword),
                     kLayoutContainerSize),
              ContainerCreationResult::Ok);
    ASSERT_FALSE(layoutFiles(container.get()).isEmpty());
    ASSERT_EQ(layoutINodeOf(*container, QStringLiteral("/pair/a.bin")), sideBySide);
    const QStringList today = layoutRows(container->database(), sideBySide);
    ASSERT_EQ(today.size(), earlier.size());
    for (int i = 0; i < today.size(); ++i)
        EXPECT_EQ(today[i], earlier[i]) << i;
}
