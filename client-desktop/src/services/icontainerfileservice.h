#pragma once

#include "iclientservice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where the content of an import comes from: a local file, or bytes with the
// name they are to be stored under.
struct ImportFileSource
{
    QByteArray data;
    QString fileName;
    QString systemFilePath;
};

// Where an import goes: a chat's directory, or (chat 0) a container
// directory.
struct ImportFileDestination
{
    qint64 chatId = 0;
    QString containerDirectory;
};

// Moves file content between the encrypted container and the local disk or
// memory without blocking the GUI thread. Requests return at once (an id at
// most); the outcome arrives as the signals. Message exports are keyed by
// (message id, part id), by-path exports and imports by a task id. Progress
// values are fractions from 0.0 to 1.0. GUI thread.
class IContainerFileService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    // Queued or running.
    virtual bool hasExportTask(qint64 messageId, int partId = -1) = 0;
    virtual void exportFileAndOpen(qint64 messageId, qint64 chatId, const QString& containerFilePath) = 0;
    virtual void exportFileToDirectory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                       const QString& systemDirectory, const QString& fileName) = 0;
    // The message id, or 0 when refused (no id, empty path, or an export of
    // that message and part already pending).
    virtual qint64 exportFilePartToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                          int partId) = 0;
    virtual void cancelExportFileFromContainerRequest(qint64 messageId, int partId = -1) = 0;
    // Into the export directory, then opened. The new task id.
    virtual qint64 exportFileByPath(const QString& containerFilePath) = 0;
    virtual qint64 exportFileByPath(const QString& containerFilePath, const QString& systemDirectory,
                                    const QString& fileName, bool openAfterExport) = 0;
    virtual void cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId = -1) = 0;
    virtual void cancelAllPendingRequests() = 0;
    // Queued or running.
    virtual bool hasImportTask(qint64 taskId) = 0;
    // The new task id, or 0 when refused.
    virtual qint64 importFile(const ImportFileSource& source, const ImportFileDestination& destination,
                              qint64 fileOwnerId, bool importAsImage) = 0;
    virtual qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) = 0;
    // As exportFilePartToMemory, for a picture to decode: a file larger than
    // a picture may be fails as an export error before it is read.
    virtual qint64 exportImageToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                       int partId) = 0;
    virtual void cancelImportFileToContainerRequest(qint64 taskId, int partId = -1) = 0;

signals:
    // When queued, and again when its worker starts.
    void exportStarted(qint64 messageId, qint64 chatId);
    void exportProgressValueChanged(qint64 messageId, qint64 chatId, double progressValue);
    void exportCanceled(qint64 messageId, qint64 chatId);
    // An empty path for an export into memory; exportBinaryResult follows.
    void exportFinished(qint64 messageId, qint64 chatId, QString systemFilePath);
    void exportError(qint64 messageId, qint64 chatId);
    // An export made to be opened was not: refused as a program or script
    // that would run, or no program of the desktop took it. chatId is 0 for
    // an export by path.
    void exportNotOpened(qint64 messageId, qint64 chatId, QString fileName, bool refused);
    // taskId carries the message id.
    void exportBinaryResult(qint64 taskId, QByteArray data);
    void exportFileByPathStarted(qint64 taskId, QString containerFilePath);
    void exportFileByPathProgressValueChanged(qint64 taskId, double progressValue);
    void exportFileByPathCanceled(qint64 fileId);
    void exportFileByPathFinished(qint64 fileId, QString systemFilePath);
    void exportFileByPathError(qint64 fileId);
    void importStarted(qint64 taskId);
    void importProgressValueChanged(qint64 taskId, double progressValue);
    void importCanceled(qint64 taskId);
    // The new container file's path; for an image import the image's name.
    void importFinished(qint64 taskId, QString containerFilePath);
    void importError(qint64 taskId);
};
