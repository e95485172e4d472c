#include "core/datamodels/contactsrecordviewmodel.h"
#include "recordinglistener.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList sectionIds(const ContactsRecordViewModel& model)
{
    QStringList ids;
    for (qint64 i = 0; i < model.sectionsCount(); ++i)
        ids.append(*model.sectionIdAt(i));
    return ids;
}

}  // namespace

TEST(ContactsRecordViewModelTest, OneSectionPerFirstLetterIgnoringCase)
{
    QMultiMap<QChar, qint64> byLetter;
    byLetter.insert(QChar('a'), 1);
    byLetter.insert(QChar('B'), 2);
    byLetter.insert(QChar('a'), 3);
    byLetter.insert(QChar('c'), 4);
    ContactsRecordViewModel model(byLetter);
    EXPECT_EQ(model.listType(), 0);
    EXPECT_EQ(sectionIds(model), (QStringList{"a", "B", "c"}));
    // Each letter's ids in the map's own order.
    QList<qint64> letterA;
    for (auto it = byLetter.constFind(QChar('a')); it != byLetter.constEnd() && it.key() == QChar('a'); ++it)
        letterA.append(it.value());
    EXPECT_EQ(model.recordIds().mid(0, 2), letterA);

    auto listener = std::make_shared<RecordingListener>();
    model.setListener(listener);
    model.onContactAdded(5, QStringLiteral("Anna"));
    EXPECT_EQ(sectionIds(model), (QStringList{"a", "B", "c"}));
    EXPECT_EQ(listener->take(), QStringList{"inserted 0/2/2 #5"});
    model.onContactAdded(6, QStringLiteral("bob"));
    EXPECT_EQ(listener->take(), QStringList{"inserted 1/1/4 #6"});
}

TEST(ContactsRecordViewModelTest, UpperAndLowerCaseInTheConstructorShareOneSection)
{
    QMultiMap<QChar, qint64> byLetter;
    byLetter.insert(QChar('a'), 1);
    byLetter.insert(QChar('A'), 2);
    ContactsRecordViewModel model(byLetter);
    // 'A' sorts before 'a' in the map, so it names the section.
    EXPECT_EQ(sectionIds(model), QStringList{"A"});
    EXPECT_EQ(model.recordIds(), (QList<qint64>{2, 1}));
}

TEST(ContactsRecordViewModelTest, ChangedContactStaysPutAndAnAbsentOneIsAdded)
{
    QMultiMap<QChar, qint64> byLetter;
    byLetter.insert(QChar('a'), 1);
    ContactsRecordViewModel model(byLetter);
    auto listener = std::make_shared<RecordingListener>();
    model.setListener(listener);

    model.onContactChanged(1, QStringLiteral("Zoe"));
    EXPECT_EQ(listener->take(), QStringList{"changed 0/0/0 #1"});
    EXPECT_EQ(sectionIds(model), QStringList{"a"});

    model.onContactChanged(2, QStringLiteral("zed"));
    EXPECT_EQ(listener->take(), QStringList{"inserted 1/0/1 #2"});
    EXPECT_EQ(sectionIds(model), (QStringList{"a", "z"}));

    model.onContactRemoved(1);
    EXPECT_EQ(listener->take(), QStringList{"deleted 0/0/0 #1"});
    EXPECT_EQ(sectionIds(model), QStringList{"z"});
}

TEST(ContactsRecordViewModelTest, EmptyDisplayNameIsReportedAndFiledUnderNul)
{
    ContactsRecordViewModel model({});
    testing::internal::CaptureStderr();
    model.onContactAdded(9, QString());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[DCHECK "), std::string::npos) << out;
    ASSERT_EQ(model.sectionsCount(), 1);
    EXPECT_EQ(*model.sectionIdAt(qint64(0)), QString(QChar(u'\0')));
    EXPECT_EQ(model.sectionIdAt(qint64(0))->size(), 1);
}
