// Paths inside a container, cleaned and split the way QDir and QFileInfo do
// it. Nearly every path the container sees is clean and absolute already,
// and the file calls look it up on each open: such a path is read off its
// slashes, without cleaning it again or building a file entry. Any other
// path goes through Qt, so the results stay Qt's.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace CoreApi {
namespace ContainerPaths {

// Whether QDir::cleanPath would return the path as it is, on every platform
// (on Windows it turns a backslash into a slash).
inline bool isCleanAbsolutePath(const QString& path)
{
    const int length = path.size();
    if (length == 0 || path.at(0) != QLatin1Char('/'))
        return false;
    if (length == 1)
        return true;
    int start = 1;
    for (int i = 1; i <= length; ++i) {
        if (i < length) {
            if (path.at(i) == QLatin1Char('\\'))
                return false;
            if (path.at(i) != QLatin1Char('/'))
                continue;
        }
        // An empty segment, "." or "..".
        const int segment = i - start;
        if (segment == 0)
            return false;
        if (segment <= 2 && path.at(start) == QLatin1Char('.') && path.at(i - 1) == QLatin1Char('.'))
            return false;
        start = i + 1;
    }
    return true;
}

inline QString cleanedPath(const QString& path)
{
    return isCleanAbsolutePath(path) ? path : QDir::cleanPath(path);
}

// The last segment of a path QDir::cleanPath returned, and its parent. False
// for a relative path, one that starts above the root and a network path
// (two leading slashes survive on Windows): those are left to Qt.
inline bool splitCleanAbsolutePath(const QString& cleaned, QString* parent, QString* name)
{
    if (!cleaned.startsWith(QLatin1Char('/')) || cleaned.startsWith(QLatin1String("//"))
        || cleaned == QLatin1String("/..") || cleaned.startsWith(QLatin1String("/../")))
        return false;
    const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (parent)
        *parent = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    if (name)
        *name = cleaned.mid(slash + 1);
    return true;
}

// A cleaned path's parent as QDir::cleanPath(path + "/..") gives it, and its
// name as QFileInfo::fileName does; but the root is its own parent (Qt would
// answer "/..").
inline void splitCleanedPath(const QString& cleaned, QString* parent, QString* name)
{
    if (splitCleanAbsolutePath(cleaned, parent, name))
        return;
    if (parent)
        *parent = QDir::cleanPath(cleaned + QStringLiteral("/.."));
    if (name)
        *name = QFileInfo(cleaned).fileName();
}

inline QString parentPathOf(const QString& cleaned)
{
    QString parent;
    splitCleanedPath(cleaned, &parent, nullptr);
    return parent;
}

// A directory path's name as QDir::dirName gives it (which names an empty
// path ".", unlike QFileInfo). Paths read from rows come here too, so any
// spelling is taken.
inline QString dirNameOf(const QString& path)
{
    if (!isCleanAbsolutePath(path))
        return QDir(path).dirName();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace ContainerPaths
}  // namespace CoreApi
