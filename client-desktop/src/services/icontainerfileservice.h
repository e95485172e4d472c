#pragma once

#include "iclientservice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Copies between the encrypted container and the disk or memory. Stand-in:
// the exports into memory, and the message exports the chat screen asks for
// (which do nothing here); the full interface is still to come.
class IContainerFileService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    // Queue an export of the file (or of one of its parts) into memory.
    // Answer the message id, or 0 when refused (empty path, or an export of
    // that message and part already pending). GUI thread.
    virtual qint64 exportFilePartToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                          int partId) = 0;
    virtual qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) = 0;
    // A message's file into the export directory, then opened with the
    // desktop's default application (where the open seam allows it).
    virtual void exportFileAndOpen(qint64 messageId, qint64 chatId, const QString& containerFilePath)
    {
        Q_UNUSED(messageId) Q_UNUSED(chatId) Q_UNUSED(containerFilePath)
    }
    // A message's file into the export directory, then its folder shown:
    // for files that must not be launched.
    virtual void exportFileAndShowFolder(qint64 messageId, qint64 chatId, const QString& containerFilePath)
    {
        Q_UNUSED(messageId) Q_UNUSED(chatId) Q_UNUSED(containerFilePath)
    }
    virtual void exportFileToDirectory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                       const QString& systemDirectory, const QString& fileName)
    {
        Q_UNUSED(messageId) Q_UNUSED(chatId) Q_UNUSED(containerFilePath) Q_UNUSED(systemDirectory) Q_UNUSED(fileName)
    }
    virtual void cancelExportFileFromContainerRequest(qint64 messageId, int partId = -1)
    {
        Q_UNUSED(messageId) Q_UNUSED(partId)
    }

    // Whether a file of this name would run as a program or script when
    // opened (by its suffix, case-insensitive); the open seam exports those
    // and shows their folder instead. The one list of such types.
    static bool isLauncherOrScriptName(const QString& fileName)
    {
        static const QStringList kSuffixes{QStringLiteral("exe"), QStringLiteral("lnk"),     QStringLiteral("bat"),
                                           QStringLiteral("cmd"), QStringLiteral("ps1"),     QStringLiteral("sh"),
                                           QStringLiteral("desktop"), QStringLiteral("jar"), QStringLiteral("msi"),
                                           QStringLiteral("vbs"), QStringLiteral("js"),      QStringLiteral("scr")};
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && kSuffixes.contains(fileName.mid(dot + 1).toLower());
    }

    // Whether a message export with this key is queued or running.
    virtual bool hasExportTask(qint64 messageId, int partId = -1)
    {
        Q_UNUSED(messageId)
        Q_UNUSED(partId)
        return false;
    }

signals:
    // An export of a message's attachment was queued (again when it starts).
    void exportStarted(qint64 messageId, qint64 chatId);
    void exportProgressValueChanged(qint64 messageId, qint64 chatId, double progressValue);
    void exportCanceled(qint64 messageId, qint64 chatId);
    // The path is empty for an export into memory.
    void exportFinished(qint64 messageId, qint64 chatId, QString systemFilePath);
    void exportError(qint64 messageId, qint64 chatId);
    // taskId carries the message id.
    void exportBinaryResult(qint64 taskId, QByteArray data);
};
