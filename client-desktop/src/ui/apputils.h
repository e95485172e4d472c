#pragma once

#include "imageproviderurl.h"
#include "imageutils.h"
#include "int64.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQuickTextDocument;
class QTextDocument;

// QML singleton: small services of the views (id conversion, file-type texts
// and kinds, file-dialog filters and leftovers, URL query editing, the container's size and
// chat directory, a stable avatar colour index, format tests). Stateless; GUI
// thread.
class AppUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 invalidId READ invalidId CONSTANT)
    Q_PROPERTY(QString allFilesFilter READ allFilesFilter CONSTANT)

public:
    enum FileMimeType { Text, Video, Audio, Image, Document, Unknown, Invalid };
    Q_ENUM(FileMimeType)

    using QObject::QObject;

    Int64 invalidId() const { return 0; }
    QString allFilesFilter() const;

    // 0 when the text is no base-10 64-bit number.
    Q_INVOKABLE Int64 toInt64(const QString& id) const;
    Q_INVOKABLE QString getContentFileType(const QString& fileName, int maxCount) const;
    Q_INVOKABLE QString getContentFileType(const QString& fileName) const { return getContentFileType(fileName, 4); }
    Q_INVOKABLE QString getDomain(const QString& url) const;
    Q_INVOKABLE QString getTempDirectoryLocation() const;
    Q_INVOKABLE QString getImageProviderName() const;
    // A stable index 1 .. range - 1 for the text; 0 for range < 2 or no text.
    Q_INVOKABLE uint getRandomIndex(const QString& text, uint range) const;
    Q_INVOKABLE uint getFileThumnainColorIndex(const QString& extension) const;
    Q_INVOKABLE QUrl addUrlQueryItem(const QUrl& url, const QString& key, const QString& value) const;
    // Only the first item of that key goes.
    Q_INVOKABLE QUrl removeUrlQueryItem(const QUrl& url, const QString& key) const;
    Q_INVOKABLE QString getUrlQueryItem(const QUrl& url, const QString& key) const;
    Q_INVOKABLE QString getFileFilter(const QString& fileName) const;
    // -1 when the container has no size to give; 0 without a client.
    Q_INVOKABLE Int64 getContainerSize() const;
    Q_INVOKABLE QUrl getContainerChatDirectory(Int64 chatId) const;
    Q_INVOKABLE bool isSupportedImage(const QString& url) const;
    Q_INVOKABLE QStringList imagesFileFilter() const;
    Q_INVOKABLE bool isSupportedMultimedia(const QString& url) const;
    // Whether the machine's sound system has a default output, asked of Qt's
    // audio back end (which asks a sound server once).
    Q_INVOKABLE bool hasAudioOutput() const;
    Q_INVOKABLE QString composeExportKeysFileName() const;
    // Hides the list of matching names that Qt's own file dialog leaves on
    // the screen when Enter in its name field closes it with the list open:
    // alone, the list holds the mouse, and the next click only closes it.
    Q_INVOKABLE void closeListsOfClosedChoosers() const;
    // Whether every run of the document that links to the address shows the
    // address itself (as typed, or as the mail address or telephone number a
    // "mailto:" or "tel:" link stands for; a mention shows a name and links
    // inside the program): false when some run's words hide where it leads,
    // which the reader must see before it opens.
    Q_INVOKABLE bool linkShowsItsAddress(QQuickTextDocument* document, const QString& link) const;
    static bool linkShowsItsAddress(const QTextDocument* document, const QString& link);
};

// image://zorvek/chat?messageId=M: the thumbnail of a message.
QUrl makeChatImageUrl(qint64 messageId);
