/*
 * Checks both hash widths against a table of reference values, rebuilding each input from the
 * length in its first column.
 */
#include "core/utils/cityhash.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <vector>

// Reference values of CityHash 1.1 for inputs whose byte k is (k*31 + n) mod 256.
TEST(CityHashTest, MatchesVersionOnePointOneReferenceValues)
{
    QFile file(QStringLiteral(ZORVEK_SHARED_DIR "/testdata/cityhash-1.1.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing " << file.fileName().toStdString();
    int checked = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        const int n = fields[0].toInt();
        std::vector<char> input(static_cast<size_t>(n));
        // For n = 3 the bytes are 3, 34 and 65; a length of 0 skips the loop and hashes the empty
        // input.
        for (int k = 0; k < n; ++k)
            input[static_cast<size_t>(k)] = static_cast<char>((k * 31 + n) % 256);
        SCOPED_TRACE(n);
        EXPECT_EQ(cityHash64(input.data(), input.size()), fields[1].toULongLong(nullptr, 16));
        const CityHash128Value value = cityHash128(input.data(), input.size());
        EXPECT_EQ(value.low, fields[2].toULongLong(nullptr, 16));
        EXPECT_EQ(value.high, fields[3].toULongLong(nullptr, 16));
        ++checked;
    }
    // Without a lower bound, a table that was cut short or held only comments would pass with
    // little or nothing compared.
    EXPECT_GT(checked, 80);
}
