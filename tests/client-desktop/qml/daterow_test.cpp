#include "qmlscene.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QQmlComponent>
#include <QQuickItem>

#include <ctime>
#include <memory>

namespace {

// The day row above a chat's messages names their day in the user's own time
// zone, east or west of UTC.
class DateRowTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        saved_ = qgetenv("TZ");
        qputenv("TZ", GetParam());
        tzset();
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine_);
    }
    void TearDown() override
    {
        if (saved_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
        tzset();
    }

    QString labelOf(const QDate& date)
    {
        QQmlComponent component(&engine_);
        component.setData("import \"qrc:/qml/ChatList\"\nDateDelegate {}", QUrl(QStringLiteral("qrc:/daterow.qml")));
        std::unique_ptr<QObject> row(component.create());
        EXPECT_TRUE(row) << qPrintable(component.errorString());
        if (!row)
            return {};
        // As the conversation's model hands it over: a QDate.
        row->setProperty("date", QVariant(date));
        return row->property("label").toString();
    }

    QQmlEngine engine_;
    QByteArray saved_;
};

TEST_P(DateRowTest, TodayAndYesterdayAreNamedAsTheyAreHere)
{
    const QDate today = QDate::currentDate();
    EXPECT_EQ(labelOf(today), QStringLiteral("Today")) << GetParam();
    EXPECT_EQ(labelOf(today.addDays(-1)), QStringLiteral("Yesterday")) << GetParam();
    const QDate older = today.addDays(-10);
    EXPECT_EQ(labelOf(older), QLocale().toString(older, QLocale::LongFormat)) << GetParam();
}

// New York, UTC, Tokyo, and the far ends of the zones in use.
INSTANTIATE_TEST_SUITE_P(Zones, DateRowTest,
                         ::testing::Values("EST5", "UTC0", "JST-9", "ZRV+11", "ZRV-14"));

}  // namespace
