#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVector>

class IContainerFileService;

// Exports a pack of container files of a chat into a local folder, or one
// file to a chosen local file, and shows the pack's progress. The service's
// by-path signals of other tasks are not the pack's and are ignored. A pack
// ends when each of its files has finished or failed, or when it is
// cancelled; a new pack counts from its own first file. GUI thread.
class ExportFilePresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int totalFileCount READ totalFileCount NOTIFY totalFileCountChanged)
    Q_PROPERTY(int currentFileNumber READ currentFileNumber NOTIFY currentFileCountChanged)
    Q_PROPERTY(double currentFileProgress READ currentFileProgress NOTIFY currentFileProgressChanged)
    Q_PROPERTY(QString currentFileName READ currentFileName NOTIFY currentFileNameChanged)

public:
    // The running client's container file service.
    explicit ExportFilePresenter(QObject* parent = nullptr);
    ExportFilePresenter(IContainerFileService* service, QObject* parent);
    ~ExportFilePresenter() override;

    int totalFileCount() const { return taskIds_.size(); }
    // The index of the file being exported while the pack runs, the number of
    // files done after.
    int currentFileNumber() const { return currentFileNumber_; }
    double currentFileProgress() const { return currentFileProgress_; }
    QString currentFileName() const { return currentFileName_; }
    bool isBusy() const { return busy_; }

public slots:
    // Container files as URLs (or paths); into the folder, each under the
    // name it has in the container.
    void startExport(QVariantList containerFilePathList, QUrl saveFolderUrl);
    void startExport(QVariant containerFilePath, QUrl saveFileUrl);
    // Cancels the files not done yet; the presenter is idle again.
    void cancelExport();

signals:
    void totalFileCountChanged(int totalFileCount);
    void currentFileCountChanged(int currentFileNumber);
    void currentFileProgressChanged(double currentFileProgress);
    void currentFileNameChanged(QString currentFileName);
    void exportError(QString errorMessage);
    void exportFinished();

protected slots:
    void onExportFileByPathStarted(qint64 taskId, QString containerFilePath);
    void onExportFileByPathProgressValueChanged(qint64 taskId, double progressValue);
    void onExportFileByPathCanceled(qint64 taskId);
    void onExportFileByPathFinished(qint64 taskId, QString systemFilePath);
    void onExportFileByPathError(qint64 taskId);

private:
    // False (with the error shown) when a pack is running.
    bool beginPack();
    void endPackIfEmpty();
    void exportOne(const QString& containerPath, const QString& directory, const QString& fileName);
    // The task at position index is done, well or not.
    void fileDone(int index);
    void setCurrentFileNumber(int number);

    const QPointer<IContainerFileService> containerFileService_;
    int currentFileNumber_ = 0;
    double currentFileProgress_ = 0.0;
    QString currentFileName_;
    bool busy_ = false;
    QVector<qint64> taskIds_;
    // The container name of each task, for its error.
    QVector<QString> taskNames_;
};
