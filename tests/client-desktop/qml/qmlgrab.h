#pragma once

// Loading a QML window of the tests, waiting until it has settled, and
// comparing a grab with a committed reference picture.

#include "qmlscene.h"
#include "support/desktop/quicksettle.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace qmlgrab {

using quicksettle::imagesSettled;
using quicksettle::settle;

// A scene made from QML source text; null, with the component's errors in
// errors, when it does not load.
inline std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& source, const QUrl& url, QString* errors)
{
    QQmlComponent component(&engine);
    component.setData(source, url);
    std::unique_ptr<QObject> root(component.create());
    if (!root && errors)
        *errors = component.errorString();
    return root;
}

// An item of the tree by its objectName (a view's rows are its items, not its
// QObject children).
inline QQuickItem* itemNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Share of pixels that differ by more than a small step in any channel:
// anti-aliasing and a blinking cursor stay under the limit, a wrong colour
// or a moved control does not.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d > 48)
                ++differing;
        }
    }
    return double(differing) / (double(x.width()) * x.height());
}

// Several test programs compare against one reference and may write it at
// the same time: each write replaces the file whole, never a mix of two.
inline bool saveWhole(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

// The reference of a grab: compared when it exists; written (and the test
// failed, so nobody forgets to look at it) when it does not, or when
// ZORVEK_UPDATE_REFERENCES is set.
inline ::testing::AssertionResult matchesReference(const QImage& grab, const QString& name)
{
    if (grab.isNull())
        return ::testing::AssertionFailure() << qPrintable(name) << ": the grab failed (nothing settled to compare)";
    const QString path = QStringLiteral(ZORVEK_QML_REFERENCE_DIR "/") + name + QStringLiteral(".png");
    const QImage reference(path);
    if (reference.isNull() || qEnvironmentVariableIsSet("ZORVEK_UPDATE_REFERENCES")) {
        QDir().mkpath(QStringLiteral(ZORVEK_QML_REFERENCE_DIR));
        if (!saveWhole(grab, path))
            return ::testing::AssertionFailure() << "could not write " << qPrintable(path);
        return ::testing::AssertionFailure() << "reference written: " << qPrintable(path);
    }
    const double share = differingShare(grab, reference);
    if (share > 0.004) {
        const QString actual = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
        saveWhole(grab, actual);
        return ::testing::AssertionFailure() << qPrintable(name) << ": " << share * 100 << " % of the pixels differ; grab in "
                                             << qPrintable(actual);
    }
    return ::testing::AssertionSuccess();
}

// A POSIX time zone that puts this moment in the morning hour the pictures
// were grabbed at, so that a two-digit hour never widens a bubble. It stays
// within the zones in use (UTC-12 to UTC+12): late in the UTC day the
// morning is the next day's (POSIX offsets count the hours behind UTC).
inline QByteArray morningZone()
{
    int behind = QDateTime::currentDateTimeUtc().time().hour() - 8;
    if (behind > 12)
        behind -= 24;
    return QStringLiteral("ZRV%1%2").arg(behind >= 0 ? QLatin1Char('+') : QLatin1Char('-')).arg(std::abs(behind)).toLatin1();
}

// The test process's time zone for the length of a test, put back after it;
// the clients started meanwhile inherit it.
class ZoneScope
{
public:
    explicit ZoneScope(const QByteArray& zone)
        : saved_(qgetenv("TZ"))
        , hadZone_(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~ZoneScope()
    {
        if (hadZone_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

    static void set(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray saved_;
    bool hadZone_;
};

}  // namespace qmlgrab
