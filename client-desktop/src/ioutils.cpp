/*
 * Answers questions about local files and changes them through QFileInfo and QFile, after
 * localPathOf turns the URL string into a path. isResourceExist takes its string without that
 * step, and the extension and escaping helpers work on the text alone, touching no file.
 */
#include "ioutils.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

QString localPathOf(const QString& url)
{
    return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

const QSet<QChar>& fileNameReservedChars()
{
    // Built on the first call and only read afterwards; C++ makes that first initialization safe
    // across threads.
    static const QSet<QChar> reserved = [] {
        QSet<QChar> set;
        for (const QChar c : QStringLiteral("\"*:/\\?<>|=;[],^"))
            set.insert(c);
        return set;
    }();
    return reserved;
}

QString percentEscaped(QChar c)
{
    // Upper-case hex of the UTF-16 unit, without padding: ":" becomes "%3A", a tab "%9".
    return QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper();
}

} // namespace

bool IoUtils::isFile(const QString& url) const
{
    return QFileInfo(localPathOf(url)).isFile();
}

bool IoUtils::isFileReadable(const QString& url) const
{
    return QFileInfo(localPathOf(url)).isReadable();
}

bool IoUtils::isResourceExist(const QString& url) const
{
    // Cutting three characters keeps the colon: "qrc:/a.png" becomes ":/a.png", a resource path.
    if (url.startsWith(QLatin1String("qrc:")))
        return QFileInfo::exists(url.mid(3));
    // QFileInfo hands a path starting with ":" to the resource system; the
    // same path below "./" is the file of that name.
    return QFileInfo::exists(url.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + url : url);
}

bool IoUtils::copyFile(const QString& fileUrl, const QString& destinationUrl) const
{
    return QFile::copy(localPathOf(fileUrl), localPathOf(destinationUrl));
}

bool IoUtils::deleteFile(const QString& url) const
{
    return QFile::remove(localPathOf(url));
}

QString IoUtils::getFileName(const QString& url) const
{
    return QFileInfo(localPathOf(url)).fileName();
}

Int64 IoUtils::getFileSize(const QString& url) const
{
    return QFileInfo(localPathOf(url)).size();
}

QString IoUtils::getFileExtension(const QString& fileName) const
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // "a.tar.gz" gives "gz"; a name ending in a dot gives an empty text.
    return fileName.mid(dot + 1);
}

QString IoUtils::escapeFileName(const QString& fileName) const
{
    // A whole name "." or ".." names a directory, not a file.
    if (fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        // Dots are not in the reserved set, so these two names are escaped whole: ".." becomes
        // "%2E%2E".
        QString escaped;
        for (const QChar c : fileName)
            escaped += percentEscaped(c);
        return escaped;
    }
    const QSet<QChar>& reserved = fileNameReservedChars();
    QString escaped;
    escaped.reserve(fileName.size());
    for (const QChar c : fileName) {
        if (reserved.contains(c) || c.category() == QChar::Other_Control)
            escaped += percentEscaped(c);
        else
            escaped += c;
    }
    return escaped;
}
