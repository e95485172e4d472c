/*
 * Reduces a typed phone number to bare digits, and on request to a form with a leading plus and
 * country code, so that differently typed numbers can be compared.
 */
#include "core/models/contactsmodel.h"

#include <QRegularExpression>

QString ContactsModel::normalizePhoneNumber(const QString& phone, bool withCountryCode) const
{
    static const QRegularExpression separators(QStringLiteral("[\\s|-]"));
    // Needs at least three digits, otherwise nothing matches and the result is empty. The end is
    // not anchored, so text after the last digit group is dropped.
    static const QRegularExpression number(
        QStringLiteral("^\\+?(?<code>\\d?)\\(?(?<prefix>\\d{3})\\)?(?<num>\\d*)"));

    QString text = phone;
    text.remove(separators);
    const bool international = text.startsWith(QLatin1Char('+'));
    const QRegularExpressionMatch match = number.match(text);
    text = match.hasMatch() ? match.captured(QStringLiteral("code")) + match.captured(QStringLiteral("prefix"))
                                  + match.captured(QStringLiteral("num"))
                            : QString();
    if (text.isEmpty())
        return text;

    QString result;
    if (withCountryCode) {
        // "8 912 345-67-89" and "912 345-67-89" both become "+79123456789"; other lengths without
        // a plus give an empty string.
        if (international)
            result = QLatin1Char('+') + text;
        else if (text.size() == 11 && text.startsWith(QLatin1Char('8')))
            result = QStringLiteral("+7") + text.mid(1);
        else if (text.size() == 10)
            result = QStringLiteral("+7") + text;
        else
            return QString();
    } else {
        result = text.startsWith(QLatin1Char('8')) ? text.mid(1) : text;
    }
    qCDebug(lcContactsModel).noquote() << objectName() << "normalizePhoneNumber"
                                       << "phone " << phone;
    return result;
}
