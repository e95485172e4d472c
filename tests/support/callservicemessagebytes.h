#pragma once

// The call service message written and read as its format lays it out,
// without QDataStream: a JSON object {"id","data"}, "data" the Base64 of the
// date (Julian day as qint64, milliseconds since midnight as quint32, time
// spec as qint8: 1 for UTC), then duration and call result as qint32, all
// big-endian. Header-only, for the tests.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace callservicebytes {

struct Decoded
{
    bool ok = false;
    QString id;
    qint64 julianDay = 0;
    quint32 msecsOfDay = 0;
    qint8 timeSpec = -1;
    qint32 duration = 0;
    qint32 callResult = 0;
};

inline QByteArray utcBlock(const QDateTime& utc, qint32 duration, qint32 callResult)
{
    QByteArray block(8 + 4 + 1 + 4 + 4, '\0');
    char* p = block.data();
    qToBigEndian<qint64>(utc.date().toJulianDay(), p);
    qToBigEndian<quint32>(quint32(utc.time().msecsSinceStartOfDay()), p + 8);
    p[12] = 1;
    qToBigEndian<qint32>(duration, p + 13);
    qToBigEndian<qint32>(callResult, p + 17);
    return block;
}

inline QString text(const QString& id, const QByteArray& block)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("data"), QString::fromLatin1(block.toBase64()));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads a UTC date only (the writer's form); anything else is not ok.
inline Decoded decode(const QString& text)
{
    Decoded d;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    if (object.size() != 2 || !object.value(QStringLiteral("id")).isString())
        return d;
    d.id = object.value(QStringLiteral("id")).toString();
    const QByteArray block = QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
    if (block.size() != 21)
        return d;
    const char* p = block.constData();
    d.julianDay = qFromBigEndian<qint64>(p);
    d.msecsOfDay = qFromBigEndian<quint32>(p + 8);
    d.timeSpec = qint8(p[12]);
    d.duration = qFromBigEndian<qint32>(p + 13);
    d.callResult = qFromBigEndian<qint32>(p + 17);
    d.ok = d.timeSpec == 1;
    return d;
}

}  // namespace callservicebytes
