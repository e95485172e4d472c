/*
 * Checks what text, entities, chat name, avatar and link a NotificationPresenter offers for a chat
 * id and a message id. The fake repositories are put in the ServiceRegistry first, the test fills
 * them, and make() then builds the presenter and sets both ids. Most results can be read at once.
 * Where data comes late, the test plays the repository itself, by emitting its signal or by
 * calling the stored delegate. TearDown() drops the presenter before it removes the repositories.
 */
#include "serviceregistry.h"
#include "support/desktop/fakeuichatrepository.h"
#include "support/desktop/fakeuiclient.h"
#include "support/desktop/fakeuicontactrepository.h"
#include "support/desktop/fakeuimessagerepository.h"
#include "support/logcapture.h"
#include "ui/notificationpresenter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kGroupChat = 7;
constexpr qint64 kSingleChat = 8;
constexpr qint64 kAnn = 31;
constexpr qint64 kMessage = 501;

// Entities in their JSON form, written by hand.
QJsonObject entity(int begin, int end, const QString& type)
{
    // The end is exclusive: 0 to 2 covers both letters of "hi".
    return QJsonObject{{"begin", begin}, {"end", end}, {"type", type}};
}

QByteArray entityList(const QJsonArray& entities)
{
    return QJsonDocument(QJsonObject{{"version", 1}, {"entities", entities}}).toJson(QJsonDocument::Compact);
}

// Parsed rather than compared as bytes, so spacing and key order do not matter. Data that is empty
// or not valid JSON gives an empty array.
QJsonArray entitiesOf(const QByteArray& data)
{
    return QJsonDocument::fromJson(data).object().value("entities").toArray();
}

UiMessageRepository::CachedMessage textMessage(const QString& text, const QByteArray& entities = QByteArray())
{
    UiMessageRepository::CachedMessage message;
    message.incoming = true;
    message.senderContactId = kAnn;
    message.type = UiMessageRepository::kTextType;
    message.text = text;
    message.textEntitiesData = entities;
    return message;
}

class NotificationPresenterTest : public ::testing::Test
{
protected:
    // No presenter is made here: each test first fills the caches or changes the settings, and
    // make() comes after that.
    void SetUp() override
    {
        chats = new FakeUiChatRepository;
        messages = new FakeUiMessageRepository;
        contacts = new FakeUiContactRepository;
        ServiceRegistry::instance().add<UiChatRepository>(chats);
        ServiceRegistry::instance().add<UiMessageRepository>(messages);
        ServiceRegistry::instance().add<UiContactRepository>(contacts);
        chats->addChat(kGroupChat, Chat::GroupChat, QStringLiteral("Friends"), QUrl(QStringLiteral("qrc:/a.png")));
        chats->addChat(kSingleChat, Chat::SingleChat, QStringLiteral("Ann"));
        contacts->names.insert(kAnn, QStringLiteral("Ann"));
    }

    void TearDown() override
    {
        // The presenter listens to repository signals, so it goes while they are still registered.
        presenter.reset();
        ServiceRegistry::instance().remove<UiChatRepository>();
        ServiceRegistry::instance().remove<UiMessageRepository>();
        ServiceRegistry::instance().remove<UiContactRepository>();
    }

    // The chat id goes in before the message id, so the kind of chat is known when the message
    // text is put together. A second call replaces the presenter and leaves earlier references
    // dangling.
    NotificationPresenter& make(qint64 chatId, qint64 messageId)
    {
        presenter = std::make_unique<NotificationPresenter>();
        presenter->setChatId(chatId);
        presenter->setMessageId(messageId);
        return *presenter;
    }

    FakeUiClient client;
    FakeUiChatRepository* chats = nullptr;
    FakeUiMessageRepository* messages = nullptr;
    FakeUiContactRepository* contacts = nullptr;
    std::unique_ptr<NotificationPresenter> presenter;
};

TEST_F(NotificationPresenterTest, AGroupTextGetsTheAuthorUnderAHighlightAndItsOwnEntitiesShifted)
{
    messages->cache.insert(kMessage, textMessage(QStringLiteral("hi"), entityList({entity(0, 2, "Bold")})));

    NotificationPresenter& p = make(kGroupChat, kMessage);

    EXPECT_EQ(p.messageText(), QStringLiteral("Ann: hi"));
    // "Ann: " is five characters long, so the highlight covers 0 to 5 and the message's own bold
    // moves from 0 to 2 up to 5 to 7.
    EXPECT_EQ(entitiesOf(p.messageTextEntitiesData()),
              (QJsonArray{entity(0, 5, "Highlight"), entity(5, 7, "Bold")}));
    EXPECT_EQ(p.chatName(), QStringLiteral("Friends"));
    EXPECT_EQ(p.chatAvatarUrl(), QUrl(QStringLiteral("qrc:/a.png")));
    // One load, for this chat alone: setting the message id does not ask for the chat again.
    EXPECT_EQ(chats->loads, QList<qint64>{kGroupChat});
}

TEST_F(NotificationPresenterTest, AOneToOneTextIsShownAsItIs)
{
    const QByteArray own = entityList({entity(0, 2, "Bold")});
    messages->cache.insert(kMessage, textMessage(QStringLiteral("hi"), own));

    NotificationPresenter& p = make(kSingleChat, kMessage);

    EXPECT_EQ(p.messageText(), QStringLiteral("hi"));
    // Compared byte for byte: without a prefix there is nothing to shift, so the data is passed on
    // unchanged.
    EXPECT_EQ(p.messageTextEntitiesData(), own);
}

TEST_F(NotificationPresenterTest, AnUncachedAuthorIsAskedForAndTheTextGainsThePrefixOnMessageChanged)
{
    contacts->names.remove(kAnn);
    messages->cache.insert(kMessage, textMessage(QStringLiteral("hi")));

    NotificationPresenter& p = make(kGroupChat, kMessage);

    EXPECT_EQ(p.messageText(), QStringLiteral("hi"));
    EXPECT_EQ(contacts->loads, QList<qint64>{kAnn});
    // The pair ties the author to the message waiting for the name, which is why messageChanged
    // for that message is the signal that later brings the prefix.
    EXPECT_EQ((messages->contactWaits), (QList<QPair<qint64, qint64>>{{kAnn, kMessage}}));

    contacts->names.insert(kAnn, QStringLiteral("Ann"));
    QSignalSpy textSpy(&p, &NotificationPresenter::messageTextChanged);
    // The name is known by now, but a change to another message must not rebuild this text.
    emit messages->messageChanged(kMessage + 1);
    EXPECT_EQ(textSpy.count(), 0);
    emit messages->messageChanged(kMessage);
    EXPECT_EQ(textSpy.count(), 1);
    EXPECT_EQ(p.messageText(), QStringLiteral("Ann: hi"));
    EXPECT_EQ(entitiesOf(p.messageTextEntitiesData()), (QJsonArray{entity(0, 5, "Highlight")}));
}

TEST_F(NotificationPresenterTest, AnImageInAGroupIsPrefixAndDescriptionUnderOneHighlight)
{
    // The text stays empty, so the words after the prefix can only come from displayDescription.
    UiMessageRepository::CachedMessage image;
    image.senderContactId = kAnn;
    image.type = 7;
    image.displayDescription = QStringLiteral("Image");
    messages->cache.insert(kMessage, image);

    NotificationPresenter& p = make(kGroupChat, kMessage);

    EXPECT_EQ(p.messageText(), QStringLiteral("Ann: Image"));
    // Five characters of prefix and five of "Image" make one range from 0 to 10, not two adjoining
    // ones.
    EXPECT_EQ(entitiesOf(p.messageTextEntitiesData()), (QJsonArray{entity(0, 10, "Highlight")}));
}

TEST_F(NotificationPresenterTest, WithPreviewsOffTheNeutralTextWithoutEntities)
{
    // Turned off before make(), as the text is built when the message id is set.
    client.applicationSettings()->setShowPreviewInNotification(false);
    messages->cache.insert(kMessage, textMessage(QStringLiteral("secret"), entityList({entity(0, 6, "Bold")})));

    NotificationPresenter& p = make(kGroupChat, kMessage);

    EXPECT_EQ(p.messageText(), QStringLiteral("New message"));
    // The bold range of 0 to 6 belongs to the hidden text and must not be laid over the neutral
    // one.
    EXPECT_TRUE(p.messageTextEntitiesData().isEmpty());
    client.applicationSettings()->setShowPreviewInNotification(true);
}

TEST_F(NotificationPresenterTest, AnUncachedMessageIsRequestedAndFilledWhenItArrives)
{
    NotificationPresenter& p = make(kSingleChat, kMessage);
    EXPECT_TRUE(p.messageText().isEmpty());
    // Asserted because first() on an empty list is undefined. A request holds the message id and
    // the delegate that takes the answer.
    ASSERT_EQ(messages->requests.size(), 1);
    EXPECT_EQ(messages->requests.first().first, kMessage);

    QSignalSpy textSpy(&p, &NotificationPresenter::messageTextChanged);
    messages->requests.first().second(kMessage, textMessage(QStringLiteral("late")));
    // The wait runs the event loop, so the answer may be delivered after the delegate call has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textSpy.count() == 1; }, 10000));
    EXPECT_EQ(p.messageText(), QStringLiteral("late"));
}

TEST_F(NotificationPresenterTest, AnAnswerAfterThePresenterIsGoneReachesNothing)
{
    make(kSingleChat, kMessage);
    ASSERT_EQ(messages->requests.size(), 1);
    // Copied so that it can be called after the presenter, its receiver, has been destroyed.
    const UiMessageRepository::MessageDelegate delegate = messages->requests.first().second;
    presenter.reset();

    delegate(kMessage, textMessage(QStringLiteral("late")));
    // Runs whatever the call may have queued, so a touch of the destroyed presenter would happen
    // inside this test.
    QCoreApplication::processEvents();
    // Nothing to see but a clean run under the sanitizers.
    EXPECT_EQ(delegate.receiver(), nullptr);
}

TEST_F(NotificationPresenterTest, ChatIdZeroDropsTheChatWithFourSignalsAndMessageIdZeroKeepsTheText)
{
    messages->cache.insert(kMessage, textMessage(QStringLiteral("hi")));
    NotificationPresenter& p = make(kGroupChat, kMessage);

    // The spies are created after make(), so the signals of the first setup are not counted.
    QSignalSpy any(&p, &NotificationPresenter::messageIdChanged);
    QSignalSpy text(&p, &NotificationPresenter::messageTextChanged);
    p.setMessageId(0);
    EXPECT_EQ(any.count(), 1);
    // Clearing the id announces the id alone; the text already shown stays, prefix included.
    EXPECT_EQ(text.count(), 0);
    EXPECT_EQ(p.messageText(), QStringLiteral("Ann: hi"));

    QSignalSpy chatId(&p, &NotificationPresenter::chatIdChanged);
    QSignalSpy name(&p, &NotificationPresenter::chatNameChanged);
    QSignalSpy avatar(&p, &NotificationPresenter::chatAvatarUrlChanged);
    QSignalSpy url(&p, &NotificationPresenter::callbackUrlChanged);
    p.setChatId(0);
    EXPECT_EQ(chatId.count(), 1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(avatar.count(), 1);
    EXPECT_EQ(url.count(), 1);
    EXPECT_TRUE(p.chatName().isEmpty());
    EXPECT_TRUE(p.chatAvatarUrl().isEmpty());
}

TEST_F(NotificationPresenterTest, TheCallbackUrlIsTheInternalChatLink)
{
    // SetUp() adds no chat 42, so the link has to come from the id alone.
    NotificationPresenter& p = make(42, 0);
    EXPECT_EQ(p.callbackUrl(), QStringLiteral("app://chat/42"));
}

TEST_F(NotificationPresenterTest, RepositorySignalsForTheChatAreRelayedAndOthersIgnored)
{
    NotificationPresenter& p = make(kGroupChat, 0);
    QSignalSpy name(&p, &NotificationPresenter::chatNameChanged);
    QSignalSpy avatar(&p, &NotificationPresenter::chatAvatarUrlChanged);

    emit chats->chatDataLoaded(kSingleChat);
    emit chats->chatNameChanged(kSingleChat);
    // Counts cannot be negative, so a sum of zero means that neither signal was sent.
    EXPECT_EQ(name.count() + avatar.count(), 0);

    // Loaded data announces both name and avatar; the two narrower signals below then take each
    // count from 1 to 2.
    emit chats->chatDataLoaded(kGroupChat);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(avatar.count(), 1);
    emit chats->chatNameChanged(kGroupChat);
    emit chats->chatAvatarUrlChanged(kGroupChat);
    EXPECT_EQ(name.count(), 2);
    EXPECT_EQ(avatar.count(), 2);
}

TEST_F(NotificationPresenterTest, MissingRepositoriesAreLoggedAndLeaveTheTextsEmpty)
{
    // The framework calls TearDown() again after the test, so it has to cope with a presenter and
    // repositories that are already gone.
    TearDown();
    // Has to be in place before make(), because the first line is logged while the presenter is
    // being constructed.
    LogCapture critical("app.NotificationPresenter", QtCriticalMsg);

    NotificationPresenter& p = make(kGroupChat, kMessage);

    const QStringList lines = critical.lines();
    // One line from the constructor's makeConnections and one from each setter, in the order
    // make() runs them. The lines are indexed below, hence the ASSERT.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Unable to access chat repository"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("makeConnections")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("setChatId")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Unable to access chat repository")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("setMessageId")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Unable to access messages repository")));
    EXPECT_TRUE(p.chatName().isEmpty());
    EXPECT_TRUE(p.messageText().isEmpty());
}

}  // namespace
