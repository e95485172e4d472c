/*
 * Cuts a message text into pieces at entity borders, passes each piece through the caller's chain
 * of formatters and joins the results into rich text. A formatter gets the output of the one
 * before it, so escaping has to come before the link and bold or italic formatters: run later, it
 * would turn their tags into visible text. Link targets are escaped for the quoted attribute
 * separately from the visible piece, and a web link is made only when its scheme is on a short
 * list.
 */
#include "messenger/text/richtextrenderer.h"

#include <QRegularExpression>

#include <algorithm>

namespace CoreApi {

namespace {

const QString kBoldTemplate = QStringLiteral("<b>%2</b>");
const QString kItalicTemplate = QStringLiteral("<i>%2</i>");
const QString kLineBreak = QStringLiteral("<br>");
const QString kLinkTemplate = QStringLiteral("<a href=\"%1\">%2</a>");
const QString kTelPrefix = QStringLiteral("tel:");
const QString kMailtoPrefix = QStringLiteral("mailto:");

// Kept in lower case, because isActiveLinkScheme() lowers the scheme before it compares.
const char* const kActiveSchemes[] = {"http", "https", "mailto", "tel", "zorvek"};

const QRegularExpression& phoneDecorationPattern()
{
    // Matches one hyphen, space or parenthesis. A plus sign is kept, so "+1 (23) 4-5" gives the
    // target "+12345".
    static const QRegularExpression re(QStringLiteral("[- \\(\\)]"));
    return re;
}

// A piece may already be HTML-escaped by an earlier formatter, so its
// ampersands stay; whatever could end the quoted attribute or open a tag is
// replaced.
QString attributeFromPiece(const QString& piece)
{
    QString result;
    result.reserve(piece.size());
    for (const QChar c : piece) {
        switch (c.unicode()) {
        case '"': result += QLatin1String("&quot;"); break;
        case '\'': result += QLatin1String("&#39;"); break;
        case '<': result += QLatin1String("&lt;"); break;
        case '>': result += QLatin1String("&gt;"); break;
        default: result += c;
        }
    }
    return result;
}

// A raw target from an entity document.
QString attributeFromRawText(const QString& text)
{
    // Ampersands go first; done afterwards, this would escape the ones that the other replacements
    // bring in.
    return attributeFromPiece(QString(text).replace(QLatin1Char('&'), QLatin1String("&amp;")));
}

// Both arguments in one pass, so a "%1" or "%2" in the text is left alone.
QString link(const QString& target, const QString& piece)
{
    return kLinkTemplate.arg(target, piece);
}

QString runChain(const QString& piece, const TextEntity& entity, const QList<TextEntityFormatter>& formatters)
{
    QString result = piece;
    for (const TextEntityFormatter& formatter : formatters) {
        // Calling an empty std::function throws, so such a link of the chain is passed over.
        if (formatter)
            result = formatter(result, entity);
    }
    return result;
}

} // namespace

bool isActiveLinkScheme(const QString& target)
{
    const int colon = target.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i) {
        const ushort c = target.at(i).unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits, "+", "-" and "." count only after a leading letter, so "1a:x" is refused here.
        if (!letter && !(i > 0 && other))
            return false;
    }
    const QString scheme = target.left(colon).toLower();
    for (const char* allowed : kActiveSchemes) {
        if (scheme == QLatin1String(allowed))
            return true;
    }
    return false;
}

QString renderTextWithEntities(const QString& text, const QList<TextEntity>& sortedEntities,
                               const QList<TextEntityFormatter>& formatters)
{
    const TextEntity blank;
    QString result;
    int cursor = 0;
    for (const TextEntity& entity : sortedEntities) {
        if (entity.begin() < 0 || entity.end() > text.size() || entity.begin() >= entity.end())
            continue;
        // Nothing is left of an entity that lies wholly in text already written.
        if (entity.end() <= cursor)
            continue;
        // With entities [0, 5) and [3, 8) the second formats only [5, 8), as the cursor already
        // stands at 5.
        const int begin = std::max(entity.begin(), cursor);
        if (cursor < begin)
            result += runChain(text.mid(cursor, begin - cursor), blank, formatters);
        result += runChain(text.mid(begin, entity.end() - begin), entity, formatters);
        cursor = entity.end();
    }
    // An empty text still goes through the chain once, so a formatter that adds something of its
    // own gets its turn.
    if (cursor < text.size() || text.isEmpty())
        result += runChain(text.mid(cursor), blank, formatters);
    return result;
}

QString htmlEscapeFormatter(const QString& piece, const TextEntity&)
{
    // The line break is put in after escaping, or its own angle brackets would be escaped too.
    return piece.toHtmlEscaped().replace(QLatin1Char('\n'), kLineBreak);
}

QString urlLinkFormatter(const QString& piece, const TextEntity& entity)
{
    switch (entity.type()) {
    case TextEntity::InlineUrl:
        // If an overlapping entity has taken the start of the address, the rest has lost its
        // scheme and stays plain text.
        return isActiveLinkScheme(piece) ? link(attributeFromPiece(piece), piece) : piece;
    case TextEntity::TextUrl: {
        const QString url = entity.url();
        // The url comes straight from the attributes and has passed no formatter, so its
        // ampersands need escaping as well.
        return isActiveLinkScheme(url) ? link(attributeFromRawText(url), piece) : piece;
    }
    default:
        return piece;
    }
}

QString phoneEmailLinkFormatter(const QString& piece, const TextEntity& entity)
{
    switch (entity.type()) {
    case TextEntity::PhoneNumber:
        // Only the target loses its decoration; the visible piece stays as written.
        return link(kTelPrefix + attributeFromPiece(QString(piece).remove(phoneDecorationPattern())), piece);
    case TextEntity::Email:
        return link(kMailtoPrefix + attributeFromPiece(piece), piece);
    default:
        return piece;
    }
}

QString boldItalicFormatter(const QString& piece, const TextEntity& entity)
{
    switch (entity.type()) {
    case TextEntity::Bold: return kBoldTemplate.arg(piece);
    case TextEntity::Italic: return kItalicTemplate.arg(piece);
    default: return piece;
    }
}

} // namespace CoreApi
