// The desktop's own texts, built in C++ from marked sources, come out of the
// program's Russian catalogue.
#include "models/messageentrytypes.h"
#include "presenters/callpresenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSharedPointer>
#include <QTranslator>

namespace {

// Fills a ghost record, marks it as a call and lets MessageEntry::create turn it into an entry, so
// the text comes from the created object and not from a hand-made one. The callers vary only the
// direction and the result number.
QSharedPointer<CallMessageEntry> russianCallEntry(bool incoming, int result)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(71);
    ghost.type = MessageEntry::Call;
    ghost.callPart = MessageEntry::CallPart{22000, incoming, result};
    // dynamicCast shares ownership with the temporary pointer, so the entry lives on after it. A
    // created object of another type gives a null pointer, which the test below rules out on its
    // first entry before reading a text.
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost)).dynamicCast<CallMessageEntry>();
}

TEST(DesktopCatalogueTest, CallWindowAndCallEntryTextsAreRussian)
{
    // The application keeps a pointer to an installed translator and does not own it, so the
    // object has to live as long as the lookups that follow.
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
    // A lookup that finds no entry hands back its source text, so a missing translation shows up
    // here as the English words. %1 stays in the result because no argument is put in.
    EXPECT_EQ(QCoreApplication::translate("MessageEntry", "%1 left the group"), QStringLiteral("%1 покидает группу"));
    // The caption under the call's microphone button names the microphone,
    // as the notice beside it does: "звук" reads as the speaker's sound.
    EXPECT_EQ(QCoreApplication::translate("CallWindow", "Mute"), QStringLiteral("Выкл. микрофон"));
    EXPECT_EQ(QCoreApplication::translate("CallWindow", "Unmute"), QStringLiteral("Вкл. микрофон"));

    // Removed at the end so that later tests in the same process do not read Russian texts.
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

// Every counted text takes the form of its count in both languages.
TEST(DesktopCatalogueTest, CountedTextsTakeTheFormOfTheirCount)
{
    // One lookup: catalogue is the locale part of the .qm file name, and context, source and
    // comment together are the key. A null comment stands for a text marked without one.
    struct Case
    {
        const char* catalogue;
        const char* context;
        const char* source;
        const char* comment;
        int count;
        QString expected;
    };
    // English has one form for 1 and another for the rest, 0 and 11 included. Russian has three: 1
    // and 21 take the first, 2 and 3 the second, 5, 11 and 12 the third, so 11 and 12 do not
    // follow 1 and 2.
    const Case cases[] = {
        {"en_US", "MessagesSearchPresenter", "Found %n messages", "header text", 1, QStringLiteral("Found 1 message")},
        {"en_US", "MessagesSearchPresenter", "Found %n messages", "header text", 2, QStringLiteral("Found 2 messages")},
        {"en_US", "FormatUtils", "%n secs", "duration", 1, QStringLiteral("1 sec")},
        {"en_US", "FormatUtils", "%n secs", "duration", 0, QStringLiteral("0 secs")},
        {"en_US", "FormatUtils", "%n mins", "duration", 1, QStringLiteral("1 min")},
        {"en_US", "FormatUtils", "%n mins", "duration", 11, QStringLiteral("11 mins")},
        {"en_US", "ChatListDelegate", "%n unread message(s)", nullptr, 1, QStringLiteral("1 unread message")},
        {"en_US", "ChatListDelegate", "%n unread message(s)", nullptr, 3, QStringLiteral("3 unread messages")},
        {"en_US", "SecurityOptionsDialog", "%n other device(s) signed in", nullptr, 1,
         QStringLiteral("1 other device signed in")},
        {"en_US", "SecurityOptionsDialog", "%n other device(s) signed in", nullptr, 2,
         QStringLiteral("2 other devices signed in")},
        {"ru_RU", "MessagesSearchPresenter", "Found %n messages", "header text", 1,
         QStringLiteral("Найдено 1 сообщение")},
        {"ru_RU", "MessagesSearchPresenter", "Found %n messages", "header text", 3,
         QStringLiteral("Найдено 3 сообщения")},
        {"ru_RU", "MessagesSearchPresenter", "Found %n messages", "header text", 11,
         QStringLiteral("Найдено 11 сообщений")},
        {"ru_RU", "FormatUtils", "%n secs", "duration", 21, QStringLiteral("21 секунда")},
        {"ru_RU", "FormatUtils", "%n secs", "duration", 5, QStringLiteral("5 секунд")},
        {"ru_RU", "FormatUtils", "%n mins", "duration", 2, QStringLiteral("2 минуты")},
        {"ru_RU", "FormatUtils", "%n mins", "duration", 12, QStringLiteral("12 минут")},
    };
    for (const Case& c : cases) {
        // A new translator for each case keeps one catalogue installed at a time; a leftover one
        // could answer for a text that the current one lacks.
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/client-desktop_%1.qm").arg(QLatin1String(c.catalogue))))
            << c.catalogue;
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        // The count both picks the form and replaces %n. Without a catalogue entry the source
        // itself would come back with its number filled in, such as "1 unread message(s)", and the
        // comparison would fail.
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source, c.comment, c.count), c.expected)
            << c.catalogue << " " << c.source << " " << c.count;
        QCoreApplication::removeTranslator(&translator);
    }
}

}  // namespace
