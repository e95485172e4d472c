#pragma once

#include "messenger/text/textentity.h"

#include <QList>
#include <QString>

namespace CoreApi {

// The given entities plus the web links, "tel:" links, phone numbers and
// e-mail addresses found in the parts of the text no entity covers, sorted.
// Given entities that do not fit the text are left out.
QList<TextEntity> detectTextEntities(const QString& text, const QList<TextEntity>& entities = {});

} // namespace CoreApi
