#pragma once

#include "core/cryptocontainer/cryptocontainer.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// A temporary profile directory and containers living on the test's thread,
// so that every slot runs and signals at once.
class ContainerTest : public ::testing::Test
{
protected:
    // Large enough that the tests never wait for the file to grow.
    static constexpr qulonglong kInitialSize = 1048576;

    QString containerPath() const { return dir_.path() + QStringLiteral("/container.bin"); }
    QString pathInProfile(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    std::shared_ptr<CoreApi::CryptoContainer> makeContainer(const QString& path = {});
    static CoreApi::ContainerCreationResult create(CoreApi::CryptoContainer& container, const QString& path,
                                                   const QString& password, qulonglong size = kInitialSize);
    static CoreApi::OpenContainerResult open(CoreApi::CryptoContainer& container, const QString& path,
                                             const QString& password);
    static CoreApi::OpenContainerResult reuse(CoreApi::CryptoContainer& container);

    // A created and open container at containerPath().
    std::shared_ptr<CoreApi::CryptoContainer> makeOpenContainer(const QString& password = QStringLiteral("secret"));

    // Writes data through a file object in chunks of the given size; whether
    // every step succeeded.
    static bool writeFile(CoreApi::CryptoContainer& container, const QString& path, const QByteArray& data,
                          int chunk = 65536);
    // The whole content read through a file object; a null array when the
    // file does not open or a read fails.
    static QByteArray readFile(CoreApi::CryptoContainer& container, const QString& path, int chunk = 65536);
    // Deterministic bytes for content tests.
    static QByteArray patternBytes(int size, quint32 seed = 1);

    // Every row of a query as "col1|col2|..." (NULL as "NULL").
    static QStringList rows(const QSqlDatabase& db, const QString& sql);
    static QByteArray fileDigest(const QString& path);

private:
    QTemporaryDir dir_;
};
