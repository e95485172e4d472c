#pragma once

#include <QByteArray>
#include <QString>

class LoopbackDeployment;

// What a started deployment holds that a person expects to find again after
// a restart, kept in one file of a directory: the accounts with their
// passwords, cards, contacts, devices and certificates, the chats with their
// members, which messages reached whom and where a user's deletion of a
// one-to-one chat left its history, and the messages, headers, files and service messages the message
// service stores, with the counters that number new ones. Sessions, calls,
// registrations under way and scripted answers are not kept. The ports are
// the tool's to keep (a client's profile holds the service's address).
class LoopbackDeploymentState
{
public:
    // The file in the directory.
    static QString filePath(const QString& dir);

    // The deployment's state as the file holds it.
    static QByteArray serialized(const LoopbackDeployment& deployment);
    // Replaces the deployment's state (after its start) with the bytes';
    // false, and nothing changed, when they are no state of this version.
    static bool restore(LoopbackDeployment& deployment, const QByteArray& bytes);

    // Writes the state into the directory, whole or not at all.
    static bool save(const LoopbackDeployment& deployment, const QString& dir);
    // Reads it back; true when the directory holds none (a first run).
    static bool load(LoopbackDeployment& deployment, const QString& dir, QString* error);
};
