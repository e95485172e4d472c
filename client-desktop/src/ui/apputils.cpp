/*
 * Gives the interface small helpers that keep no state between calls: checks on links, URLs and
 * file names, query editing, file dialog filters, and look-ups of the container, the audio output
 * and open dialogs. Most calls stand alone and answer bad or absent input with a neutral value
 * such as 0, false or an empty string. The link check is the longest path: it walks a document's
 * fragments, joins those of one link and compares the words shown with the link's target.
 */
#include "apputils.h"

#include "repositories/filerepository.h"

#include "appinfo.h"
#include "applinkurls.h"
#include "globalconstants.h"
#include "multimedia/multimediadecoder.h"
#include "services/containerservice.h"
#include "ui/iuiclient.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAudioDeviceInfo>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrlQuery>

namespace {

// Builds an image URL whose host names the provider and whose query carries the items. The path
// must begin with "/", because QUrl treats a URL with a host and a relative path as invalid.
QUrl entityImageUrl(const QString& path, const QList<QPair<QString, QString>>& items)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(entityImageProviderId());
    url.setPath(path);
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}

// The shown words are the address a link leads to.
bool linkTextIsItsAddress(const QString& text, const QString& link)
{
    // Only the shown text is stripped of this decoration, so "(555) 01-00" matches "tel:5550100".
    // A "+" is not removed and has to be in both.
    static const QRegularExpression phoneDecoration(QStringLiteral("[- \\(\\)]"));
    if (text == link)
        return true;
    // The scheme may be in either case, but the address after its 7 characters must match the text
    // exactly.
    if (link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return link.mid(7) == text;
    if (link.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return link.mid(4) == QString(text).remove(phoneDecoration);
    return false;
}

} // namespace

bool AppUtils::linkShowsItsAddress(QQuickTextDocument* document, const QString& link) const
{
    return linkShowsItsAddress(document ? document->textDocument() : nullptr, link);
}

// True only if the link occurs and every run of it shows its address; a single run with other
// words makes the answer false. Two fragments "555" and "0100" that both lead to "tel:5550100" are
// joined before the comparison, as neither would match alone.
bool AppUtils::linkShowsItsAddress(const QTextDocument* document, const QString& link)
{
    // A mention opens the member's details, never leaves the program.
    if (AppLinkUrls::parseAppUrl(QUrl(link)) == AppLinkUrls::ContactDetails)
        return true;
    if (!document)
        return false;
    // Runs of one link may span fragments (a bold word inside it) and end
    // where another link or plain text begins.
    QString run;
    bool inRun = false;
    bool found = false;
    const auto endRun = [&] {
        // Does nothing harmful outside a run: it returns true and clears what is already clear, so
        // it can be called at each plain fragment and block end.
        if (inRun && !linkTextIsItsAddress(run, link))
            return false;
        inRun = false;
        run.clear();
        return true;
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && format.anchorHref() == link) {
                run += fragment.text();
                // inRun is reset after each run, while found stays set, so a document without the
                // link can be told from one where all its runs matched.
                inRun = found = true;
            } else if (!endRun()) {
                return false;
            }
        }
        // A link never runs on across a line break.
        if (!endRun())
            return false;
    }
    return found;
}

QString AppUtils::allFilesFilter() const
{
    return tr("All Files (*)");
}

// Text that is empty, not decimal or beyond 64 bits gives 0, which callers can't tell from a real
// "0".
Int64 AppUtils::toInt64(const QString& id) const
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// Makes a short label from what follows the last dot: "a.tar.gz" gives "gz", and "a.torrent" with
// maxCount 4 gives "t..t". A name with no dot or with nothing after it gives "xxx".
QString AppUtils::getContentFileType(const QString& fileName, int maxCount) const
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return QStringLiteral("xxx");
    QString type = fileName.mid(dot + 1);
    if (type.size() > maxCount) {
        if (maxCount == 1)
            return type.left(1);
        type = type.left(1) + QStringLiteral("..") + type.right(1);
    }
    return type.toLower();
}

QString AppUtils::getDomain(const QString& url) const
{
    // fromUserInput supplies a missing scheme; without one, a bare domain would be parsed as a
    // path and the host would be empty.
    QString host = QUrl::fromUserInput(url).host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

QString AppUtils::getTempDirectoryLocation() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QDir::separator()
           + AppInfo::applicationName();
}

QString AppUtils::getImageProviderName() const
{
    return QStringLiteral("ImageViewerProvider");
}

// Despite the name the result is fixed for a given text and range. It lies in 1 to range - 1, with
// 0 kept for an empty text or a range below 2. For "AB" and range 8 the bytes sum to 131, 131 % 7
// is 5, and the index is 6.
uint AppUtils::getRandomIndex(const QString& text, uint range) const
{
    if (range < 2 || text.isEmpty())
        return 0;
    qint64 sum = 0;
    // qint8 makes bytes above 127 negative on every platform, whatever the sign of char, so the
    // index is the same everywhere. A negative sum is wrapped by the unsigned cast below, which
    // keeps the remainder in range.
    for (const char byte : text.toUtf8())
        sum += qint8(byte);
    return uint(quint64(sum) % quint64(range - 1)) + 1;
}

uint AppUtils::getFileThumnainColorIndex(const QString& extension) const
{
    const QString suffix = extension.toLower();
    const QVector<QStringList>& kinds = GlobalConstants::kFileKindExtensions;
    // The position in the table is the result and the first match wins, so reordering the table
    // changes the index an extension gets.
    for (int kind = 0; kind < kinds.size(); ++kind)
        if (kinds[kind].contains(suffix))
            return uint(kind);
    return Unknown;
}

QUrl AppUtils::addUrlQueryItem(const QUrl& url, const QString& key, const QString& value) const
{
    if (url.isEmpty() || key.isEmpty() || value.isEmpty())
        return url;
    QUrlQuery query(url);
    // Appends even if the key is present, and getUrlQueryItem then still returns the earlier
    // value; to replace one, remove it first.
    query.addQueryItem(key, value);
    QUrl result = url;
    result.setQuery(query);
    return result;
}

QUrl AppUtils::removeUrlQueryItem(const QUrl& url, const QString& key) const
{
    QUrlQuery query(url);
    QList<QPair<QString, QString>> items = query.queryItems();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].first == key) {
            items.removeAt(i);
            // Only the first match goes: removing "a" from "a=1&a=2" leaves "a=2".
            break;
        }
    }
    query.setQueryItems(items);
    QUrl result = url;
    result.setQuery(query);
    // A null string unsets the query altogether, so no bare "?" is left at the end.
    if (items.isEmpty())
        result.setQuery(QString());
    return result;
}

QString AppUtils::getUrlQueryItem(const QUrl& url, const QString& key) const
{
    if (url.isEmpty() || key.isEmpty())
        return {};
    return QUrlQuery(url).queryItemValue(key);
}

QString AppUtils::getFileFilter(const QString& fileName) const
{
    if (fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return tr("Plain text file (*.txt)");
    // MatchExtension goes by the name alone, so the file need not exist. An unknown extension
    // yields the default type, answered with an empty filter.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QString() : type.filterString();
}

Int64 AppUtils::getContainerSize() const
{
    IUiClient* client = IUiClient::instance();
    ContainerService* service = client ? client->containerService() : nullptr;
    return service ? service->containerSize() : 0;
}

QUrl AppUtils::getContainerChatDirectory(Int64 chatId) const
{
    return containerChatDirectoryUrl(chatId);
}

bool AppUtils::isSupportedImage(const QString& url) const
{
    // Lower-casing lets "PNG" match a "png" entry; the file's content is not read.
    return supportedImageFormats().contains(QFileInfo(url).suffix().toLower());
}

QStringList AppUtils::imagesFileFilter() const
{
    QStringList patterns;
    for (const QString& format : supportedImageFormats())
        patterns << QStringLiteral("*.") + format;
    // All patterns share one entry, as in "Image files (*.png *.jpg)", so the dialog shows every
    // supported format at once.
    return {tr("Image files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

bool AppUtils::isSupportedMultimedia(const QString& url) const
{
    return MultimediaDecoder::isSupportedFormat(QFileInfo(url).fileName());
}

bool AppUtils::hasAudioOutput() const
{
    return !QAudioDeviceInfo::defaultOutputDevice().isNull();
}

QString AppUtils::composeExportKeysFileName() const
{
    // The time is local and written without colons, which Windows forbids in file names. It stops
    // at minutes, so two names composed within the same minute are equal.
    return QStringLiteral("%1_%2.backup")
        .arg(AppInfo::applicationName().toLower(),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm")));
}

void AppUtils::closeListsOfClosedChoosers() const
{
    // Only a widget application has Qt's own dialogs.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        // Visible dialogs are passed over, so a completion list still in use stays open.
        if (!dialog || dialog->isVisible())
            continue;
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            // The popup is a window of its own, so it can remain on screen after its dialog is
            // hidden and has to be hidden separately.
            QAbstractItemView* list = completer->popup();
            if (list && list->isVisible())
                list->hide();
        }
    }
}

// For message 42 the path and query are "/chat?messageId=42".
QUrl makeChatImageUrl(qint64 messageId)
{
    return entityImageUrl(QStringLiteral("/chat"), {{QStringLiteral("messageId"), QString::number(messageId)}});
}

