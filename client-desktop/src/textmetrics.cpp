/*
 * Holds a text, a font and elide settings, and computes widths, rectangles and shortened texts
 * from them at each call, so no measured result is cached. A setter given a new value stores it,
 * then emits its own signal and metricsChanged, which makes bindings read the results again. Line
 * layout and the advance getters measure through the virtual textAdvance, so a subclass can change
 * them together.
 */
#include "textmetrics.h"

#include <QStringList>

#include <algorithm>

// metrics_ is built from font_, so font_ must stay declared before it in the class.
TextMetrics::TextMetrics(QObject* parent)
    : QObject(parent)
    , metrics_(font_)
{
}

TextMetrics::~TextMetrics() = default;

void TextMetrics::setFont(const QFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    // Rebuilt before the signals, since a handler reading a width would otherwise still get the
    // old font's.
    metrics_ = QFontMetricsF(font_);
    emit fontChanged();
    emit metricsChanged();
}

void TextMetrics::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
    emit metricsChanged();
}

void TextMetrics::setElide(Qt::TextElideMode mode)
{
    if (mode == elide_)
        return;
    elide_ = mode;
    emit elideChanged();
    emit metricsChanged();
}

void TextMetrics::setElideWidth(qreal width)
{
    if (width == elideWidth_)
        return;
    elideWidth_ = width;
    emit elideWidthChanged();
    emit metricsChanged();
}

qreal TextMetrics::advanceWidth() const
{
    if (text_.isEmpty())
        return 0;
    qreal widest = 0;
    for (const QString& line : text_.split(QLatin1Char('\n'), Qt::KeepEmptyParts))
        widest = std::max(widest, textAdvance(line));
    return widest;
}

qreal TextMetrics::lastLineAdvanceWidth() const
{
    qreal width = 0;
    // Without a line break lastIndexOf gives -1, so mid(0) takes the whole text; after a trailing
    // break the last line is empty and its width 0.
    if (!text_.isEmpty())
        width = textAdvance(text_.mid(text_.lastIndexOf(QLatin1Char('\n')) + 1));
    adjustLastLineWidth(width);
    return width;
}

QRectF TextMetrics::boundingRect() const { return metrics_.boundingRect(text_); }

qreal TextMetrics::width() const { return boundingRect().width(); }

qreal TextMetrics::height() const { return boundingRect().height(); }

QRectF TextMetrics::tightBoundingRect() const { return metrics_.tightBoundingRect(text_); }

QString TextMetrics::elidedText() const { return metrics_.elidedText(text_, elide_, elideWidth_); }

QSizeF TextMetrics::size() const { return metrics_.size(0, text_); }

qreal TextMetrics::textAdvance(const QString& text) const { return metrics_.horizontalAdvance(text); }

QString TextMetrics::ellipsis() const { return QStringLiteral(" ..."); }

void TextMetrics::adjustLastLineWidth(qreal& width) const
{
    if (width > 0)
        width += 4;
}

// Fills lines greedily, with pos carrying the place in words from line to line. With every
// character 1 wide, "one two three four five" in 2 lines of 9 gives "one two", then "three ...":
// "three" plus the ellipsis takes exactly 9, and " four" no longer fits.
QString TextMetrics::getWords(qreal maxWidth, const QString& input, int maxLines, qreal lastLineExtraCut) const
{
    const QString words = input.simplified();
    const qreal ellipsisWidth = textAdvance(ellipsis());
    QString result;
    if (maxLines <= 0)
        return result;
    // Each line but the last takes at least one word unless a word wider than
    // the line stops it; then every later line but the last stays empty.
    // Lines beyond one per word can hold nothing but such empty lines.
    const int lines = static_cast<int>(std::min<qint64>(maxLines, qint64(words.count(QLatin1Char(' '))) + 2));
    int pos = 0;
    bool placed = false;
    for (int n = 0; n < lines && !placed; ++n) {
        QString line;
        const bool lastLine = n == lines - 1;
        bool finished = false;
        if (lastLine) {
            maxWidth -= lastLineExtraCut;
            QString rest = words.mid(pos);
            if (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
            // Tried first because the loop below reserves ellipsis room after every word but the
            // final one, which would cut a rest that fits whole.
            if (textAdvance(rest) <= maxWidth) {
                line = rest;
                finished = true;
            }
        }
        while (!finished) {
            // Ends the outer loop too, so a short text gets no empty lines after it.
            if (pos >= words.size()) {
                placed = true;
                break;
            }
            // After the first word pos rests on the space before the next one, so the search
            // starts one further on.
            const int nextSpace = words.indexOf(QLatin1Char(' '), pos + 1);
            const int end = nextSpace < 0 ? words.size() : nextSpace;
            const QString word = words.mid(pos, end - pos);
            const QString candidate = line.isEmpty() && word.startsWith(QLatin1Char(' ')) ? word.mid(1) : word;
            const qreal width = textAdvance(line + candidate);
            if (lastLine && nextSpace >= 0) {
                if (width + ellipsisWidth > maxWidth) {
                    line += ellipsis();
                    break;
                }
            } else if (width > maxWidth) {
                break;
            }
            line += candidate;
            pos = end;
        }
        if (result.isEmpty())
            result = line;
        else
            result += QLatin1Char('\n') + line;
    }
    return result;
}
