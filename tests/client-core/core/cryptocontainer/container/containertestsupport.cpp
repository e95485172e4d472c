/*
 * Implements the helpers the container tests share: making, creating and opening containers,
 * moving file content through them, and reading database rows as text. Container operations report
 * their outcome by signal, so the helpers turn that signal into a return value the tests can
 * compare. File helpers check the status of each step and stop at the first failure.
 */
#include "containertestsupport.h"

#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace CoreApi;

std::shared_ptr<CryptoContainer> ContainerTest::makeContainer(const QString& path)
{
    return std::make_shared<CryptoContainer>(nullptr, nullptr, path.isEmpty() ? containerPath() : path);
}

ContainerCreationResult ContainerTest::create(CryptoContainer& container, const QString& path,
                                              const QString& password, qulonglong size)
{
    // The spy is connected before the call because the signal is expected during it; nothing here
    // runs an event loop to wait for a later one. No signal, or more than one, gives -1 instead of
    // a result.
    QSignalSpy spy(&container, &CryptoContainer::callbackCreateContainerResult);
    container.createContainer(path, password, size);
    if (spy.count() != 1)
        return static_cast<ContainerCreationResult>(-1);
    return spy.takeFirst().at(0).value<ContainerCreationResult>();
}

OpenContainerResult ContainerTest::open(CryptoContainer& container, const QString& path, const QString& password)
{
    QSignalSpy spy(&container, &CryptoContainer::callbackOpenContainerResult);
    container.openContainer(path, password);
    if (spy.count() != 1)
        return static_cast<OpenContainerResult>(-1);
    return spy.takeFirst().at(0).value<OpenContainerResult>();
}

OpenContainerResult ContainerTest::reuse(CryptoContainer& container)
{
    QSignalSpy spy(&container, &CryptoContainer::callbackOpenContainerResult);
    container.reuseOpenedContainer();
    if (spy.count() != 1)
        return static_cast<OpenContainerResult>(-1);
    return spy.takeFirst().at(0).value<OpenContainerResult>();
}

std::shared_ptr<CryptoContainer> ContainerTest::makeOpenContainer(const QString& password)
{
    auto container = makeContainer();
    EXPECT_EQ(create(*container, containerPath(), password), ContainerCreationResult::Ok);
    return container;
}

bool ContainerTest::writeFile(CryptoContainer& container, const QString& path, const QByteArray& data, int chunk)
{
    auto file = container.openFile(path);
    if (file->open(FileOpenMode::Write) != FileOpStatus::Ok)
        return false;
    // With the default chunk, 70000 bytes go out as 65536 and then 4464, since mid() stops at the
    // end of the data. Empty data writes nothing but still opens and closes the file. The chunk
    // must be positive or the loop would not advance.
    for (int offset = 0; offset < data.size(); offset += chunk) {
        if (file->write(data.mid(offset, chunk)) != FileOpStatus::Ok)
            return false;
    }
    return file->close() == FileOpStatus::Ok;
}

QByteArray ContainerTest::readFile(CryptoContainer& container, const QString& path, int chunk)
{
    auto file = container.openFile(path);
    if (file->open(FileOpenMode::Read) != FileOpStatus::Ok)
        return {};
    // Starts empty but not null, so a file without content can be told from a failure by isNull().
    QByteArray content("");
    for (;;) {
        // Only the end-of-file status ends the loop successfully; an error drops what was already
        // read, so partial content is not returned.
        const FileByteArrayResult part = file->read(chunk);
        if (part.status == static_cast<int>(FileOpStatus::EndOfFile))
            break;
        if (part.status != static_cast<int>(FileOpStatus::Ok))
            return {};
        content += part.value;
    }
    return content;
}

QByteArray ContainerTest::patternBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

QStringList ContainerTest::rows(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    QStringList result;
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString();
        return result;
    }
    while (query.next()) {
        QStringList columns;
        // A database NULL would turn into an empty string by itself; spelling it out keeps the two
        // apart.
        for (int i = 0; i < query.record().count(); ++i)
            columns << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        result << columns.join(QLatin1Char('|'));
    }
    return result;
}

QByteArray ContainerTest::fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}
