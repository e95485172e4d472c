#pragma once

#include <QString>

// "<a href=\"url\">text</a>". The href is escaped here, so an address cannot
// close its attribute; the text must arrive escaped.
QString makeHtmlLink(const QString& url, const QString& text);
