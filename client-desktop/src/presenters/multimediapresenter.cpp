#include "presenters/multimediapresenter.h"

#include "imageviewerprovider.h"
#include "models/imagemessageentry.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/ichatservice.h"
#include "services/icontainerfileservice.h"
#include "services/servicelookup.h"

#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcMultimediaPresenter, "app.multimediaViewerPresenter", QtWarningMsg)

namespace {

const char kViewerProviderName[] = "ImageViewerProvider";

// Files shown by name have no message: each opening gets an id of its own
// below zero, process-wide.
qint64 nextSyntheticMessageId()
{
    static qint64 last = 0;
    return --last;
}

QString viewerImageKey(qint64 messageId)
{
    return QString::number(messageId);
}

}  // namespace

MultimediaPresenter::MultimediaPresenter(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("MultimediaPresenter"));
    makeConnections();
}

MultimediaPresenter::~MultimediaPresenter() = default;

void MultimediaPresenter::makeConnections()
{
    IContainerFileService* files = ContainerFileServiceLookup::current();
    if (!files) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "makeConnections"
                                                   << "Container file service is not available!";
        return;
    }
    connect(this, &MultimediaPresenter::chatIdChanged, this, &MultimediaPresenter::onChatIdChanged);
    connect(this, &MultimediaPresenter::messageIdChanged, this, &MultimediaPresenter::onMessageIdChanged);
    connect(this, &MultimediaPresenter::fileNameChanged, this, &MultimediaPresenter::onFileNameChanged);
    connect(&model_, &FileListModel::countChanged, this, &MultimediaPresenter::onModelCountChanged);
    connect(&model_, &FileListModel::dataChanged, this, &MultimediaPresenter::onModelDataChanged);
    connect(&model_, &FileListModel::rowsRemoved, this, &MultimediaPresenter::onModelRowsRemoved);
    connect(files, &IContainerFileService::exportError, this, &MultimediaPresenter::onFileExportError);
    connect(files, &IContainerFileService::exportBinaryResult, this, &MultimediaPresenter::onFileExportFinished);
    connect(files, &IContainerFileService::exportProgressValueChanged, this,
            &MultimediaPresenter::onExportProgressValueChanged);
    connect(&player_, &MultimediaPlayer::stateChanged, this, &MultimediaPresenter::onPlayerStateChanged);
    connect(&player_, &MultimediaPlayer::volumeChanged, this, &MultimediaPresenter::multimediaVolumeChanged);
    connect(&player_, &MultimediaPlayer::durationChanged, this, &MultimediaPresenter::multimediaDurationChanged);
    connect(&player_, &MultimediaPlayer::positionChanged, this, &MultimediaPresenter::multimediaPositionChanged);
}

Int64 MultimediaPresenter::multimediaDuration()
{
    return player_.decoder()->duration();
}

void MultimediaPresenter::setChatId(Int64 chatId)
{
    if (chatId_ == chatId)
        return;
    chatId_ = chatId;
    emit chatIdChanged();
}

void MultimediaPresenter::setMessageId(Int64 messageId)
{
    if (messageId_ == messageId)
        return;
    messageId_ = messageId;
    emit messageIdChanged();
}

void MultimediaPresenter::setFileName(const QString& fileName)
{
    if (fileName_ == fileName)
        return;
    fileName_ = fileName;
    emit fileNameChanged();
}

void MultimediaPresenter::setMultimediaMode(bool multimediaMode)
{
    if (multimediaMode_ == multimediaMode)
        return;
    multimediaMode_ = multimediaMode;
    emit multimediaModeChanged();
}

void MultimediaPresenter::setVideoSurface(QAbstractVideoSurface* surface)
{
    if (player_.videoSurface() == surface)
        return;
    player_.setVideoSurface(surface);
    emit videoSurfaceChanged();
}

void MultimediaPresenter::setMultimediaPosition(int position)
{
    player_.seek(position);
}

void MultimediaPresenter::setMultimediaVolume(int volume)
{
    player_.setVolume(volume);
}

void MultimediaPresenter::playMultimedia()
{
    player_.play();
}

void MultimediaPresenter::pauseMultimedia()
{
    player_.pause();
}

void MultimediaPresenter::onChatIdChanged()
{
    setCount(0);
    transferStates_.clear();
    if (messageId_ == 0 && fileName_.isEmpty())
        return;
    if (!fileName_.isEmpty()) {
        if (messageId_ == 0)
            messageId_ = nextSyntheticMessageId();
        model_.setMultimedia(chatId_, messageId_, fileName_);
        return;
    }
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "onChatIdChanged"
                                                   << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(messageId_);
    if (!entry) {
        qCCritical(lcMultimediaPresenter).noquote() << objectName() << "onChatIdChanged"
                                                    << "Message repository is not available!";
        return;
    }
    if (entry->type() == MessageEntry::Attachment)
        model_.setMultimedia(chatId_, messageId_, QString());
    else
        model_.setChatId(chatId_);
}

void MultimediaPresenter::onFileNameChanged()
{
    onChatIdChanged();
}

void MultimediaPresenter::onMessageIdChanged()
{
    // A window that writes the chat before the message has nothing listed
    // yet: the message opens the list.
    if (count_ == 0 && model_.indexOfMessage(messageId_) < 0) {
        onChatIdChanged();
        return;
    }
    updateCurrentItem(messageId_);
}

void MultimediaPresenter::onModelCountChanged()
{
    if (multimediaMode_)
        return;
    setCount(model_.count());
    updateCurrentItem(messageId_);
}

void MultimediaPresenter::onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                             const QVector<int>&)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    if (topLeft.row() <= position_ && position_ <= bottomRight.row())
        updateCurrentItem(messageId_);
}

void MultimediaPresenter::onModelRowsRemoved(const QModelIndex&, int first, int last)
{
    if (position_ < first || position_ > last)
        return;
    QSharedPointer<AttachmentMessageEntry> next;
    if (first > 0)
        next = model_.entryAt(first - 1);
    else if (count_ != last + 1)
        next = model_.entryAt(first);
    if (next)
        setMessageId(next->id());
}

void MultimediaPresenter::updateCurrentItem(qint64 id)
{
    if (id == 0)
        return;
    const int row = model_.indexOfMessage(id);
    if (row < 0)
        return;
    clearCurrentItem();
    setPosition(row);
    const QSharedPointer<AttachmentMessageEntry> entry = model_.entryAt(row);
    if (!entry)
        return;
    setMultimediaMode(entry->type() == MessageEntry::Attachment);
    setName(entry->text());
    setSenderId(entry->senderId());
    setSize(entry->fileSize());
    setDateTime(entry->dateTime());
    setThumbnailUrl(entry->thumbnailUrl());
    setDownloadProgress(entry->progress());
    ImageViewerProvider* images = ImageViewerProviderLookup::current();
    if (images && images->contains(viewerImageKey(id))) {
        setUrl(QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kViewerProviderName), viewerImageKey(id))));
    } else if (multimediaMode_ && transferStates_.value(id) == BytesReceived) {
        // Only marks the item as there: the player holds the bytes. A path
        // alone, so that no part of a name reads as a scheme.
        QUrl marker;
        marker.setPath(name_);
        setUrl(marker);
    } else {
        uploadAttachment();
    }
}

void MultimediaPresenter::clearCurrentItem()
{
    setName(QString());
    setUrl(QUrl());
    setSenderId(0);
    setSize(0);
    setDateTime(QDateTime());
    setThumbnailUrl(QUrl());
    setDownloadError(false);
    setDownloadProgress(0);
}

void MultimediaPresenter::uploadAttachment()
{
    if (position_ < 0 || position_ >= count_)
        return;
    const QSharedPointer<AttachmentMessageEntry> entry = model_.entryAt(position_);
    if (!entry || !entry->isLoaded())
        return;
    const qint64 id = entry->id();
    const int transfer = transferStates_.value(id);
    if (transfer == ExportRequested)
        return;
    const MessageEntry::Type wanted = multimediaMode_ ? MessageEntry::Attachment : MessageEntry::Image;
    if (entry->type() != wanted)
        return;
    switch (entry->contentState()) {
    case MessageEntry::ContentAvailableForDownload: {
        // Asked once: the entry's state moves on when the core starts.
        if (transfer == DownloadRequested)
            return;
        IChatService* chats = ChatServiceLookup::current();
        if (!chats) {
            qCWarning(lcMultimediaPresenter).noquote() << objectName() << "uploadAttachment"
                                                       << "Chat service is not available!";
            return;
        }
        chats->startContentDownload(id, -1);
        transferStates_.insert(id, DownloadRequested);
        break;
    }
    case MessageEntry::ContentAvailable: {
        IContainerFileService* files = ContainerFileServiceLookup::current();
        if (!files) {
            qCWarning(lcMultimediaPresenter).noquote() << objectName() << "uploadAttachment"
                                                       << "Container file service is not available!";
            return;
        }
        // A refused export leaves the item to be asked for again, unless an
        // export of it is running already: its bytes come to us too.
        if (files->exportFileToMemory(id, chatId_, entry->filePath()) != 0 || files->hasExportTask(id, -1))
            transferStates_.insert(id, ExportRequested);
        break;
    }
    case MessageEntry::ContentCanceled:
    case MessageEntry::ContentDownloadError:
    case MessageEntry::ContentImporting:
    case MessageEntry::ContentAbsent:
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "uploadAttachment"
                                                   << "Attachment state not supported!";
        break;
    default:
        break;
    }
}

void MultimediaPresenter::onExportProgressValueChanged(qint64 messageId, qint64 chatId, double progress)
{
    if (messageId == messageId_ && chatId == chatId_)
        setDownloadProgress(progress);
}

void MultimediaPresenter::onFileExportError(qint64 messageId, qint64 chatId)
{
    if (messageId == messageId_ && chatId == chatId_)
        setDownloadError(true);
    transferStates_.insert(messageId, ExportFailed);
}

void MultimediaPresenter::onFileExportFinished(qint64 messageId, QByteArray data)
{
    const QSharedPointer<AttachmentMessageEntry> entry = model_.entryAt(model_.indexOfMessage(messageId));
    if (!entry)
        return;
    if (multimediaMode_) {
        if (entry->type() != MessageEntry::Attachment)
            return;
        media_ = data;
        player_.setMultimedia(data);
        transferStates_.insert(messageId, BytesReceived);
        updateCurrentItem(messageId);
        return;
    }
    if (entry->type() != MessageEntry::Image)
        return;
    const auto image = entry.dynamicCast<ImageMessageEntry>();
    if (!image)
        return;
    const QList<ImageResize> resizes = image->resizes();
    // Bytes of another resize than the one shown are someone else's.
    if (!resizes.isEmpty() && data.size() != resizes.last().downloadSize)
        return;
    ImageViewerProvider* images = ImageViewerProviderLookup::current();
    if (!images) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "onFileExportFinished"
                                                   << "Image viewer provider is not available!";
        return;
    }
    images->insertImage(viewerImageKey(messageId), data);
    transferStates_.insert(messageId, BytesReceived);
    updateCurrentItem(messageId);
}

void MultimediaPresenter::onPlayerStateChanged()
{
    if (multimediaError() != playerError_) {
        playerError_ = multimediaError();
        emit multimediaErrorChanged();
    }
    switch (player_.state()) {
    case MultimediaPlayer::Ready:
        player_.play();
        emit multimediaHasAudioChanged();
        emit multimediaHasVideoChanged();
        break;
    case MultimediaPlayer::Playing:
        setPlayingMultimedia(true);
        break;
    case MultimediaPlayer::Finished:
        emit videoPlaybackFinished();
        setPlayingMultimedia(false);
        break;
    case MultimediaPlayer::Seeking:
        break;
    default:
        setPlayingMultimedia(false);
        break;
    }
}

void MultimediaPresenter::nextAttachment()
{
    const int row = position_ + 1;
    if (row >= count_)
        return;
    if (const auto entry = model_.entryAt(row))
        setMessageId(entry->id());
}

void MultimediaPresenter::previousAttachment()
{
    const int row = position_ - 1;
    if (row < 0)
        return;
    if (const auto entry = model_.entryAt(row))
        setMessageId(entry->id());
}

void MultimediaPresenter::saveToDisk(QString filePath)
{
    const int row = model_.indexOfMessage(messageId_);
    if (row < 0 || !model_.entryAt(row))
        return;
    const QString target = QUrl(filePath).toLocalFile();
    if (target.isEmpty()) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "saveToDisk" << "Not a local file:" << filePath;
        return;
    }
    if (multimediaMode_)
        saveMedia(target);
    else
        saveImage(target);
}

// Through a save file: a failed write leaves no partial file behind.
bool MultimediaPresenter::saveMedia(const QString& target)
{
    if (media_.isEmpty()) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "saveToDisk" << "Nothing to save yet";
        return false;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(media_) != media_.size() || !file.commit()) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "saveToDisk" << "Failed to write" << target
                                                   << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool MultimediaPresenter::saveImage(const QString& target)
{
    ImageViewerProvider* images = ImageViewerProviderLookup::current();
    const QImage image = images ? images->image(viewerImageKey(messageId_)) : QImage();
    if (image.isNull())
        return false;
    const QByteArray format = QFileInfo(target).suffix().toLatin1();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format.isEmpty() ? nullptr : format.constData())
        || !file.commit()) {
        qCWarning(lcMultimediaPresenter).noquote() << objectName() << "saveToDisk" << "Failed to write" << target
                                                   << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void MultimediaPresenter::setCount(int count)
{
    if (count_ == count)
        return;
    count_ = count;
    emit countChanged();
}

void MultimediaPresenter::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
}

void MultimediaPresenter::setUrl(const QUrl& url)
{
    if (url_ == url)
        return;
    url_ = url;
    emit urlChanged();
}

void MultimediaPresenter::setPosition(int position)
{
    if (position_ == position)
        return;
    position_ = position;
    emit positionChanged();
}

void MultimediaPresenter::setSenderId(qint64 senderId)
{
    if (senderId_ == senderId)
        return;
    senderId_ = senderId;
    emit senderIdChanged();
}

void MultimediaPresenter::setSize(qint64 size)
{
    if (size_ == size)
        return;
    size_ = size;
    emit sizeChanged();
}

void MultimediaPresenter::setDateTime(const QDateTime& dateTime)
{
    if (dateTime_ == dateTime)
        return;
    dateTime_ = dateTime;
    emit dateTimeChanged();
}

void MultimediaPresenter::setThumbnailUrl(const QUrl& url)
{
    if (thumbnailUrl_ == url)
        return;
    thumbnailUrl_ = url;
    emit thumbnailUrlChanged();
}

void MultimediaPresenter::setDownloadError(bool error)
{
    if (downloadError_ == error)
        return;
    downloadError_ = error;
    emit downloadErrorChanged();
}

void MultimediaPresenter::setDownloadProgress(double progress)
{
    if (downloadProgress_ == progress)
        return;
    downloadProgress_ = progress;
    emit downloadProgressChanged();
}

void MultimediaPresenter::setPlayingMultimedia(bool playing)
{
    if (playingMultimedia_ == playing)
        return;
    playingMultimedia_ = playing;
    emit playingMultimediaChanged();
}
