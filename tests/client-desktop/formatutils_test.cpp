/*
 * Checks the text FormatUtils produces for file sizes, unread counts, durations, dates and
 * initials, and the value it flips on a timer. The fixture hands it a manual clock and a fixed
 * present moment, so neither the real date nor real waiting affects a result. Much of the expected
 * text depends on QLocale's default, which the fixture sets to US English before each test and
 * puts back afterwards. Tables of input and expected text cover the formatting; the last test
 * steps the clock by hand and counts signals.
 */
#include "formatutils.h"

#include "support/manualtimerclock.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

namespace {

// Wednesday, 18 March 2026, 15:30 local time.
const QDateTime kFormatTestNow(QDate(2026, 3, 18), QTime(15, 30));

class FormatUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(savedLocale_); }

    // Declared before utils_, which is built from this clock's factory. Members are destroyed in
    // reverse order, so the clock also outlives the object that uses it.
    ManualTimerClock clock_;
    FormatUtils utils_{clock_.factory(), [] { return kFormatTestNow; }};

private:
    QLocale savedLocale_;
};

}  // namespace

TEST_F(FormatUtilsTest, FileSizes)
{
    const qlonglong tebibyte = 1024LL * 1024 * 1024 * 1024;
    struct Case
    {
        qlonglong bytes;
        int precision;
        const char* text;
    };
    // The unit is picked before rounding: 1023 * 1024 + 1000 bytes is about 1023.98 KB, so it
    // stays in KB and rounds to "1,024.0 KB". GB is the largest unit, so one tebibyte and above is
    // "Invalid", like a negative size.
    const Case cases[] = {
        {0, 1, "0 B"},
        {1023, 1, "1023 B"},
        {1024, 1, "1.0 KB"},
        {1536, 1, "1.5 KB"},
        {1536, 0, "2 KB"},
        {1536, 2, "1.50 KB"},
        {1023 * 1024 + 1000, 1, "1,024.0 KB"},
        {5 * 1024 * 1024, 1, "5.0 MB"},
        {3 * 1024LL * 1024 * 1024, 1, "3.0 GB"},
        {tebibyte - 1, 1, "1,024.0 GB"},
        {-1, 1, "Invalid"},
        {tebibyte, 1, "Invalid"},
        {tebibyte * 4096, 1, "Invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils_.formatFileSize(c.bytes, uchar(c.precision)), c.text) << c.bytes;
    EXPECT_EQ(utils_.formatFileSize(1536), "1.5 KB");
}

TEST_F(FormatUtilsTest, UnreadCountsAndDurations)
{
    // Thousands are cut, not rounded, so 1999 still reads "1K".
    const std::pair<int, const char*> counts[] = {
        {-3, ""}, {0, ""}, {1, "1"}, {999, "999"}, {1000, "1K"}, {1999, "1K"}, {99999, "99K"}, {100000, "..."},
    };
    for (const auto& c : counts)
        EXPECT_EQ(utils_.formatUnreadMessageCount(c.first), c.second) << c.first;

    // Untranslated, the plural forms read as the source texts.
    const std::pair<int, const char*> durations[] = {
        {-1000, ""}, {-999, "0 secs"}, {999, "0 secs"}, {59999, "59 secs"}, {60000, "1 mins 0 secs"},
        {75000, "1 mins 15 secs"}, {3725000, "62 mins 5 secs"},
    };
    // Milliseconds are cut towards zero to whole seconds, so -999 counts as 0 seconds while -1000
    // gives no text. Minutes do not roll over into hours: 3725000 ms is 3725 s, or 62 minutes and
    // 5 seconds.
    for (const auto& d : durations)
        EXPECT_EQ(utils_.formatDurationFromMSecs(d.first), d.second) << d.first;
}

TEST_F(FormatUtilsTest, RelativeDatesAgainstTheInjectedToday)
{
    struct Case
    {
        QDate date;
        const char* relativeDate;
        const char* relativeDateTime;
    };
    // Weekday names cover two to six days back. The 11th, seven days back, is a Wednesday like
    // today, so it gets a date instead. Later days get dates too, even tomorrow, and
    // formatRelativeDate adds the year only when it differs from today's.
    const Case cases[] = {
        {QDate(2026, 3, 18), "Today", "2:05 PM"},
        {QDate(2026, 3, 17), "Yesterday", "Yesterday"},
        {QDate(2026, 3, 16), "Monday", "Monday"},
        {QDate(2026, 3, 15), "Sunday", "Sunday"},
        {QDate(2026, 3, 12), "Thursday", "Thursday"},
        {QDate(2026, 3, 11), "11 March", "3/11/26"},
        {QDate(2026, 3, 19), "19 March", "3/19/26"},
        {QDate(2026, 12, 31), "31 December", "12/31/26"},
        {QDate(2025, 12, 30), "30 December 2025", "12/30/25"},
        {QDate(2027, 1, 2), "2 January 2027", "1/2/27"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utils_.formatRelativeDate(QVariant(c.date)), c.relativeDate) << c.date.toString().toStdString();
        EXPECT_EQ(utils_.formatRelativeDateTime(QVariant(QDateTime(c.date, QTime(14, 5)))), c.relativeDateTime)
            << c.date.toString().toStdString();
    }
    EXPECT_EQ(utils_.formatTime(QVariant(QDateTime(QDate(2020, 1, 1), QTime(9, 41)))), "9:41 AM");
    EXPECT_EQ(utils_.formatRelativeDate(QVariant()), "");
    EXPECT_EQ(utils_.formatRelativeDate(QVariant(QDate())), "");
    EXPECT_EQ(utils_.formatRelativeDateTime(QVariant(QDateTime())), "");
    EXPECT_EQ(utils_.formatTime(QVariant()), "");
}

TEST_F(FormatUtilsTest, WeekdayNamesAreCapitalised)
{
    // Russian stand-alone day names are written in lower case.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Guards the premise: if the locale data already had a capital here, the checks below would
    // pass without any capitalising.
    ASSERT_EQ(QLocale().standaloneDayName(7, QLocale::LongFormat), QString::fromUtf8("воскресенье"));
    EXPECT_EQ(utils_.formatRelativeDate(QVariant(QDate(2026, 3, 15))), QString::fromUtf8("Воскресенье"));
    EXPECT_EQ(utils_.formatRelativeDateTime(QVariant(QDateTime(QDate(2026, 3, 15), QTime(1, 0)))),
              QString::fromUtf8("Воскресенье"));
}

TEST_F(FormatUtilsTest, InitialLetters)
{
    struct Case
    {
        QString name;
        int maxCount;
        QString letters;
    };
    // A maxCount of 0 means no limit. Runs of spaces, also at the ends, yield no empty words.
    const Case cases[] = {
        {QStringLiteral("  John   Doe "), 2, QStringLiteral("JD")},
        {QStringLiteral("John"), 2, QStringLiteral("J")},
        {QStringLiteral("anna maria lee"), 2, QStringLiteral("AM")},
        {QStringLiteral("anna maria lee"), 0, QStringLiteral("AML")},
        {QStringLiteral("anna maria lee"), 1, QStringLiteral("A")},
        // Only spaces separate words.
        {QStringLiteral("John\tDoe"), 2, QStringLiteral("J")},
        {QStringLiteral("   "), 2, QString()},
        // A letter with a combining mark is one grapheme: both are kept.
        {QString::fromUtf8("e\xcc\x81mile zola"), 0, QString::fromUtf8("E\xcc\x81Z")},
        {QString::fromUtf8("\xf0\x9f\x98\x80 smile"), 0, QString::fromUtf8("\xf0\x9f\x98\x80S")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utils_.getInitialLetters(c.name, c.maxCount), c.letters) << c.name.toStdString();
    EXPECT_EQ(utils_.getInitialLetters(QStringLiteral("ada byron king")), "AB");
}

TEST_F(FormatUtilsTest, TimeUpdaterAlternatesEveryThirtySeconds)
{
    QSignalSpy changed(&utils_, &FormatUtils::timeUpdateHelperChanged);
    EXPECT_EQ(utils_.timeUpdater(), 0);
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 30000);

    clock_.advance(29999);
    EXPECT_EQ(changed.count(), 0);
    clock_.advance(1);
    EXPECT_EQ(utils_.timeUpdater(), 1);
    clock_.advance(30000);
    EXPECT_EQ(utils_.timeUpdater(), 0);
    clock_.advance(30000);
    EXPECT_EQ(utils_.timeUpdater(), 1);
    // Stops the test here if a signal is missing, because at(2) below needs three recorded
    // entries.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(2).at(0).toInt(), 1);

    // The value is already 1, so setting it again must not signal; 5 shows that the setter is not
    // limited to 0 and 1.
    utils_.setTimeUpdater(1);
    EXPECT_EQ(changed.count(), 3);
    utils_.setTimeUpdater(5);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(utils_.property("timeUpdater").toInt(), 5);
}
