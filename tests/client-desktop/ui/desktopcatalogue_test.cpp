// The desktop's own texts, built in C++ from marked sources, come out of the
// program's Russian catalogue.
#include "models/messageentrytypes.h"
#include "presenters/callpresenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSharedPointer>
#include <QTranslator>

namespace {

QSharedPointer<CallMessageEntry> russianCallEntry(bool incoming, int result)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(71);
    ghost.type = MessageEntry::Call;
    ghost.callPart = MessageEntry::CallPart{22000, incoming, result};
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost)).dynamicCast<CallMessageEntry>();
}

TEST(DesktopCatalogueTest, CallWindowAndCallEntryTextsAreRussian)
{
    QTranslator russian;
    ASSERT_TRUE(russian.load(QStringLiteral(":/i18n/client-desktop_ru_RU.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&russian));

    const auto outgoing = russianCallEntry(false, 4);
    ASSERT_TRUE(outgoing);
    EXPECT_EQ(outgoing->text(), QStringLiteral("Исходящий звонок"));
    EXPECT_EQ(russianCallEntry(true, 0)->text(), QStringLiteral("Входящий звонок"));
    EXPECT_EQ(CallPresenter::stateText(1), QStringLiteral("Исходящий звонок"));
    EXPECT_EQ(CallPresenter::stateText(3), QStringLiteral("Идёт звонок"));
    EXPECT_EQ(CallPresenter::stateText(0), QStringLiteral("Звонок завершён"));
    EXPECT_EQ(QCoreApplication::translate("MessageEntry", "%1 left the group"), QStringLiteral("%1 покидает группу"));

    QCoreApplication::removeTranslator(&russian);
}

// The question before a link whose words hide its address opens.
TEST(DesktopCatalogueTest, TheLinkQuestionIsRussian)
{
    QTranslator russian;
    ASSERT_TRUE(russian.load(QStringLiteral(":/i18n/client-desktop_ru_RU.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&russian));
    EXPECT_EQ(QCoreApplication::translate("RichMessageText", "Open this link?"), QStringLiteral("Открыть эту ссылку?"));
    EXPECT_EQ(QCoreApplication::translate("RichMessageText", "Open"), QStringLiteral("Открыть"));
    QCoreApplication::removeTranslator(&russian);
}

}  // namespace
