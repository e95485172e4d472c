/*
 * Checks user names, e-mail addresses, phone numbers and display names, and cleans display names.
 * Each validator runs its tests in a fixed order and returns the first verdict that applies, so
 * the order decides what a text with several problems reports. Simple shapes are left to shared
 * regular expressions, while the e-mail domain is stepped through by hand.
 */
#include "messenger/text/inputvalidators.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

namespace CoreApi {

namespace {

constexpr int kMaxUsernameLength = 250;
constexpr int kMinUsernameLength = 3;
constexpr int kMinEmailLength = 7;
constexpr int kMaxEmailLength = 255;
// The phone limits include the leading plus, leaving 8 to 15 units after it.
constexpr int kMinPhoneLength = 9;
constexpr int kMaxPhoneLength = 16;
constexpr int kMinDisplayNameLength = 3;
constexpr int kMaxDisplayNameLength = 50;

// Function-local statics: compiled once on first use, thread-safely.
const QRegularExpression& usernamePattern()
{
    // The $ sits inside the optional group, so a letter at the start is enough for a match;
    // validateUsername therefore also compares the matched text with the whole input.
    static const QRegularExpression re(QStringLiteral("^[[:alpha:]]([[:alnum:]._]*[[:alnum:]]+$)?"));
    return re;
}

const QRegularExpression& emailLocalPartPattern()
{
    static const QRegularExpression re(QStringLiteral("^[[:alnum:]._%+-]+$"));
    return re;
}

const QRegularExpression& alnumOrDashPattern()
{
    static const QRegularExpression re(QStringLiteral("^[[:alnum:]-]$"));
    return re;
}

const QRegularExpression& alphaPattern()
{
    static const QRegularExpression re(QStringLiteral("^[[:alpha:]]$"));
    return re;
}

// Bell, form feed, line feed, carriage return, tab and every vertical space.
const QRegularExpression& controlCharactersPattern()
{
    static const QRegularExpression re(QStringLiteral("\\a|\\f|\\n|\\r|\\t|\\v"));
    return re;
}

bool isAlnumOrDash(const QString& codePoint)
{
    return alnumOrDashPattern().match(codePoint).hasMatch();
}

bool isAlpha(const QString& codePoint)
{
    return alphaPattern().match(codePoint).hasMatch();
}

// The domain of an address must match
//   ^[[:alnum:]-]+\.(?:[[:alnum:]-]{1,}.)*[[:alpha:]]{2}[[:alnum:]-]*$
// whose unescaped "." stands for any character but a line feed. Run as a
// backtracking regular expression that nested group is exponential on a
// domain of digits, so the same language is recognised by stepping a small
// automaton once over the text.
bool domainMatches(const QString& domain)
{
    QStringList chars;  // code points, so classes see whole characters
    for (int i = 0; i < domain.size(); ++i) {
        const int width = domain.at(i).isHighSurrogate() && i + 1 < domain.size() && domain.at(i + 1).isLowSurrogate() ? 2 : 1;
        chars.append(domain.mid(i, width));
        i += width - 1;
    }
    // "$" also matches before a final line feed.
    int count = chars.size();
    if (count > 0 && chars.last() == QLatin1String("\n"))
        --count;

    int i = 0;
    while (i < count && isAlnumOrDash(chars.at(i)))
        ++i;
    if (i == 0 || i >= count || chars.at(i) != QLatin1String("."))
        return false;
    ++i;

    // States: at a group or tail start; inside a group's run; one tail letter
    // read; tail complete (accepting).
    bool atStart = true, inRun = false, oneLetter = false, tail = false;
    // Several states can hold at once, one for each way of reading the text so far. In b.co, c
    // starts both a run and a tail, and o completes the tail. In b.c1, the digit continues the run
    // but cannot be the second letter, so the text ends without acceptance.
    for (; i < count; ++i) {
        const QString& c = chars.at(i);
        const bool word = isAlnumOrDash(c);
        const bool letter = word && isAlpha(c);
        const bool any = c != QLatin1String("\n");
        // A run followed by any character but a line feed may close its group here. All four next
        // values come from the old states, so none may be assigned before the last is computed.
        const bool nextAtStart = inRun && any;
        const bool nextInRun = (atStart || inRun) && word;
        const bool nextOneLetter = atStart && letter;
        const bool nextTail = (oneLetter && letter) || (tail && word);
        atStart = nextAtStart;
        inRun = nextInRun;
        oneLetter = nextOneLetter;
        tail = nextTail;
        // With no state left, no further text could lead to a match.
        if (!atStart && !inRun && !oneLetter && !tail)
            return false;
    }
    return tail;
}

QString withoutControlCharacters(const QString& text)
{
    QString result = text;
    result.remove(controlCharactersPattern());
    return result;
}

} // namespace

InputValidator::Result validateUsername(const QString& text)
{
    if (text.isEmpty())
        return InputValidator::TooShort;
    if (text.size() > kMaxUsernameLength)
        return InputValidator::TooLong;
    const QRegularExpressionMatch match = usernamePattern().match(text);
    // For a-b the pattern matches just a, and the comparison turns that into InvalidCharacters.
    if (!match.hasMatch() || match.captured(0) != text)
        return InputValidator::InvalidCharacters;
    // Tested after the pattern, so a two-character text with a bad character reports the
    // character, not the length.
    if (text.size() < kMinUsernameLength)
        return InputValidator::TooShort;
    return InputValidator::Ok;
}

InputValidator::Result validateEmail(const QString& input)
{
    const QString text = input.trimmed();
    if (text.size() < kMinEmailLength)
        return InputValidator::TooShort;
    // A missing @ or dot is reported as unfinished input, not as a bad character.
    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1Char('.')))
        return InputValidator::TooShort;
    if (text.count(QLatin1Char('@')) > 1)
        return InputValidator::InvalidCharacters;
    if (text.size() > kMaxEmailLength)
        return InputValidator::TooLong;
    if (text.contains(QLatin1String("..")))
        return InputValidator::InvalidCharacters;
    const int at = text.indexOf(QLatin1Char('@'));
    const QString local = text.left(at);
    const QString domain = text.mid(at + 1);
    if (local.size() < 2 || domain.size() < 2)
        return InputValidator::TooShort;
    // Empty parts are skipped, so the domain ab.com. gets past this check; domainMatches then
    // rejects its final dot.
    const QStringList pieces = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.last().size() < 2)
        return InputValidator::TooShort;
    if (!emailLocalPartPattern().match(local).hasMatch() || !domainMatches(domain))
        return InputValidator::InvalidCharacters;
    return InputValidator::Ok;
}

InputValidator::Result validatePhoneNumber(const QString& text)
{
    if (text.isEmpty())
        return InputValidator::TooShort;
    if (!text.startsWith(QLatin1Char('+')))
        return InputValidator::InvalidCharacters;
    if (text.size() < kMinPhoneLength)
        return InputValidator::TooShort;
    if (text.size() > kMaxPhoneLength)
        return InputValidator::TooLong;
    // Code points let a numeral outside the 16-bit range be tested whole instead of as two
    // surrogates.
    const QVector<uint> codePoints = text.mid(1).toUcs4();
    for (uint c : codePoints) {
        if (!QChar::isNumber(c))
            return InputValidator::InvalidCharacters;
    }
    return InputValidator::Ok;
}

InputValidator::Result validateDisplayName(const QString& text)
{
    // This must look at the raw text, since simplified() would turn tabs and line feeds into plain
    // spaces.
    if (text.contains(controlCharactersPattern()))
        return InputValidator::InvalidCharacters;
    const int length = text.simplified().size();
    if (length < kMinDisplayNameLength)
        return InputValidator::TooShort;
    if (length > kMaxDisplayNameLength)
        return InputValidator::TooLong;
    return InputValidator::Ok;
}

QString sanitizeDisplayName(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Removal comes before collapsing, so a tab between a and b gives ab, not two words. Just the
    // upper limit is applied; the result may still be too short for validateDisplayName.
    QString result = withoutControlCharacters(text).simplified().left(kMaxDisplayNameLength);
    // Never end in half of a surrogate pair.
    if (!result.isEmpty() && result.at(result.size() - 1).isHighSurrogate())
        result.chop(1);
    return result;
}

} // namespace CoreApi
