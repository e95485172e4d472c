#pragma once

#include "core/cryptocontainer/cryptocontainer.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

    // Every row of a query as "col1|col2|..." (NULL as "NULL").
    static QStringList rows(const QSqlDatabase& db, const QString& sql);
    static QByteArray fileDigest(const QString& path);

private:
    QTemporaryDir dir_;
};
