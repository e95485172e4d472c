#include "messenger/text/textentitydetection.h"

#include <QRegularExpression>
#include <QVector>

namespace CoreApi {

namespace {

// Text shorter than this is never searched.
constexpr int kMinSearchLength = 5;
// No pattern matches fewer characters ("a@bc").
constexpr int kMinMatchLength = 4;

struct Range {
    int start;
    int end;
};

struct Match {
    int start = -1;
    int length = 0;
    bool found() const { return start >= 0; }
};

struct Pass {
    const QRegularExpression& pattern;
    TextEntity::Type type;
    // Matches never hold a blank or a tab, so the search may run over one
    // blank-free segment at a time with the same result.
    bool withinSegments;
};

const QRegularExpression& webLinkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("((?:http|https|smb|ftp|zorvek)://|mailto:)((?:[^/: \\t]+:)?[^/ \\t@]+@)?"
                       "[[:alnum:]\\p{L}]{1}[[:word:]\\p{L}\\-.]{0,}[[:alnum:]\\p{L}]{1,}(:[[:digit:]]{1,5})?"
                       "((/[[:word:]\\p{L}\\-./&()%+:\\{\\}\\[\\]]{1,})?[[:word:]\\p{L}()/\\{\\}]{1,})?"
                       "(\\?([[:word:]\\-]{1,}=([[:word:]\\-~%$'()\\*+=\\p{L}()\\{\\}/!.,;:@?%]){0,})?"
                       "(&{1,}[[:word:]\\-]{1,}=([[:word:]\\-~%$'()\\*+=\\p{L}()\\{\\}/!.,;:@?%]){0,}){0,})?"
                       "(#[[:word:]\\-~%$&'()\\*+=\\p{L}()\\{\\}/!.,;:@?]{0,})?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& telLinkPattern()
{
    static const QRegularExpression re(QStringLiteral("tel:\\+[[:digit:]]{8,15}"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& phoneNumberPattern()
{
    static const QRegularExpression re(
        QStringLiteral("((?:[+][[:digit:]]{8,15})|(?:[+](?:[[:digit:]]{1,3} ?\\([[:digit:]]{1,3}\\) ?)?"
                       "[[:digit:]]{1,3}(?:[- ][[:digit:]]{1,6}){2,4}))"));
    return re;
}

// The two look-behinds only skip start positions inside a local part whose
// earlier start already failed (a run of letters and digits with separators
// reaches the same "@" from any of its positions), so the leftmost match is
// unchanged while a long run is scanned once instead of once per position.
const QRegularExpression& emailPattern()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![[:alnum:]])(?<![[:alnum:]][-.\\+!%'])"
                       "(?:[[:alnum:]]{1,}(?:[-.\\+!%'][[:alnum:]]{1,})*@[[:alnum:]\\p{L}]{1}"
                       "[[:word:]\\p{L}\\-.]{0,}[[:alnum:]\\p{L}]{1,})"));
    return re;
}

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isBoundaryAt(const QString& text, int index)
{
    if (index < 0 || index >= text.size())
        return true;
    const QChar c = text.at(index);
    if (c.isSpace())
        return true;
    switch (c.unicode()) {
    case '"': case '\'': case ':': case ';': case '.': case ',': case '!': case '?': case '|':
    case '>': case '<': case '+': case '&': case '*': case '(': case '{': case '[':
        return true;
    default:
        return false;
    }
}

int trimmedLength(const QString& text, int start, int length)
{
    while (length > 0) {
        const QChar last = text.at(start + length - 1);
        switch (last.unicode()) {
        case '.': case ',': case '!': case '?': case ':': case ';': case '<': case '>': case '"': case '\'':
            --length;
            continue;
        default:
            break;
        }
        QChar opening;
        if (last == QLatin1Char(')'))
            opening = QLatin1Char('(');
        else if (last == QLatin1Char('}'))
            opening = QLatin1Char('{');
        else if (last == QLatin1Char(']'))
            opening = QLatin1Char('[');
        else
            break;
        const QStringRef match = text.midRef(start, length);
        if (match.count(last) <= match.count(opening))
            break;
        --length;
    }
    return length;
}

Match searchOnce(const QRegularExpression& pattern, const QString& text, int from, int to)
{
    // The searched part is a subject of its own: anchors see only it.
    const QRegularExpressionMatch m = pattern.match(text.midRef(from, to - from));
    Match result;
    if (m.hasMatch() && m.capturedLength() > 0) {
        result.start = from + m.capturedStart();
        result.length = m.capturedLength();
    }
    return result;
}

Match search(const Pass& pass, const QString& text, int from, int to)
{
    if (!pass.withinSegments)
        return searchOnce(pass.pattern, text, from, to);
    int position = from;
    while (position < to) {
        while (position < to && isBlankOrTab(text.at(position)))
            ++position;
        int segmentEnd = position;
        while (segmentEnd < to && !isBlankOrTab(text.at(segmentEnd)))
            ++segmentEnd;
        if (segmentEnd - position >= kMinMatchLength) {
            const Match m = searchOnce(pass.pattern, text, position, segmentEnd);
            if (m.found())
                return m;
        }
        position = segmentEnd;
    }
    return Match();
}

QVector<Range> freeRanges(const QList<TextEntity>& sorted, int textLength)
{
    QVector<Range> ranges;
    int cursor = 0;
    for (const TextEntity& entity : sorted) {
        if (entity.begin() > cursor)
            ranges.append({cursor, entity.begin()});
        cursor = std::max(cursor, entity.end());
    }
    if (cursor < textLength)
        ranges.append({cursor, textLength});
    return ranges;
}

void runPass(const Pass& pass, const QString& text, QVector<Range>& ranges, QList<TextEntity>& found)
{
    int i = 0;
    while (i < ranges.size()) {
        if (ranges[i].end - ranges[i].start < kMinSearchLength) {
            ++i;
            continue;
        }
        int position = ranges[i].start;
        bool rangeRemoved = false;
        while (true) {
            const int rangeEnd = ranges[i].end;
            const Match m = search(pass, text, position, rangeEnd);
            if (!m.found())
                break;
            if (!isBoundaryAt(text, m.start - 1) || !isBoundaryAt(text, m.start + m.length)) {
                // Stepping by the match's length finds the same match again
                // until the position passes its start: take all steps at once.
                position += m.length * ((m.start - position) / m.length + 1);
                if (rangeEnd - position < kMinSearchLength)
                    break;
                continue;
            }
            const int length = trimmedLength(text, m.start, m.length);
            if (length <= 0)
                break;
            const int matchEnd = m.start + length;
            found.append(TextEntity(pass.type, m.start, matchEnd));
            if (m.start == ranges[i].start && length == rangeEnd - ranges[i].start) {
                ranges.remove(i);
                rangeRemoved = true;
                break;
            }
            if (m.start == ranges[i].start) {
                ranges[i].start = matchEnd;
            } else {
                // Text that rejected matches stepped over leaves the free ranges.
                ranges[i] = {position, m.start};
                if (matchEnd < rangeEnd) {
                    ranges.insert(i + 1, {matchEnd, rangeEnd});
                    ++i;
                }
            }
            position = matchEnd;
            if (ranges[i].end - position < kMinSearchLength)
                break;
        }
        if (!rangeRemoved)
            ++i;
    }
}

} // namespace

QList<TextEntity> detectTextEntities(const QString& text, const QList<TextEntity>& entities)
{
    QList<TextEntity> result;
    for (const TextEntity& entity : entities) {
        if (entity.begin() >= 0 && entity.begin() <= entity.end() && entity.end() <= text.size())
            result.append(entity);
    }
    sortTextEntities(result);
    QVector<Range> ranges = freeRanges(result, text.size());

    const Pass passes[] = {
        {webLinkPattern(), TextEntity::InlineUrl, true},
        {telLinkPattern(), TextEntity::InlineUrl, true},
        {phoneNumberPattern(), TextEntity::PhoneNumber, false},
        {emailPattern(), TextEntity::Email, true},
    };
    for (const Pass& pass : passes)
        runPass(pass, text, ranges, result);

    sortTextEntities(result);
    return result;
}

} // namespace CoreApi
