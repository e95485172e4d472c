#pragma once

#include "messenger/text/textentity.h"

#include <QList>
#include <QString>

#include <functional>

namespace CoreApi {

// Turns one piece of text, covered by the entity (or by a blank Unknown
// entity where no entity covers it), into rich text.
using TextEntityFormatter = std::function<QString(const QString& piece, const TextEntity& entity)>;

// Runs each piece of the text through the chain of formatters in order.
// Entities that do not fit the text are ignored, and an entity that starts
// inside an earlier one only formats what is left of it, so no text is
// repeated or lost whatever the entity list holds.
QString renderTextWithEntities(const QString& text, const QList<TextEntity>& sortedEntities,
                               const QList<TextEntityFormatter>& formatters);

// HTML-escapes the piece, then turns line feeds into "<br>".
QString htmlEscapeFormatter(const QString& piece, const TextEntity& entity);
// InlineUrl: a link to the piece; TextUrl: a link to the entity's "url".
QString urlLinkFormatter(const QString& piece, const TextEntity& entity);
// PhoneNumber: a "tel:" link to the number's digits; Email: a "mailto:" link.
QString phoneEmailLinkFormatter(const QString& piece, const TextEntity& entity);
// Bold: <b>..</b>; Italic: <i>..</i>.
QString boldItalicFormatter(const QString& piece, const TextEntity& entity);

// Only these schemes become clickable links: texts and entity documents come
// from other people.
bool isActiveLinkScheme(const QString& target);

} // namespace CoreApi
