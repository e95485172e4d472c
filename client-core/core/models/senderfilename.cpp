/*
 * Reduces a file name chosen by a sender to one path component of at most 255 UTF-8 bytes. It
 * works on whole code points, so shortening cannot split a surrogate pair.
 */
#include "core/models/senderfilename.h"

#include <QVector>

#include <algorithm>

namespace {

constexpr int kSenderFileNameMaxBytes = 255;

int senderFileNameBytes(const QVector<uint>& codePoints)
{
    int bytes = 0;
    for (uint c : codePoints)
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return bytes;
}

}  // namespace

namespace CoreApi {

QString safeSenderFileName(const QString& name)
{
    // Both separators count on every platform. With neither present this is -1, and the whole name
    // is kept.
    const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QVector<uint> codePoints;
    for (uint c : name.mid(slash + 1).toUcs4()) {
        // Direction overrides, embeddings and isolates would let the name
        // show another suffix than it has.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            continue;
        codePoints.append(c);
    }
    if (codePoints.isEmpty() || codePoints == QVector<uint>{'.'} || codePoints == QVector<uint>{'.', '.'})
        return QStringLiteral("file");
    // A leading dot would hide the file on Unix: .profile becomes _profile.
    if (codePoints.first() == '.')
        codePoints.first() = '_';

    if (senderFileNameBytes(codePoints) > kSenderFileNameMaxBytes) {
        // Shorten the stem; a suffix that alone is too long goes with it.
        const int dot = codePoints.lastIndexOf('.');
        QVector<uint> suffix = dot > 0 ? codePoints.mid(dot) : QVector<uint>();
        QVector<uint> stem = dot > 0 ? codePoints.mid(0, dot) : codePoints;
        // The limit is 127 bytes, from 255 / 2; beyond it the whole name is cut from its end.
        if (senderFileNameBytes(suffix) > kSenderFileNameMaxBytes / 2) {
            stem = codePoints;
            suffix.clear();
        }
        // For 300 letters followed by .txt, the stem shrinks to 251 bytes and the suffix survives.
        while (!stem.isEmpty() && senderFileNameBytes(stem) + senderFileNameBytes(suffix) > kSenderFileNameMaxBytes)
            stem.removeLast();
        codePoints = stem + suffix;
    }
    return QString::fromUcs4(codePoints.constData(), codePoints.size());
}

}  // namespace CoreApi
