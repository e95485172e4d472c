#pragma once

#include "iclientservice.h"

#include <QByteArray>
#include <QString>

// Copies between the encrypted container and the disk or memory. Stand-in:
// only the exports into memory; the full interface is still to come.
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
