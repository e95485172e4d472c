#include "htmllink.h"

QString makeHtmlLink(const QString& url, const QString& text)
{
    static const QString pattern = QStringLiteral("<a href=\"%1\">%2</a>");
    QString href = url.toHtmlEscaped();
    href.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    // Both in one pass, so a "%2" inside the address stays as it is.
    return pattern.arg(href, text);
}
