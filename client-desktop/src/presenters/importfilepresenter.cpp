/*
 * Imports one source, a local file or bytes with a name, for a chat and follows the task by its
 * content state. A start stores the service's id in taskId_; signals with another id, or with 0,
 * are ignored, and a finish or cancellation sets it back to 0. Owner, chat and the image flag are
 * read at the start, so they have to be set before it. An error keeps the id until clear().
 */
#include "presenters/importfilepresenter.h"

#include "services/icontainerfileservice.h"
#include "services/messageentrystates.h"
#include "services/servicelookup.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImportFilePresenter, "app.importFilePresenter", QtWarningMsg)

namespace {

using ContentStates = MessageContentStates;

// A name that stays inside the chat's directory: no path in it, not empty,
// not "." or "..".
bool isBareImportFileName(const QString& name)
{
    // "a/b.txt" and ".." are refused, while "..b" passes, as it names a plain file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
}

}  // namespace

ImportFilePresenter::ImportFilePresenter(QObject* parent)
    : QObject(parent)
{
    IContainerFileService* const service = ContainerFileServiceLookup::current();
    // The service has to exist by now, since its signals are connected only here.
    if (!service)
        return;
    using Service = IContainerFileService;
    connect(service, &Service::importStarted, this, &ImportFilePresenter::onImportToContainerFileStarted);
    connect(service, &Service::importProgressValueChanged, this,
            &ImportFilePresenter::onImportToContainerFileProgressValueChanged);
    connect(service, &Service::importCanceled, this, &ImportFilePresenter::onImportToContainerFileCanceled);
    connect(service, &Service::importFinished, this, &ImportFilePresenter::onImportToContainerFileFinished);
    connect(service, &Service::importError, this, &ImportFilePresenter::onImportToContainerFileError);
}

ImportFilePresenter::~ImportFilePresenter()
{
    // Going away before the content is available also cancels the import.
    if (fileState_ != ContentStates::ContentAvailable)
        cancelImportFile();
}

void ImportFilePresenter::setFileOwnerId(Int64 id)
{
    if (qint64(id) == fileOwnerId_)
        return;
    fileOwnerId_ = id;
    emit fileOwnerIdChanged();
}

void ImportFilePresenter::setDestinationChatId(Int64 id)
{
    if (qint64(id) == destinationChatId_)
        return;
    destinationChatId_ = id;
    emit destinationChatIdChanged();
}

void ImportFilePresenter::setImportAsImage(bool asImage)
{
    if (asImage == importAsImage_)
        return;
    importAsImage_ = asImage;
    emit importAsImageChanged();
}

void ImportFilePresenter::setSourceFileUrl(QUrl url)
{
    if (url == sourceFileUrl_)
        return;
    sourceFileUrl_ = url;
    // Sent before name and size are renewed, so its slots still read the old ones; those two have
    // signals of their own.
    emit sourceFileUrlChanged(sourceFileUrl_);
    QString name;
    qint64 size = 0;
    // Only a local file has a name and size here; with another URL they become empty and 0.
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        name = info.fileName();
        size = info.size();
    }
    if (name != fileName_) {
        fileName_ = name;
        emit fileNameChanged(fileName_);
    }
    if (size != fileSize_) {
        fileSize_ = size;
        emit fileSizeChanged(fileSize_);
    }
}

void ImportFilePresenter::startImportFileToDirectory()
{
    // A nonzero id means that a task is under way or has failed.
    if (taskId_ != 0)
        return;
    if (!sourceFileUrl_.isLocalFile()) {
        qCWarning(lcImportFilePresenter) << "startImportFileToDirectory"
                                         << "ignore request import file to container: " << sourceFileUrl_
                                         << "is not local file";
        return;
    }
    IContainerFileService* const service = ContainerFileServiceLookup::current();
    if (!service)
        return;
    // The source is bytes, name and path in this order: a file import fills only the path,
    // startImportDataAsFile() only the first two.
    taskId_ = service->importFile({QByteArray(), QString(), sourceFileUrl_.toLocalFile()},
                                  {destinationChatId_, QString()}, fileOwnerId_, importAsImage_);
}

void ImportFilePresenter::startImportTextAsFile(QString largeText, QString fileName)
{
    // The file holds UTF-8, so its size can exceed the number of characters: "é" takes two bytes.
    startImportDataAsFile(largeText.toUtf8(), fileName);
}

void ImportFilePresenter::startImportBytesAsFile(QByteArray data, QString fileName)
{
    startImportDataAsFile(data, fileName);
}

void ImportFilePresenter::startImportDataAsFile(const QByteArray& data, const QString& fileName)
{
    if (!isBareImportFileName(fileName)) {
        qCWarning(lcImportFilePresenter) << "startImportDataAsFile"
                                         << "ignore a file name that is not a bare name:" << fileName;
        // No task exists for a refused name, so no service signal would report it; the error state
        // is set directly.
        setFileState(ContentStates::ContentError);
        return;
    }
    IContainerFileService* const service = ContainerFileServiceLookup::current();
    if (!service)
        return;
    taskId_ = service->importFile({data, fileName, QString()}, {destinationChatId_, QString()}, fileOwnerId_,
                                  importAsImage_);
}

void ImportFilePresenter::cancelImportFile()
{
    IContainerFileService* const service = ContainerFileServiceLookup::current();
    if (!service)
        return;
    // For a known task canceled() follows once the service confirms. Without one no confirmation
    // would come, so it is emitted here.
    if (service->hasImportTask(taskId_))
        service->cancelImportFileToContainerRequest(taskId_, -1);
    else
        emit canceled();
}

void ImportFilePresenter::clear()
{
    if (fileState_ != ContentStates::ContentAvailable)
        cancelImportFile();
    // Zeroed after the cancel request, which needs the id. Later reports of the old task no longer
    // match and are ignored.
    taskId_ = 0;
    sourceFileUrl_.clear();
    fileName_.clear();
    fileSize_ = 0;
    // Assigned directly, so no change signal goes out. Owner, chat and image flag are kept for the
    // next import.
    fileState_ = ContentStates::ContentAbsent;
    fileProgress_ = 0.0;
    notStored_ = false;
}

void ImportFilePresenter::setFileState(int state)
{
    if (state == fileState_)
        return;
    fileState_ = state;
    emit fileStateChanged(fileState());
}

void ImportFilePresenter::onImportToContainerFileStarted(qint64 taskId)
{
    // taskId_ is 0 while idle, so without the second test a signal with id 0 would match.
    if (taskId != taskId_ || taskId == 0)
        return;
    setFileState(ContentStates::ContentImporting);
}

void ImportFilePresenter::onImportToContainerFileProgressValueChanged(qint64 taskId, double progressValue)
{
    if (taskId != taskId_ || taskId == 0 || progressValue == fileProgress_)
        return;
    fileProgress_ = progressValue;
    // The signal carries the whole part: 41.7 is sent as 41, while fileProgress_ keeps the
    // fraction for the comparison above.
    emit fileProgressChanged(qint64(fileProgress_));
}

void ImportFilePresenter::onImportToContainerFileCanceled(qint64 taskId)
{
    if (taskId != taskId_ || taskId == 0)
        return;
    setFileState(ContentStates::ContentAbsent);
    // Freed before canceled() goes out, so a slot on it can start a new import.
    taskId_ = 0;
    emit canceled();
}

void ImportFilePresenter::onImportToContainerFileFinished(qint64 taskId, QString containerFilePath)
{
    if (taskId != taskId_ || taskId == 0)
        return;
    // This state also tells clear() and the destructor that nothing is left to cancel.
    setFileState(ContentStates::ContentAvailable);
    taskId_ = 0;
    emit finished(containerFilePath);
}

void ImportFilePresenter::onImportToContainerFileError(qint64 taskId)
{
    if (taskId != taskId_ || taskId == 0)
        return;
    // taskId stays: later starts are ignored until clear().
    // Bytes of its own, or a file that still opens: the storing failed.
    notStored_ = !sourceFileUrl_.isLocalFile() || QFile(sourceFileUrl_.toLocalFile()).open(QIODevice::ReadOnly);
    // Comes after notStored_, so a slot on fileStateChanged meets the value of this failure. A
    // local file that no longer opens leaves it false: there the source is at fault, not the
    // storing.
    setFileState(ContentStates::ContentError);
}
