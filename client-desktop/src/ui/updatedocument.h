#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// What the update server's document says about the newest build for this
// client's operating system, judged against the own build number.
struct UpdateDocument
{
    enum class Outcome {
        NoOsEntry,       // the document has no member for the operating system
        InvalidFormat,   // the member has no "buildVersion"
        NoNewVersion,    // the offered build is not newer than the own one
        NewVersion,
    };

    // osKey names the member for this client's operating system. Every field
    // but the outcome is filled only for a new version.
    static UpdateDocument evaluate(const QJsonObject& document, const QString& osKey, int ownBuildNumber);

    Outcome outcome = Outcome::NoOsEntry;
    int buildVersion = 0;
    QString versionString;
    QString downloadUrl;
    QString changelogUrl;
    QString hash;
    QDateTime releaseDate;
    quint64 sizeInBytes = 0;
};
