/*
 * Hands a pack of files to the container file service one task each and turns the service's
 * signals per task into progress of the pack. beginPack() claims busy_ and clears the last pack,
 * exportOne() adds a task, and endPackIfEmpty() gives busy_ back if none was added. A task's
 * position in taskIds_ is its file number; the service's signals carry the id that is looked up
 * there, and fileDone() moves the number on until it reaches the pack's size.
 */
#include "presenters/exportfilepresenter.h"

#include "services/icontainerfileservice.h"
#include "services/servicelookup.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExportFilePresenter, "app.exportFilePresenter", QtWarningMsg)

namespace {

const char kNotInPack[] = "ignore signal not corresponding to export task pack";

// A container file given as a URL is its decoded path; a path given as text
// is taken as it is, so that "#" or "?" in a name stay part of it.
QString exportContainerPath(const QVariant& value)
{
    if (value.userType() == QMetaType::QUrl)
        return value.toUrl().path(QUrl::FullyDecoded);
    const QString text = value.toString();
    if (text.startsWith(QLatin1Char('/')))
        return text;
    // Other text is read as a URL: "x:/docs/a%20b" gives "/docs/a b". An invalid one gives an
    // empty path, which the callers leave out.
    const QUrl url(text);
    return url.isValid() ? url.path(QUrl::FullyDecoded) : QString();
}

// "/docs/a.txt" gives "a.txt"; a path that ends in a slash gives an empty name.
QString exportLastPathPart(const QString& path) { return path.section(QLatin1Char('/'), -1); }

}  // namespace

ExportFilePresenter::ExportFilePresenter(QObject* parent)
    : ExportFilePresenter(ContainerFileServiceLookup::current(), parent)
{
}

ExportFilePresenter::ExportFilePresenter(IContainerFileService* service, QObject* parent)
    : QObject(parent)
    , containerFileService_(service)
{
    if (!service)
        return;
    using Service = IContainerFileService;
    connect(service, &Service::exportFileByPathStarted, this, &ExportFilePresenter::onExportFileByPathStarted);
    connect(service, &Service::exportFileByPathProgressValueChanged, this,
            &ExportFilePresenter::onExportFileByPathProgressValueChanged);
    connect(service, &Service::exportFileByPathCanceled, this, &ExportFilePresenter::onExportFileByPathCanceled);
    connect(service, &Service::exportFileByPathFinished, this, &ExportFilePresenter::onExportFileByPathFinished);
    connect(service, &Service::exportFileByPathError, this, &ExportFilePresenter::onExportFileByPathError);
}

ExportFilePresenter::~ExportFilePresenter() = default;

bool ExportFilePresenter::beginPack()
{
    if (busy_) {
        emit exportError(tr("Busy"));
        qCWarning(lcExportFilePresenter) << "startExport"
                                         << "ignore due to export in progress";
        return false;
    }
    // The QPointer is null also when the service was destroyed after construction.
    if (!containerFileService_) {
        qCCritical(lcExportFilePresenter) << "startExport"
                                          << "Container file service isn't available";
        return false;
    }
    // Claimed before the signals below, so a slot that starts another export in response is
    // refused.
    busy_ = true;
    // A finished pack keeps its ids, so its total stays on show until the next one begins.
    if (!taskIds_.isEmpty()) {
        taskIds_.clear();
        taskNames_.clear();
        emit totalFileCountChanged(0);
    }
    setCurrentFileNumber(0);
    return true;
}

void ExportFilePresenter::endPackIfEmpty()
{
    // Without a task no service signal could end the pack, so busy_ has to be released here.
    if (!taskIds_.isEmpty())
        return;
    busy_ = false;
    emit exportError(tr("Nothing to export"));
    qCWarning(lcExportFilePresenter) << "startExport"
                                     << "ignore signal empty pack";
}

void ExportFilePresenter::startExport(QVariantList containerFilePathList, QUrl saveFolderUrl)
{
    // An empty list during a running pack passes this test on purpose of the busy_ check:
    // beginPack() then reports "Busy" instead.
    if (containerFilePathList.isEmpty() && !busy_) {
        emit exportError(tr("Nothing to export"));
        qCWarning(lcExportFilePresenter) << "startExport"
                                         << "ignore signal empty pack";
        return;
    }
    if (!beginPack())
        return;
    const QString folder = saveFolderUrl.toLocalFile();
    // An element without a usable path is left out: three elements with one such make a pack of
    // two. qAsConst keeps the loop from detaching the shared list.
    for (const QVariant& element : qAsConst(containerFilePathList)) {
        const QString containerPath = exportContainerPath(element);
        if (!containerPath.isEmpty())
            exportOne(containerPath, folder, exportLastPathPart(containerPath));
    }
    endPackIfEmpty();
}

void ExportFilePresenter::startExport(QVariant containerFilePath, QUrl saveFileUrl)
{
    if (!beginPack())
        return;
    const QString containerPath = exportContainerPath(containerFilePath);
    // "/tmp/out.txt" is split into the directory "/tmp" and the name "out.txt". A URL that is not
    // local, or that ends in a slash, has no file name and adds no task.
    const QFileInfo target(saveFileUrl.toLocalFile());
    if (!containerPath.isEmpty() && !target.fileName().isEmpty())
        exportOne(containerPath, target.absolutePath(), target.fileName());
    endPackIfEmpty();
}

void ExportFilePresenter::exportOne(const QString& containerPath, const QString& directory, const QString& fileName)
{
    // Both lists grow together, so an index found in taskIds_ also holds for taskNames_.
    taskIds_.append(containerFileService_->exportFileByPath(containerPath, directory, fileName, false));
    taskNames_.append(exportLastPathPart(containerPath));
    emit totalFileCountChanged(taskIds_.size());
}

void ExportFilePresenter::cancelExport()
{
    if (!busy_)
        return;
    // Positions below the current number are done: with five tasks and number 2, those at 2, 3 and
    // 4 are cancelled.
    for (int i = currentFileNumber_; i < taskIds_.size(); ++i) {
        if (containerFileService_)
            containerFileService_->cancelExportFileFromContainerByPathRequest(taskIds_.at(i), -1);
    }
    // What the cancelled tasks still report is no longer the pack's.
    busy_ = false;
    taskIds_.clear();
    taskNames_.clear();
    emit totalFileCountChanged(0);
    setCurrentFileNumber(0);
}

void ExportFilePresenter::onExportFileByPathStarted(qint64 taskId, QString containerFilePath)
{
    const int index = taskIds_.indexOf(taskId);
    if (index < 0) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathStarted"
                                         << "taskId#" << taskId << kNotInPack;
        return;
    }
    const QString name = exportLastPathPart(containerFilePath);
    if (name != currentFileName_) {
        currentFileName_ = name;
        emit currentFileNameChanged(currentFileName_);
    }
    setCurrentFileNumber(index);
}

void ExportFilePresenter::onExportFileByPathProgressValueChanged(qint64 taskId, double progressValue)
{
    if (taskIds_.isEmpty()) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathProgressValueChanged"
                                         << "taskId#" << taskId << kNotInPack;
        return;
    }
    // The bounds test comes first: after the last of three files the number is 3, one past the
    // last position. Progress of a task other than the current one is dropped.
    if (currentFileNumber_ < taskIds_.size() && taskIds_.at(currentFileNumber_) == taskId
        && progressValue != currentFileProgress_) {
        currentFileProgress_ = progressValue;
        emit currentFileProgressChanged(currentFileProgress_);
    }
}

void ExportFilePresenter::onExportFileByPathCanceled(qint64 taskId)
{
    // cancelExport() has reset the pack by itself, so this report changes no state.
    qCDebug(lcExportFilePresenter) << "onExportFileByPathCanceled" << taskId;
}

void ExportFilePresenter::onExportFileByPathFinished(qint64 taskId, QString systemFilePath)
{
    Q_UNUSED(systemFilePath)
    const int index = taskIds_.indexOf(taskId);
    if (index < 0) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathFinished"
                                         << "taskId#" << taskId << kNotInPack;
        return;
    }
    fileDone(index);
}

void ExportFilePresenter::onExportFileByPathError(qint64 taskId)
{
    const int index = taskIds_.indexOf(taskId);
    if (index < 0) {
        qCWarning(lcExportFilePresenter) << "onExportFileByPathError"
                                         << "taskId#" << taskId << kNotInPack;
        return;
    }
    qCWarning(lcExportFilePresenter) << "onExportFileByPathError" << taskId;
    // The failing file's own name: it may fail before it is reported started.
    emit exportError(tr("Unable to export %1").arg(taskNames_.at(index)));
    // A failed file counts as done, so the rest of the pack can still reach exportFinished.
    fileDone(index);
}

void ExportFilePresenter::fileDone(int index)
{
    // In a pack of three, index 0 gives number 1 and the pack goes on; index 2 gives 3, the size,
    // and ends it. The number follows the position and does not count reports, so it relies on
    // tasks ending in the order they were added.
    setCurrentFileNumber(index + 1);
    if (busy_ && currentFileNumber_ == taskIds_.size()) {
        // Released before the signal, so a slot on exportFinished can start the next pack at once.
        busy_ = false;
        emit exportFinished();
    }
}

void ExportFilePresenter::setCurrentFileNumber(int number)
{
    if (number == currentFileNumber_)
        return;
    currentFileNumber_ = number;
    emit currentFileCountChanged(currentFileNumber_);
}
