/*
 * Reads and writes one mode of the system clipboard as QVariants. A read goes to the MIME data the
 * clipboard holds at that moment, and the MIME type decides the kind of value returned; a write
 * picks the MIME data from the variant's own type. The clipboard's change notice is turned into
 * the property signals.
 */
#include "clipboard.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <algorithm>

namespace {

const QString kClipboardUriList = QStringLiteral("text/uri-list");
const QString kClipboardOctetStream = QStringLiteral("application/octet-stream");

bool isClipboardList(const QVariant& value)
{
    return value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList;
}

// Also true for an empty list.
bool holdsOnlyClipboardUrls(const QVariantList& list)
{
    return std::all_of(list.cbegin(), list.cend(),
                       [](const QVariant& element) { return element.userType() == QMetaType::QUrl; });
}

}  // namespace

Clipboard::Clipboard(QObject* parent)
    : QObject(parent)
    , clipboard_(QGuiApplication::clipboard())
{
    connect(clipboard_, &QClipboard::changed, this, &Clipboard::clipboardChanged);
}

void Clipboard::setMode(QClipboard::Mode mode)
{
    mode_ = mode;
    emit modeChanged(mode_);
}

QVariant Clipboard::content() const
{
    const QMimeData* mime = clipboard_->mimeData(mode_);
    // first() needs at least one entry, so an empty format list has to be caught here.
    if (!mime || mime->formats().isEmpty())
        return QVariant();
    return contentFormat(mime->formats().first());
}

QVariant Clipboard::contentFormat(const QString& format) const
{
    // The clipboard owns this object and may replace it at the next change, so it is fetched anew
    // and not kept.
    const QMimeData* mime = clipboard_->mimeData(mode_);
    // Tested before the "text/" prefix, which this type shares and which would return the URLs as
    // one string.
    if (format == kClipboardUriList) {
        QVariantList urls;
        if (mime) {
            for (const QUrl& url : mime->urls())
                urls.append(url);
        }
        return urls;
    }
    if (format.startsWith(QLatin1String("text/")))
        return mime ? mime->text() : QString();
    if (format.startsWith(QLatin1String("image/")))
        return mime ? mime->imageData() : QVariant();
    if (!mime)
        return QByteArray();
    // value(0) gives an empty string for an empty format list, where first() would be invalid.
    return mime->data(format.isEmpty() ? mime->formats().value(0) : format);
}

QStringList Clipboard::formats() const
{
    const QMimeData* mime = clipboard_->mimeData(mode_);
    return mime ? mime->formats() : QStringList();
}

bool Clipboard::isEmpty() const
{
    const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
    return !mime ||
           !(mime->hasHtml() || mime->hasText() || mime->hasUrls() || mime->hasColor() || mime->hasImage());
}

void Clipboard::setContent(const QVariant& value)
{
    auto* mime = new QMimeData;
    const int type = value.userType();
    if (type == QMetaType::QString) {
        mime->setText(value.toString());
    } else if (type == QMetaType::QPixmap || type == QMetaType::QImage) {
        mime->setImageData(value);
    } else if (type == QMetaType::QColor) {
        mime->setColorData(value.value<QColor>().name());
    } else if (isClipboardList(value) && holdsOnlyClipboardUrls(value.toList())) {
        // A non-empty QStringList fails the URL test and falls to the text branch below; an empty
        // list of either kind ends up here and stores no URLs.
        QList<QUrl> urls;
        for (const QVariant& element : value.toList())
            urls.append(element.toUrl());
        mime->setUrls(urls);
    } else if (isClipboardList(value)) {
        // A list of anything besides URLs is text, one element a line.
        mime->setText(value.toStringList().join(QLatin1Char('\n')));
    } else if (value.canConvert<QString>()) {
        mime->setText(value.toString());
    } else {
        qWarning("Couldn't figure out the content type, storing as application/octet-stream");
        mime->setData(kClipboardOctetStream, value.toByteArray());
    }
    // The clipboard takes ownership of mime, so it must not be deleted here.
    clipboard_->setMimeData(mime, mode_);
}

void Clipboard::clear()
{
    clipboard_->clear(mode_);
}

void Clipboard::clipboardChanged(QClipboard::Mode m)
{
    // A change in another mode leaves content and formats as they were. isEmptyChanged goes out
    // for every mode because isEmpty does not depend on mode_.
    if (m == mode_)
        emit contentChanged();
    emit isEmptyChanged();
}
