/*
 * Builds variants of a file name and random hexadecimal strings. Both name functions split a path
 * with QFileInfo at the first dot of the file name, change the part before that dot and put the
 * complete suffix back, so "a.tar.gz" keeps ".tar.gz" whole. None of it looks at the disk: a
 * caller that needs a free name has to test the result and call again.
 */
#include "filenameutils.h"

#include <QByteArray>
#include <QFileInfo>

#include <openssl/rand.h>

namespace CoreApi {

namespace {

// Directory and base name of a path, the base without a trailing dot. A name
// without a directory keeps none (QFileInfo would answer ".").
QString directoryAndBase(const QFileInfo& info, const QString& path)
{
    QString result;
    if (path.contains(QLatin1Char('/'))) {
        result = info.path();
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
    }
    QString base = info.baseName();
    if (base.endsWith(QLatin1Char('.')))
        base.chop(1);
    return result + base;
}

QString withSuffix(QString result, const QFileInfo& info)
{
    const QString suffix = info.completeSuffix();
    if (!suffix.isEmpty())
        result += QLatin1Char('.') + suffix;
    return result;
}

}  // namespace

// For "dir/a(1).tar.gz" the text before the suffix is "dir/a(1)", the digits between the last "("
// and the final ")" give 1, and the result is "dir/a(2).tar.gz". Brackets that hold no number, as
// in "a(x)" or "a()", count as part of the name and get "(1)" appended.
QString makeNextNumberedFileName(const QString& path)
{
    const QFileInfo info(path);
    QString result = directoryAndBase(info, path);
    bool numbered = false;
    if (result.endsWith(QLatin1Char(')'))) {
        const int open = result.lastIndexOf(QLatin1Char('('));
        if (open >= 0) {
            const int number = result.mid(open + 1, result.size() - open - 2).toInt(&numbered);
            if (numbered)
                result = result.left(open + 1) + QString::number(number + 1) + QLatin1Char(')');
        }
    }
    if (!numbered)
        result += QStringLiteral("(1)");
    return withSuffix(result, info);
}

QString insertBeforeFileSuffix(const QString& path, QChar c)
{
    const QFileInfo info(path);
    return withSuffix(directoryAndBase(info, path) + c, info);
}

QString generateRandomHexString(int length)
{
    if (length <= 0)
        return QString();
    // Two digits come from one byte, so length / 2 + 1 bytes always suffice: length 5 takes 3
    // bytes, makes 6 digits and cuts them to 5.
    QByteArray bytes(length / 2 + 1, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    return QString::fromLatin1(bytes.toHex().toUpper()).left(length);
}

}  // namespace CoreApi
