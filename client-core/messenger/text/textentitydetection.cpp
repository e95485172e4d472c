#include "messenger/text/textentitydetection.h"

#include <QRegularExpression>
#include <QVector>

#include <algorithm>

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
    // Used instead of the pattern where no "@" ahead could end a user-information part.
    const QRegularExpression* withoutUserInfo;
};

// The text being searched, and for every position the first "@" at or after
// it that a host name could follow (a letter or digit, then more host
// characters holding one). Characters outside ASCII count as letters, so the
// test never says no where the pattern could say yes.
struct Subject {
    QString text;
    QVector<int> nextHostAt;
    QVector<int> nextBlankOrTab;
};

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool mayBeHostStart(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool mayBeHostCharacter(QChar c)
{
    return mayBeHostStart(c) || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

Subject makeSubject(const QString& text)
{
    Subject subject{text, QVector<int>(text.size() + 1, text.size()), QVector<int>(text.size() + 1, text.size())};
    // Lone surrogates become U+FFFD (same length, so positions hold): the
    // matcher is told the subject is valid UTF-16 and need not check it on
    // every search.
    QChar* data = subject.text.data();
    for (int i = 0; i < subject.text.size(); ++i) {
        if (data[i].isHighSurrogate() && i + 1 < subject.text.size() && data[i + 1].isLowSurrogate())
            ++i;
        else if (data[i].isSurrogate())
            data[i] = QChar::ReplacementCharacter;
    }
    int next = text.size();
    for (int i = text.size() - 1; i >= 0; --i) {
        if (data[i] == QLatin1Char('@') && i + 1 < text.size() && mayBeHostStart(data[i + 1])) {
            bool rest = false;
            for (int j = i + 2; j < text.size() && mayBeHostCharacter(data[j]) && !rest; ++j)
                rest = mayBeHostStart(data[j]);
            if (rest)
                next = i;
        }
        subject.nextHostAt[i] = next;
        subject.nextBlankOrTab[i] = isBlankOrTab(data[i]) ? i : subject.nextBlankOrTab[i + 1];
    }
    return subject;
}

const QString kSchemes = QStringLiteral("((?:http|https|smb|ftp|zorvek)://|mailto:)");
const QString kUserInfo = QStringLiteral("((?:[^/: \\t]+:)?[^/ \\t@]+@)?");
const QString kHostAndRest = QStringLiteral(
    "[[:alnum:]\\p{L}]{1}[[:word:]\\p{L}\\-.]{0,}[[:alnum:]\\p{L}]{1,}(:[[:digit:]]{1,5})?"
    "((/[[:word:]\\p{L}\\-./&()%+:\\{\\}\\[\\]]{1,})?[[:word:]\\p{L}()/\\{\\}]{1,})?"
    "(\\?([[:word:]\\-]{1,}=([[:word:]\\-~%$'()\\*+=\\p{L}()\\{\\}/!.,;:@?%]){0,})?"
    "(&{1,}[[:word:]\\-]{1,}=([[:word:]\\-~%$'()\\*+=\\p{L}()\\{\\}/!.,;:@?%]){0,}){0,})?"
    "(#[[:word:]\\-~%$&'()\\*+=\\p{L}()\\{\\}/!.,;:@?]{0,})?");

const QRegularExpression& webLinkPattern()
{
    static const QRegularExpression re(kSchemes + kUserInfo + kHostAndRest, QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The same without the user-information part. Where the searched text holds
// no "@" that a host name could follow, that part can never match and this
// pattern finds exactly the same; it spares the scan to the next "@" or "/"
// that the user-information part makes from every scheme, which is what makes
// a long text of "mailto:" words slow.
const QRegularExpression& webLinkPatternWithoutUserInfo()
{
    static const QRegularExpression re(kSchemes + kHostAndRest, QRegularExpression::CaseInsensitiveOption);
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

Match searchOnce(const Pass& pass, const Subject& subject, int from, int to)
{
    const QRegularExpression& pattern =
        pass.withoutUserInfo && subject.nextHostAt[from] >= to ? *pass.withoutUserInfo : pass.pattern;
    // The searched part is a subject of its own: anchors see only it.
    const QRegularExpressionMatch m = pattern.match(subject.text.midRef(from, to - from), 0,
                                                    QRegularExpression::NormalMatch,
                                                    QRegularExpression::DontCheckSubjectStringMatchOption);
    Match result;
    if (m.hasMatch() && m.capturedLength() > 0) {
        result.start = from + m.capturedStart();
        result.length = m.capturedLength();
    }
    return result;
}

Match search(const Pass& pass, const Subject& subject, int from, int to)
{
    const QString& text = subject.text;
    if (!pass.withinSegments)
        return searchOnce(pass, subject, from, to);
    int position = from;
    while (position < to) {
        while (position < to && isBlankOrTab(text.at(position)))
            ++position;
        const int segmentEnd = std::min(to, subject.nextBlankOrTab[position]);
        if (segmentEnd - position >= kMinMatchLength) {
            const Match m = searchOnce(pass, subject, position, segmentEnd);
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

// Ranges are taken in order and handed on to the next pass in order; the
// range being searched is split as matches are accepted in it.
void runPass(const Pass& pass, const Subject& subject, QVector<Range>& ranges, QList<TextEntity>& found)
{
    const QString& text = subject.text;
    QVector<Range> next;
    next.reserve(ranges.size());
    for (Range range : qAsConst(ranges)) {
        if (range.end - range.start < kMinSearchLength) {
            next.append(range);
            continue;
        }
        int position = range.start;
        bool removed = false;
        while (true) {
            const Match m = search(pass, subject, position, range.end);
            if (!m.found())
                break;
            if (!isBoundaryAt(text, m.start - 1) || !isBoundaryAt(text, m.start + m.length)) {
                // Stepping by the match's length finds the same match again
                // until the position passes its start: take all steps at once.
                position += m.length * ((m.start - position) / m.length + 1);
                if (range.end - position < kMinSearchLength)
                    break;
                continue;
            }
            const int length = trimmedLength(text, m.start, m.length);
            if (length <= 0)
                break;
            const int matchEnd = m.start + length;
            found.append(TextEntity(pass.type, m.start, matchEnd));
            if (m.start == range.start && length == range.end - range.start) {
                removed = true;
                break;
            }
            if (m.start == range.start) {
                range.start = matchEnd;
            } else {
                // Text that rejected matches stepped over leaves the free ranges.
                const Range before{position, m.start};
                if (matchEnd < range.end) {
                    next.append(before);
                    range.start = matchEnd;
                } else {
                    range = before;
                }
            }
            position = matchEnd;
            if (range.end - position < kMinSearchLength)
                break;
        }
        if (!removed)
            next.append(range);
    }
    ranges = next;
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
        {webLinkPattern(), TextEntity::InlineUrl, true, &webLinkPatternWithoutUserInfo()},
        {telLinkPattern(), TextEntity::InlineUrl, true, nullptr},
        {phoneNumberPattern(), TextEntity::PhoneNumber, false, nullptr},
        {emailPattern(), TextEntity::Email, true, nullptr},
    };
    const Subject subject = makeSubject(text);
    for (const Pass& pass : passes)
        runPass(pass, subject, ranges, result);

    sortTextEntities(result);
    return result;
}

} // namespace CoreApi
