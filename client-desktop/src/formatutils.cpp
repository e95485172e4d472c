/*
 * Turns sizes, dates, durations, counts and names into short display texts in the default locale
 * and the current translation. Relative dates depend on the clock passed to the constructor. A
 * repeating timer flips a helper value and signals it, so that bindings which pass that value to
 * the relative date methods are evaluated again as time goes on.
 */
#include "formatutils.h"

#include "core/utils/qtsingleshottimer.h"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

FormatUtils::FormatUtils(QObject* parent)
    : FormatUtils(QtSingleShotTimer::factory(), [] { return QDateTime::currentDateTime(); }, parent)
{
}

FormatUtils::FormatUtils(const SingleShotTimer::Factory& timerFactory, Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
{
    // The platform timer is coarse; restarted on every tick.
    timer_ = timerFactory(kTimeUpdateIntervalMs, [this] { onTimeUpdateTick(); });
    timer_->start();
}

FormatUtils::~FormatUtils() = default;

void FormatUtils::setTimeUpdater(int value)
{
    if (value == timeUpdater_)
        return;
    timeUpdater_ = value;
    emit timeUpdateHelperChanged(timeUpdater_);
}

void FormatUtils::onTimeUpdateTick()
{
    timer_->start();
    // Alternates between 0 and 1. The number means nothing in itself; it only has to differ from
    // the last one, or setTimeUpdater would send no signal.
    setTimeUpdater((timeUpdater_ + 1) % 2);
}

QDate FormatUtils::today() const { return clock_().toLocalTime().date(); }

QString FormatUtils::weekdayName(int dayOfWeek)
{
    QString name = QLocale().standaloneDayName(dayOfWeek, QLocale::LongFormat);
    // Some locales write weekday names in lower case, but here the name stands alone as a label.
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name;
}

QString FormatUtils::formatFileSize(qlonglong bytes, uchar precision) const
{
    if (bytes < 0)
        return tr("Invalid");
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 bytes become 1.5 with unit 1, shown as "1.5 KB" at precision 1. From 1024 GB upwards
    // unit reaches 4, which has no text of its own and gives "Invalid".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // A count of bytes has at most four digits and goes without a group
    // separator; the locale groups the larger units' numbers.
    QLocale locale;
    if (unit == 0)
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString number = locale.toString(value, 'f', unit == 0 ? 0 : precision);
    switch (unit) {
    case 0:
        return tr("%1 B").arg(number);
    case 1:
        return tr("%1 KB").arg(number);
    case 2:
        return tr("%1 MB").arg(number);
    case 3:
        return tr("%1 GB").arg(number);
    default:
        return tr("Invalid");
    }
}

QString FormatUtils::formatRelativeDateTime(const QVariant& dateTime, int /*timeUpdater*/) const
{
    const QDateTime value = dateTime.toDateTime().toLocalTime();
    if (!value.isValid())
        return QString();
    // Counts calendar days in local time, not spans of 24 hours: 23:59 seen two minutes later is
    // already "Yesterday". A future date gives a negative count and falls through to the short
    // date.
    const qint64 days = value.date().daysTo(today());
    if (days == 0)
        return QLocale().toString(value.time(), QLocale::ShortFormat);
    if (days == 1)
        return tr("Yesterday");
    // Stops at 6 because a date 7 days back has the same weekday as today.
    if (days >= 2 && days <= 6)
        return weekdayName(value.date().dayOfWeek());
    return QLocale().toString(value.date(), QLocale::ShortFormat);
}

QString FormatUtils::formatRelativeDate(const QVariant& date, int /*timeUpdater*/) const
{
    const QDate value = date.toDate();
    if (!value.isValid())
        return QString();
    const QDate current = today();
    const qint64 days = value.daysTo(current);
    if (days == 0)
        return tr("Today");
    if (days == 1)
        return tr("Yesterday");
    if (days >= 2 && days <= 6)
        return weekdayName(value.dayOfWeek());
    // The year is shown only when it differs from the current one.
    return QLocale().toString(value, value.year() == current.year() ? QStringLiteral("d MMMM")
                                                                     : QStringLiteral("d MMMM yyyy"));
}

QString FormatUtils::formatTime(const QVariant& dateTime) const
{
    const QDateTime value = dateTime.toDateTime().toLocalTime();
    if (!value.isValid())
        return QString();
    return QLocale().toString(value.time(), QLocale::ShortFormat);
}

QString FormatUtils::formatDurationFromMSecs(int msecs) const
{
    // Whole seconds, with the rest cut off: 125000 gives 125, shown as 2 minutes and 5 seconds.
    // Division rounds towards zero, so -999 to -1 count as 0 and only -1000 and below return an
    // empty string.
    const int seconds = msecs / 1000;
    if (seconds < 0)
        return QString();
    const int minutes = seconds / 60;
    const QString secondsText = tr("%n secs", "duration", seconds % 60);
    if (minutes == 0)
        return secondsText;
    return tr("%n mins", "duration", minutes) + QLatin1Char(' ') + secondsText;
}

QString FormatUtils::formatUnreadMessageCount(int count) const
{
    if (count < 1)
        return QString();
    if (count < 1000)
        return QString::number(count);
    // Rounds down, so 1999 shows as "1K" and 99999 as "99K".
    if (count < 100000)
        return tr("%1K").arg(count / 1000);
    return QStringLiteral("...");
}

QString FormatUtils::getInitialLetters(const QString& displayName, int maxCount) const
{
    const QString trimmed = displayName.trimmed();
    QString letters;
    if (trimmed.isEmpty())
        return letters;
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& word : words) {
        // Several spaces in a row produce empty words, which have no initial.
        if (word.isEmpty())
            continue;
        // Takes a whole grapheme, so a surrogate pair or a letter with combining marks is not cut
        // in half.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const int boundary = finder.toNextBoundary();
        letters += word.left(boundary > 0 ? boundary : 1).toUpper();
        // A maxCount of 0 or less takes every word. size() counts UTF-16 units, not letters, so an
        // initial outside the basic plane uses up two; "Ann Bo Cy" with 2 gives "AB".
        if (maxCount > 0 && letters.size() >= maxCount)
            break;
    }
    return letters;
}
