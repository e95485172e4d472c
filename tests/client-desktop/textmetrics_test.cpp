/*
 * Checks text measurement from two sides: widths, rectangles and elided text are compared with a
 * QFontMetricsF built on the same font, and the line breaking of getWords is compared with layouts
 * worked out by hand. The hand-made layouts go through a subclass that replaces the measuring
 * function, so they don't depend on the fonts installed. The last test feeds getWords generated
 * text in a real font and checks the line count and line widths instead of exact output.
 */
#include "textmetrics.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringList>

#include <climits>

namespace {

// Every character one unit wide, so that layouts can be worked out by hand;
// the ellipsis " ..." is four units.
class CharCountTextMetrics : public TextMetrics
{
public:
    // getWords measures through this virtual, so overriding it is enough to take the font out of
    // the layout.
    qreal textAdvance(const QString& text) const override { return text.size(); }
};

}  // namespace

TEST(TextMetricsTest, AdvanceWidthsRespectLineBreaks)
{
    TextMetrics metrics;
    const QFontMetricsF font(metrics.font());
    EXPECT_EQ(metrics.advanceWidth(), 0);
    EXPECT_EQ(metrics.lastLineAdvanceWidth(), 0);

    metrics.setText(QStringLiteral("short\na much longer line\nmid"));
    EXPECT_DOUBLE_EQ(metrics.advanceWidth(), font.horizontalAdvance(QStringLiteral("a much longer line")));
    // A last line with text reports 4 more than the font's own advance, while the empty line after
    // a trailing newline, checked next, reports plain 0.
    EXPECT_DOUBLE_EQ(metrics.lastLineAdvanceWidth(), font.horizontalAdvance(QStringLiteral("mid")) + 4);

    metrics.setText(QStringLiteral("first line\n"));
    EXPECT_EQ(metrics.lastLineAdvanceWidth(), 0);
    EXPECT_DOUBLE_EQ(metrics.advanceWidth(), font.horizontalAdvance(QStringLiteral("first line")));

    metrics.setText(QStringLiteral("Hello"));
    EXPECT_EQ(metrics.boundingRect(), font.boundingRect(QStringLiteral("Hello")));
    EXPECT_DOUBLE_EQ(metrics.width(), font.boundingRect(QStringLiteral("Hello")).width());
    EXPECT_DOUBLE_EQ(metrics.height(), font.boundingRect(QStringLiteral("Hello")).height());
    EXPECT_EQ(metrics.tightBoundingRect(), font.tightBoundingRect(QStringLiteral("Hello")));
    EXPECT_EQ(metrics.size(), font.size(0, QStringLiteral("Hello")));
}

TEST(TextMetricsTest, SettersNotifyOnlyOnChange)
{
    TextMetrics metrics;
    QSignalSpy text(&metrics, &TextMetrics::textChanged);
    QSignalSpy font(&metrics, &TextMetrics::fontChanged);
    QSignalSpy elide(&metrics, &TextMetrics::elideChanged);
    QSignalSpy elideWidth(&metrics, &TextMetrics::elideWidthChanged);
    QSignalSpy metricsChanged(&metrics, &TextMetrics::metricsChanged);

    metrics.setText(QStringLiteral("A fairly long text to elide"));
    metrics.setText(QStringLiteral("A fairly long text to elide"));
    metrics.setElide(Qt::ElideRight);
    metrics.setElide(Qt::ElideRight);
    metrics.setElideWidth(60);
    metrics.setElideWidth(60);
    // Starting from the current font leaves the pixel size as the one difference.
    QFont bigger = metrics.font();
    bigger.setPixelSize(40);
    metrics.setFont(bigger);
    metrics.setFont(bigger);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(elide.count(), 1);
    EXPECT_EQ(elideWidth.count(), 1);
    EXPECT_EQ(font.count(), 1);
    // Eight setter calls, four of them repeats: the total comes to one for each of text, elide
    // mode, elide width and font.
    EXPECT_EQ(metricsChanged.count(), 4);

    // The new font replaced the metrics.
    const QFontMetricsF big(bigger);
    EXPECT_DOUBLE_EQ(metrics.advanceWidth(), big.horizontalAdvance(metrics.text()));
    EXPECT_EQ(metrics.elidedText(), big.elidedText(metrics.text(), Qt::ElideRight, 60));
    // Guards the comparison above: if the text fitted in 60, both sides would match without any
    // eliding.
    EXPECT_NE(metrics.elidedText(), metrics.text());
}

TEST(TextMetricsTest, GetWordsLaysOutLines)
{
    const CharCountTextMetrics metrics;
    EXPECT_EQ(metrics.ellipsis(), " ...");
    struct Case
    {
        qreal maxWidth;
        const char* input;
        int maxLines;
        // Taken off the last permitted line. With maxWidth 20 and cut 10, ten units remain:
        // "hello" plus the ellipsis is 9 and fits, "hello world" is 11 and doesn't. With cut 3,
        // the 17 units left hold the whole 17-character text.
        qreal cut;
        const char* words;
    };
    // In the two-line rows of width 10, "alpha beta" fills the first line exactly. "gamma" with
    // the ellipsis takes 9 on the second, and adding "delta" would make 11.
    const Case cases[] = {
        // The whole simplified text when it fits the one line.
        {20, "  hello \t  world ", 1, 0, "hello world"},
        // Else the words that fit with room for the ellipsis, then " ...".
        {12, "one two three four", 1, 0, "one two ..."},
        {20, "hello world again", 1, 10, "hello ..."},
        {20, "hello world again", 1, 3, "hello world again"},
        {11, "hello world", 1, 0, "hello world"},
        // Two words on three lines take one line.
        {100, "hello world", 3, 0, "hello world"},
        {10, "alpha beta gamma delta epsilon", 2, 0, "alpha beta\ngamma ..."},
        // The text's last word gets no ellipsis reserve: dropped without one.
        {10, "alpha beta gamma delta", 2, 0, "alpha beta\ngamma"},
        {10, "alpha beta gamma delta", 3, 0, "alpha beta\ngamma\ndelta"},
        // A word wider than the line leaves lines empty and is dropped.
        {5, "ab HUGEWORD cd", 3, 0, "ab\n\n ..."},
        {5, "HUGEWORD", 2, 0, ""},
        {100, "", 2, 0, ""},
        {100, "anything", 0, 0, ""},
        {100, "anything", -1, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metrics.getWords(c.maxWidth, QString::fromUtf8(c.input), c.maxLines, c.cut), c.words)
            << c.input << " / " << c.maxLines;
    }
}

TEST(TextMetricsTest, GetWordsEndsWhateverTheLineCount)
{
    const CharCountTextMetrics metrics;
    // Lines beyond one per word can only stay empty; the answer still comes.
    const QString words = metrics.getWords(5, QStringLiteral("ab HUGEWORD cd"), INT_MAX);
    EXPECT_TRUE(words.startsWith(QStringLiteral("ab\n"))) << words.toStdString();
    EXPECT_TRUE(words.endsWith(QStringLiteral(" ..."))) << words.toStdString();
    // Three words give at most three line breaks, however many lines are allowed.
    EXPECT_LE(words.count(QLatin1Char('\n')), 3);
    EXPECT_EQ(metrics.getWords(100, QStringLiteral("fits on one line"), INT_MAX), "fits on one line");
    // No word fits in 3 units and the cut exceeds the line, yet the answer is the bare ellipsis,
    // itself 4 units wide.
    EXPECT_EQ(metrics.getWords(3, QStringLiteral("abcd abcd abcd"), INT_MAX, 1000), " ...");
}

TEST(TextMetricsTest, GetWordsLinesFitInTheRealFont)
{
    TextMetrics metrics;
    QFont font = metrics.font();
    font.setPixelSize(14);
    metrics.setFont(font);
    const QFontMetricsF real(font);
    // The fixed seed makes the 200 rounds the same on each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    const QStringList vocabulary = {QStringLiteral("a"),        QStringLiteral("message"), QStringLiteral("preview"),
                                    QStringLiteral("Wonderful"), QStringLiteral("ok"),      QStringLiteral("12:30"),
                                    QStringLiteral("unbelievablylongwordthatneverfits"), QStringLiteral("iii"),
                                    QStringLiteral("WWW")};
    for (int round = 0; round < 200; ++round) {
        QStringList input;
        const int count = 1 + random.bounded(40);
        for (int i = 0; i < count; ++i)
            input << vocabulary.at(random.bounded(vocabulary.size()));
        const qreal maxWidth = 60 + random.bounded(200);
        const int maxLines = 1 + random.bounded(3);
        // At most 29, against a width of at least 60, so the last line keeps 31 or more.
        const qreal cut = random.bounded(30);
        const QString text = input.join(QLatin1Char(' '));
        const QStringList lines = metrics.getWords(maxWidth, text, maxLines, cut).split(QLatin1Char('\n'));
        // Splitting an empty result still gives one empty line, which fits as maxLines is at least
        // 1 here.
        ASSERT_LE(lines.size(), maxLines) << text.toStdString();
        for (int i = 0; i < lines.size(); ++i) {
            // A text that ends before its last permitted line is held to the full width
            // throughout.
            const qreal limit = i == maxLines - 1 ? maxWidth - cut : maxWidth;
            // The small allowance absorbs floating-point rounding in the summed advances.
            EXPECT_LE(real.horizontalAdvance(lines.at(i)), limit + 0.001)
                << text.toStdString() << " line " << i << ": " << lines.at(i).toStdString();
        }
    }
}
