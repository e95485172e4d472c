/*
 * Keeps a message's file details in step with what the core reports and hands them to the views.
 * Data comes in whole through setAttachmentData or piecemeal through the setters; path and name
 * change together in storeFilePath, and state changes run the onContentStateChanged hook for
 * subclasses. The value getters call load() first, while thumbnailData and isForwardable answer
 * from what is already stored.
 */
#include "models/attachmentmessageentry.h"

#include "services/icontainerfileservice.h"
#include "services/servicelookup.h"
#include "imageproviderurl.h"
#include "int64.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Turns a failed core result into the fallback. The auto return type yields a copy, so a temporary
// fallback is fine.
template <typename Result, typename Value>
auto attachmentValueOr(const Result& result, const Value& fallback)
{
    return result.code == CoreApi::APIResult::Ok ? result.value : fallback;
}

}  // namespace

AttachmentMessageEntry::AttachmentMessageEntry(qint64 id, Type type)
    : MessageEntry(id, type)
{
}

AttachmentMessageEntry::~AttachmentMessageEntry() = default;

MessageEntry::ContentState AttachmentMessageEntry::contentStateFromCore(bool present, int coreState)
{
    if (!present)
        return ContentAbsent;
    // The numbers are the core's state codes. Code 4 has no case of its own and ends as
    // ContentAbsent, like any unknown code.
    switch (coreState) {
    case 0: return ContentUploading;
    case 1: return ContentAvailableForDownload;
    case 2: return ContentDownloading;
    case 3: return ContentAvailable;
    case 5: return ContentCanceled;
    case 6: return ContentDownloadError;
    case 7: return ContentAvailableForUpload;
    default: return ContentAbsent;
    }
}

QString AttachmentMessageEntry::displayFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    // QFileInfo splits at a backslash on Windows only, so it is cut by hand. Without one,
    // lastIndexOf gives -1 and mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : qAsConst(name)) {
        if (c.category() != QChar::Other_Control && c != QLatin1Char('/'))
            shown.append(c);
    }
    // Dots are counted after the filtering, so a control character in front cannot shield them:
    // "dir\..a.txt" becomes "a.txt", and "..." becomes empty.
    int dots = 0;
    while (dots < shown.size() && shown.at(dots) == QLatin1Char('.'))
        ++dots;
    return shown.mid(dots);
}

void AttachmentMessageEntry::setGhostData(const GhostDataType& ghost)
{
    MessageEntry::setGhostData(ghost);
    if (ghost.attachmentPart)
        setAttachmentData(*ghost.attachmentPart);
    // Voice entries keep their load state here; other types count as loaded even when the ghost
    // has no attachment part.
    if (type() != Voice)
        setLoadState(ILoadable::Loaded);
}

void AttachmentMessageEntry::storeFilePath(const QString& path)
{
    filePath_ = path;
    fileName_ = displayFileName(path);
}

bool AttachmentMessageEntry::storeContentState(ContentState state)
{
    if (state == contentState_)
        return false;
    contentState_ = state;
    onContentStateChanged();
    return true;
}

void AttachmentMessageEntry::setAttachmentData(const AttachmentData& data)
{
    const QString path = attachmentValueOr(data.filePath, QString());
    if (path != filePath_)
        storeFilePath(path);
    fileSize_ = attachmentValueOr(data.fileSize, qint64(0));
    storeContentState(contentStateFromCore(data.contentState.code == CoreApi::APIResult::Ok, data.contentState.value));
    // The core counts in percent, the entry in fractions: 50 becomes 0.5.
    progress_ = attachmentValueOr(data.progress, qint64(0)) / 100.0;
    // contentStateFromCore never yields ContentExporting, so a running export is looked up here,
    // after the core's state is stored, and overrides it.
    if (IContainerFileService* service = ContainerFileServiceLookup::current()) {
        if (service->hasExportTask(id(), -1) && contentState_ != ContentExporting) {
            contentState_ = ContentExporting;
            onContentStateChanged();
        }
    }
    QByteArray thumbnail = attachmentValueOr(data.thumbnail, QByteArray());
    if (thumbnail.isEmpty()) {
        thumbnail_.clear();
        thumbnailUrl_.clear();
        return;
    }
    // 8192 bytes are kept, 8193 are dropped. An oversized thumbnail still gets a URL, built with
    // false, whereas an empty one has its URL cleared above.
    if (thumbnail.size() > kMaxThumbnailBytes)
        thumbnail.clear();
    thumbnail_ = thumbnail;
    thumbnailUrl_ = makeMessageThumbnailUrl(id(), !thumbnail_.isEmpty());
}

bool AttachmentMessageEntry::setFilePath(const CoreApi::StringResult& path)
{
    const QString value = attachmentValueOr(path, QString());
    if (value == filePath_)
        return false;
    storeFilePath(value);
    return true;
}

bool AttachmentMessageEntry::setContentState(const CoreApi::MessageContentStateResult& state)
{
    return storeContentState(contentStateFromCore(state.code == CoreApi::APIResult::Ok, state.value));
}

bool AttachmentMessageEntry::updateContentState(ContentState state)
{
    return storeContentState(state);
}

void AttachmentMessageEntry::setProgressPercent(const CoreApi::Int64Result& percent)
{
    progress_ = attachmentValueOr(percent, qint64(0)) / 100.0;
}

void AttachmentMessageEntry::onContentStateChanged() {}

MessageEntry::ContentState AttachmentMessageEntry::contentState()
{
    load();
    return contentState_;
}

QString AttachmentMessageEntry::filePath()
{
    load();
    return filePath_;
}

qint64 AttachmentMessageEntry::fileSize()
{
    load();
    return fileSize_;
}

double AttachmentMessageEntry::progress()
{
    load();
    return progress_;
}

QUrl AttachmentMessageEntry::thumbnailUrl()
{
    load();
    return thumbnailUrl_;
}

QString AttachmentMessageEntry::displayDescription(int) const
{
    // The lookup uses the context "MessageEntry", not this class's name; changing either string
    // loses the translation.
    return QCoreApplication::translate("MessageEntry", "Attachment");
}

QString AttachmentMessageEntry::text() const
{
    // load() is not const but this override must be, hence the cast.
    const_cast<AttachmentMessageEntry*>(this)->load();
    return fileName_;
}

QVariantMap AttachmentMessageEntry::attachmentContent() const
{
    auto* self = const_cast<AttachmentMessageEntry*>(this);
    self->load();
    // The state goes through the virtual contentState(), so a subclass's answer is the one
    // published; the other values come straight from the fields.
    return {
        {QStringLiteral("fileName"), fileName_},
        {QStringLiteral("fileSize"), QVariant::fromValue(Int64(fileSize_))},
        {QStringLiteral("fileContentState"), int(self->contentState())},
        {QStringLiteral("fileProgress"), progress_},
        {QStringLiteral("thumbnailUrl"), thumbnailUrl_},
    };
}

QVariantMap AttachmentMessageEntry::content() const
{
    return attachmentContent();
}

QByteArray AttachmentMessageEntry::thumbnailData() const
{
    return thumbnail_;
}

bool AttachmentMessageEntry::hasAttachment() const
{
    return true;
}

bool AttachmentMessageEntry::isForwardable() const
{
    return contentState_ == ContentAvailable;
}
