#include "int64conversions.h"

#include "int64.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// The only use of a private Qt interface in the program: QML has no public
// way to turn a property literal into a type of the program's own.
#include <QtQml/private/qqmlmetatype_p.h>

namespace {

Int64 int64FromText(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return Int64(ok ? value : 0);
}

QVariant int64FromQmlLiteral(const QString& text)
{
    return QVariant::fromValue(int64FromText(text));
}

}  // namespace

void registerInt64Conversions()
{
    const int type = qRegisterMetaType<Int64>("Int64");
    QQmlMetaType::registerCustomStringConverter(type, &int64FromQmlLiteral);
    QMetaType::registerConverter<Int64, QString>([](Int64 id) { return QString::number(id.value); });
    QMetaType::registerConverter<int, Int64>([](int value) { return Int64(value); });
    QMetaType::registerConverter<QString, Int64>(&int64FromText);
}
