#pragma once

#include <QChar>
#include <QString>

namespace CoreApi {

// "dir/a.tar.gz" -> "dir/a(1).tar.gz" -> "dir/a(2).tar.gz": the next variant
// of a name that must not overwrite an existing file.
QString makeNextNumberedFileName(const QString& path);

// "dir/photo.jpg" with 's' -> "dir/photos.jpg".
QString insertBeforeFileSuffix(const QString& path, QChar c);

// `length` random upper-case hexadecimal digits.
QString generateRandomHexString(int length);

}  // namespace CoreApi
