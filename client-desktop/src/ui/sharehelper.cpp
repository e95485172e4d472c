/*
 * Decides whether something the user drops, pastes or hands over from QML can be sent, and signals
 * it for sending once accepted. Input is either a list of file URLs or the bytes of an image, with
 * files tried first. The checks are const and return an Outcome, so the clipboard can be tested
 * without touching the shown state; setInput and processClipboard clear that state and then store
 * a result. Limits for file size and count come from the chat service through a callback.
 */
#include "sharehelper.h"

#include "imageutils.h"
#include "services/ichatservice.h"
#include "imageviewerprovider.h"
#include "ui/iuiclient.h"
#include "ui/uiserviceinterface.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

namespace {
Q_LOGGING_CATEGORY(lcShareHelper, "app.sharehelper")

// A list of URLs however QML or C++ handed it over; empty for anything else.
QList<QUrl> urlsOf(const QVariant& value)
{
    // The exact list type is tested before the looser forms, as a list of QUrl made in C++ is
    // neither a QVariantList nor a QStringList.
    if (value.userType() == qMetaTypeId<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    if (value.userType() == QMetaType::QUrl)
        return {value.toUrl()};
    QList<QUrl> urls;
    if (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList) {
        for (const QVariant& item : value.toList()) {
            const QUrl url = item.toUrl();
            // One item that yields no URL rejects the whole list: a valid file URL followed by an
            // empty string gives no URLs at all, not one.
            if (url.isEmpty())
                return {};
            urls << url;
        }
    }
    return urls;
}

// One side over the cap is enough to reject; a side exactly at the cap passes.
bool exceedsPixelCap(const QSize& size)
{
    return size.width() > kMaxDecodedImageSide || size.height() > kMaxDecodedImageSide;
}
} // namespace

ShareHelper::ShareHelper(QObject* parent)
    : QObject(parent)
{
    // Outside a drag canShare() depends on the clipboard, so a change there has to make QML ask
    // again. The test covers a missing clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &ShareHelper::canShareChanged);
    connect(this, &ShareHelper::imageDataChanged, this, &ShareHelper::onImageDataChanged);
    requestLimits();
}

void ShareHelper::requestLimits()
{
    // Without a client or chat service nothing is requested, and the limits keep the values they
    // have.
    IUiClient* client = IUiClient::instance();
    IChatService* chats = client ? client->chatService() : nullptr;
    if (!chats)
        return;
    chats->requestAttachmentLimits(AttachmentLimitsDelegate(
        this, [this](qint64 maxFileSize, short maxFilesCount) { applyLimits(maxFileSize, maxFilesCount); }));
}

void ShareHelper::applyLimits(qint64 maxFileSize, short maxFilesCount)
{
    if (maxFileSize_ != maxFileSize) {
        maxFileSize_ = maxFileSize;
        emit maxFileSizeChanged();
    }
    const auto count = quint16(maxFilesCount);
    if (maxFilesCount_ != count) {
        maxFilesCount_ = count;
        emit maxFilesCountChanged();
    }
}

void ShareHelper::setDragging(bool dragging)
{
    if (dragging_ == dragging)
        return;
    dragging_ = dragging;
    emit draggingChanged();
}

// During a drag the answer is the status stored by the last input. Otherwise the clipboard is
// checked afresh on every call, which for a picture includes encoding it as PNG, so the call is
// not a cheap getter.
bool ShareHelper::canShare()
{
    if (dragging_)
        return status_ == Acceptable;
    return clipboardOutcome().status == Acceptable;
}

void ShareHelper::clear()
{
    setInputValue(QVariant());
    setStatus(NoInput);
    setFileUrls({});
    setFileToStatus({});
    // setImageData signals even for an empty map, so onImageDataChanged runs here too and must
    // return on empty data.
    setImageData({});
}

// Gives every URL a verdict under its string form and collects the files that can be sent, then
// derives one status for the whole list. It stores nothing in the object.
ShareHelper::Outcome ShareHelper::checkFiles(const QList<QUrl>& urls) const
{
    Outcome outcome;
    bool unreadableSeen = false;
    for (const QUrl& url : urls) {
        const QString key = url.toString();
        // Only local files: anything else is never fetched.
        if (!url.isLocalFile()) {
            outcome.fileToStatus.insert(key, int(InvalidInput));
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        bool rejected = false;
        // The three tests run on, and a later one overwrites the verdict of an earlier one: a
        // directory that cannot be read ends as Directory, not InsufficientRights. A file that
        // does not exist is not readable either, so it gets InsufficientRights.
        if (!info.isReadable()) {
            outcome.fileToStatus.insert(key, int(InsufficientRights));
            unreadableSeen = true;
            rejected = true;
        }
        if (info.size() > maxFileSize_) {
            outcome.fileToStatus.insert(key, int(SizeTooBig));
            rejected = true;
        }
        if (info.isDir()) {
            outcome.fileToStatus.insert(key, int(Directory));
            rejected = true;
        }
        if (!rejected) {
            if (info.isFile())
                outcome.fileUrls << url;
            if (!outcome.fileToStatus.contains(key))
                outcome.fileToStatus.insert(key, int(Acceptable));
        }
    }
    // The count includes rejected URLs and comes first: with a limit of 10, 11 URLs give
    // TooManyFiles however many are good. A limit of 0 turns this test off. Below the limit one
    // good file suffices, so 1 good of 3 is Acceptable. With none, an unreadable file decides,
    // then the first map entry, which is the lowest key in sort order and not the first URL given.
    if (maxFilesCount_ > 0 && urls.size() > maxFilesCount_)
        outcome.status = TooManyFiles;
    else if (!outcome.fileUrls.isEmpty())
        outcome.status = Acceptable;
    else if (unreadableSeen)
        outcome.status = InsufficientRights;
    else if (!outcome.fileToStatus.isEmpty())
        outcome.status = Status(outcome.fileToStatus.first().toInt());
    else
        outcome.status = InvalidInput;
    return outcome;
}

ShareHelper::Outcome ShareHelper::checkImageData(const QByteArray& bytes) const
{
    Outcome outcome;
    outcome.status = InvalidInput;
    if (bytes.isEmpty())
        return outcome;
    // Only the client's own formats: other readers allocate what the bytes ask.
    const QSize size = declaredImageSize(bytes);
    // isValid() accepts a side of 0, so isEmpty() is needed to turn away a picture without pixels.
    if (!size.isValid() || size.isEmpty() || exceedsPixelCap(size))
        return outcome;
    // onImageDataChanged reads "data" and "fileName" from this map, so the keys must match there.
    // The name is made from the current time, so checking the same bytes again later gives another
    // name.
    outcome.imageData = {
        {QStringLiteral("data"), bytes},
        {QStringLiteral("fileSize"), bytes.size()},
        {QStringLiteral("fileName"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss.png"))},
    };
    outcome.status = Acceptable;
    return outcome;
}

void ShareHelper::apply(const Outcome& outcome)
{
    setFileUrls(outcome.fileUrls);
    setFileToStatus(outcome.fileToStatus);
    // Skipped without an image, as setImageData would signal regardless. Callers clear first, so
    // no older image stays behind. The status comes last, so its listeners find files and image
    // already in place.
    if (!outcome.imageData.isEmpty())
        setImageData(outcome.imageData);
    setStatus(outcome.status);
}

// Taken by value on purpose of use: clear() resets input_, and the copy keeps its content even if
// the caller passed that very value.
void ShareHelper::setInput(QVariant input)
{
    clear();
    if (input.isNull())
        return;
    setInputValue(input);

    const QList<QUrl> urls = urlsOf(input);
    Outcome files;
    if (!urls.isEmpty()) {
        files = checkFiles(urls);
        if (files.status == Acceptable) {
            apply(files);
            return;
        }
    }
    // Reached when there are no URLs or the files were refused; a list converts to no bytes and so
    // skips the image check.
    const QByteArray bytes = input.toByteArray();
    Outcome image;
    if (!bytes.isEmpty()) {
        image = checkImageData(bytes);
        if (image.status == Acceptable) {
            apply(image);
            return;
        }
    }
    qCDebug(lcShareHelper) << "setInput" << "invalid input type" << input.typeName();
    setFileUrls(files.fileUrls);
    setFileToStatus(files.fileToStatus);
    // The file verdict goes before the image verdict, and InvalidInput is left when neither check
    // ran. This relies on an unfilled Outcome having the status NoInput.
    setStatus(files.status != NoInput ? files.status : image.status != NoInput ? image.status : InvalidInput);
}

// Serves both canShare() and processClipboard(), so the two judge the clipboard by the same rules.
// Refused files do not end the search: a clipboard may carry a picture beside its URLs.
ShareHelper::Outcome ShareHelper::clipboardOutcome() const
{
    Outcome none;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return none;
    Outcome files;
    if (data->hasUrls()) {
        files = checkFiles(data->urls());
        if (files.status == Acceptable)
            return files;
    }
    Outcome image;
    if (data->hasImage()) {
        const QImage picture = qvariant_cast<QImage>(data->imageData());
        // The size is tested before the encoding, so an oversized picture costs no PNG.
        if (!picture.isNull() && !exceedsPixelCap(picture.size())) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            // The encoded picture passes the same check as bytes from setInput. If saving failed,
            // png is empty and the result is InvalidInput.
            image = checkImageData(png);
        } else {
            image.status = InvalidInput;
        }
        if (image.status == Acceptable)
            return image;
    }
    // Starts from the file outcome so that the verdicts of the single files survive and can be
    // shown.
    Outcome failed = files;
    failed.status = files.status != NoInput ? files.status : image.status != NoInput ? image.status : InvalidInput;
    return failed;
}

void ShareHelper::processClipboard()
{
    qCDebug(lcShareHelper) << "processClipboard";
    clear();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData* data = clipboard->mimeData();
    if (!data) {
        qCDebug(lcShareHelper) << "processClipboard" << "no data";
        return;
    }
    qCDebug(lcShareHelper) << "processClipboard" << "Data formats:" << data->formats();
    if (!data->hasUrls() && data->hasImage())
        qCDebug(lcShareHelper) << "processClipboard" << "hasImage";
    const Outcome outcome = clipboardOutcome();
    // The input is set just for an accepted clipboard; otherwise it stays null as clear() left it,
    // while apply() below still stores the status and the file verdicts.
    if (outcome.status == Acceptable) {
        if (!outcome.imageData.isEmpty())
            setInputValue(outcome.imageData.value(QStringLiteral("data")));
        else
            setInputValue(QVariant::fromValue(outcome.fileUrls));
    }
    apply(outcome);
}

void ShareHelper::accept()
{
    if (!fileToStatus_.isEmpty()) {
        // Equal sizes mean that no checked URL was left out. With 3 verdicts and 2 files to send,
        // submitSomeFiles tells the receiver that the list is partial.
        if (fileUrls_.size() == fileToStatus_.size())
            emit submitFiles(fileUrls_);
        else
            emit submitSomeFiles(fileUrls_);
    }
    if (!imageData_.isEmpty())
        emit submitImageData(imageData_);
}

void ShareHelper::removeFilesWithError()
{
    QList<QUrl> urls = urlsOf(input_);
    if (urls.isEmpty())
        return;
    // erase() invalidates the iterator and returns the next one, so the loop steps forward itself
    // only when it keeps an entry. The key is the URL's string form, from which the URL is rebuilt
    // to find it in the list.
    for (auto it = fileToStatus_.begin(); it != fileToStatus_.end();) {
        if (it.value().toInt() != Acceptable) {
            urls.removeOne(QUrl(it.key()));
            it = fileToStatus_.erase(it);
        } else {
            ++it;
        }
    }
    setInputValue(QVariant::fromValue(urls));
}

void ShareHelper::onImageDataChanged()
{
    const QByteArray data = imageData_.value(QStringLiteral("data")).toByteArray();
    if (data.isEmpty())
        return;
    IUiClient* client = IUiClient::instance();
    UiServiceInterface* ui = client ? client->uiService() : nullptr;
    auto* viewer = ui ? dynamic_cast<ImageViewerProvider*>(ui->imageViewerProvider()) : nullptr;
    if (!viewer) {
        qCCritical(lcShareHelper) << "onImageDataChanged" << "Image viewer provider is not available!";
        return;
    }
    // Stores the bytes under the same name that the image data carries, which ties the picture in
    // the viewer to the one on offer.
    viewer->insertImage(imageData_.value(QStringLiteral("fileName")).toString(), data);
}

void ShareHelper::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void ShareHelper::setInputValue(const QVariant& input)
{
    // The null test is compared as well, so going from a null value to an empty one that compares
    // equal still counts as a change.
    if (input_ == input && input_.isNull() == input.isNull())
        return;
    input_ = input;
    emit inputChanged();
}

void ShareHelper::setFileUrls(const QList<QUrl>& urls)
{
    if (fileUrls_ == urls)
        return;
    fileUrls_ = urls;
    emit fileUrlsChanged();
}

void ShareHelper::setFileToStatus(const QVariantMap& map)
{
    if (fileToStatus_ == map)
        return;
    fileToStatus_ = map;
    emit fileToStatusChanged();
}

// Unlike the setters above it does not compare, so setting the same image again still passes it to
// the viewer.
void ShareHelper::setImageData(const QVariantMap& data)
{
    imageData_ = data;
    emit imageDataChanged();
}
