#pragma once

#include "int64.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

class IContainerFileService;

// Imports one thing into a chat's container directory: a local file, a long
// text as a text file, or bytes as a file; shows the source's name and size
// and the import's state and progress. Only the signals of its own task
// count. GUI thread.
class ImportFilePresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl sourceFileUrl READ sourceFileUrl WRITE setSourceFileUrl NOTIFY sourceFileUrlChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(Int64 fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(QVariant fileState READ fileState NOTIFY fileStateChanged)
    Q_PROPERTY(double fileProgress READ fileProgress NOTIFY fileProgressChanged)
    Q_PROPERTY(Int64 fileOwnerId READ fileOwnerId WRITE setFileOwnerId NOTIFY fileOwnerIdChanged)
    Q_PROPERTY(
        Int64 destinationChatId READ destinationChatId WRITE setDestinationChatId NOTIFY destinationChatIdChanged)
    Q_PROPERTY(bool importAsImage READ importAsImage WRITE setImportAsImage NOTIFY importAsImageChanged)
    // Failed though its source reads: the container did not take it (a
    // full disk), not the file's fault.
    Q_PROPERTY(bool notStored READ notStored NOTIFY fileStateChanged)

public:
    explicit ImportFilePresenter(QObject* parent = nullptr);
    // Cancels an import that has not succeeded.
    ~ImportFilePresenter() override;

    QUrl sourceFileUrl() const { return sourceFileUrl_; }
    QString fileName() const { return fileName_; }
    Int64 fileSize() const { return fileSize_; }
    // A MessageEntry::ContentState value.
    QVariant fileState() const { return QVariant(fileState_); }
    double fileProgress() const { return fileProgress_; }
    Int64 fileOwnerId() const { return fileOwnerId_; }
    void setFileOwnerId(Int64 id);
    Int64 destinationChatId() const { return destinationChatId_; }
    void setDestinationChatId(Int64 id);
    bool importAsImage() const { return importAsImage_; }
    void setImportAsImage(bool asImage);
    qint64 taskId() const { return taskId_; }
    bool notStored() const { return notStored_; }

public slots:
    void setSourceFileUrl(QUrl url);
    void startImportFileToDirectory();
    // fileName must be a bare file name; any other is a ContentError at once.
    void startImportTextAsFile(QString largeText, QString fileName);
    void startImportBytesAsFile(QByteArray data, QString fileName);
    void cancelImportFile();
    // Back to the start; the owner, the chat and the image flag stay.
    void clear();

    void onImportToContainerFileStarted(qint64 taskId);
    void onImportToContainerFileProgressValueChanged(qint64 taskId, double progressValue);
    void onImportToContainerFileCanceled(qint64 taskId);
    void onImportToContainerFileFinished(qint64 taskId, QString containerFilePath);
    void onImportToContainerFileError(qint64 taskId);

signals:
    void sourceFileUrlChanged(QUrl url);
    void fileNameChanged(QString name);
    void fileSizeChanged(Int64 size);
    void fileStateChanged(QVariant state);
    // The progress as a whole number (0 until complete); readers take the
    // property.
    void fileProgressChanged(Int64 progress);
    void fileOwnerIdChanged();
    void destinationChatIdChanged();
    void importAsImageChanged();
    void canceled();
    void finished(QString containerFilePath);

private:
    void startImportDataAsFile(const QByteArray& data, const QString& fileName);
    void setFileState(int state);

    qint64 taskId_ = 0;
    QUrl sourceFileUrl_;
    QString fileName_;
    qint64 fileSize_ = 0;
    int fileState_ = 0;
    double fileProgress_ = 0.0;
    qint64 fileOwnerId_ = 0;
    qint64 destinationChatId_ = 0;
    bool importAsImage_ = false;
    bool notStored_ = false;
};
