#pragma once

// A created container holding the Chats and Contacts tables that the
// message storage's rows refer to, with chats 1..chats and contacts
// 1..contacts, for the messages model's benchmarks.

#include "core/cryptocontainer/cryptocontainer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

// Null when the container could not be created.
inline std::shared_ptr<CoreApi::CryptoContainer> makeBenchMessagesContainer(const QString& path, int chats,
                                                                            int contacts)
{
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    container->createContainer(path, QStringLiteral("bench"), 64ULL * 1024 * 1024);
    if (!container->isOpen())
        return nullptr;
    QSqlDatabase db = container->database();
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "chatName TEXT)"));
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "name TEXT)"));
    db.transaction();
    query.prepare(QStringLiteral("INSERT INTO Chats(id) VALUES(?)"));
    for (int chat = 1; chat <= chats; ++chat) {
        query.addBindValue(chat);
        query.exec();
    }
    query.prepare(QStringLiteral("INSERT INTO Contacts(id) VALUES(?)"));
    for (int contact = 1; contact <= contacts; ++contact) {
        query.addBindValue(contact);
        query.exec();
    }
    db.commit();
    return container;
}
