/*
 * Runs a list of QVariants through the StorageValues conversions and compares each result with
 * that of QVariant's own conversion. The list mixes integers at and beyond the int limits,
 * doubles, text, bytes, typed nulls and an invalid variant, and every value goes through every
 * conversion, including those that do not suit its type.
 */
#include "core/storages/storagevalues.h"

#include <gtest/gtest.h>

#include <limits>

// The loads' conversions must give what QVariant's own give for every value
// a column can hand over.
TEST(StorageValuesTest, ConvertAsQVariantDoes)
{
    // A high surrogate without its partner has no valid UTF-8 form, so the conversion to bytes has
    // to substitute something, and must do it as QVariant does.
    QString loneSurrogate;
    loneSurrogate.append(QChar(0xD800));
    loneSurrogate.append(QLatin1Char('a'));
    // 2147483648 and -2147483649 lie one step outside the int range. 1099511627781 is 2^40 + 5, so
    // its low 32 bits alone would read as 5.
    const QVariant values[] = {
        QVariant(qlonglong(0)),
        QVariant(qlonglong(1)),
        QVariant(qlonglong(-1)),
        QVariant(qlonglong(2147483648LL)),
        QVariant(qlonglong(-2147483649LL)),
        QVariant(qlonglong(1099511627781LL)),
        QVariant(std::numeric_limits<qlonglong>::min()),
        QVariant(std::numeric_limits<qlonglong>::max()),
        QVariant(QVariant::LongLong),
        QVariant(2.5),
        QVariant(-2.5),
        QVariant(QStringLiteral("12")),
        QVariant(QStringLiteral("true")),
        QVariant(QStringLiteral("0")),
        QVariant(QString()),
        QVariant(QStringLiteral("")),
        QVariant(QString::fromUtf8("h\xc3\xa9llo")),
        QVariant(loneSurrogate),
        QVariant(QVariant::String),
        QVariant(QByteArray("\x01\x00\x02", 3)),
        QVariant(QByteArray()),
        QVariant(QVariant::ByteArray),
        QVariant(),
    };
    for (const QVariant& value : values) {
        EXPECT_EQ(StorageValues::toInt64(value), value.toLongLong()) << value.toString().toStdString();
        EXPECT_EQ(StorageValues::toInt(value), value.toInt()) << value.toString().toStdString();
        EXPECT_EQ(StorageValues::toBool(value), value.toBool()) << value.toString().toStdString();
        const QByteArray bytes = StorageValues::toBytes(value);
        EXPECT_EQ(bytes, value.toByteArray()) << value.toString().toStdString();
        // QByteArray's equality treats null and empty as the same, so nullness needs its own
        // check.
        EXPECT_EQ(bytes.isNull(), value.toByteArray().isNull()) << value.toString().toStdString();
    }
}
