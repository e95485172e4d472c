/*
 * Puts a chat's sort date and id on one line; an invalid date prints as nothing.
 */
#include "providers/chatmetainformation.h"

#include <QLocale>

QString ChatMetaInformation::description() const
{
    return QLocale().toString(orderKey(), QLocale::ShortFormat) + QStringLiteral(" | ") + QString::number(chatId);
}
