// The new chat presenter over recording chat and contact services and the
// real contact repository (fake core): the deferred canCreateChat, the input
// checks of accept, the member list and its trimming, avatars, and chatOpened
// only for a chat that was opened or created.

#include "presenters/newchatpresenter.h"
#include "services/servicelookup.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/recordingcontactservice.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh presenter wired to recording services. The test answers the recorded
// callbacks itself, so a request and its result are separate steps.
class NewChatPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        // The lookups hand out pointers to fixture members, so they must be set before the
        // presenter is used and emptied before the fixture goes.
        ContactServiceLookup::set([this] { return &contacts_; });
        ChatServiceLookup::set([this] { return &chats_; });
        presenter_ = std::make_unique<NewChatPresenter>();
    }
    void TearDown() override
    {
        // Undone in reverse of SetUp: the presenter goes first, while the services it may look up
        // still exist.
        presenter_.reset();
        ContactServiceLookup::set({});
        ChatServiceLookup::set({});
        bed_.tearDown();
    }

    // Delivers what is already posted to this thread and returns. The deferred evaluation of
    // canCreateChat runs here and not in the setters.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    ContactModelTestBed bed_;
    RecordingContactService contacts_;
    SharingChatService chats_;
    std::unique_ptr<NewChatPresenter> presenter_;
};

TEST_F(NewChatPresenterTest, ChangesInOneTurnGiveOneEvaluation)
{
    QSignalSpy can(presenter_.get(), &NewChatPresenter::canCreateChatChanged);
    presenter_->setChatType(NewChatPresenter::GroupChat);
    presenter_->setChatName("Team");
    presenter_->addContact(4);
    // Three setters have run, yet nothing is announced until the posted evaluation is delivered.
    EXPECT_EQ(can.count(), 0);
    settle();
    ASSERT_EQ(can.count(), 1);
    EXPECT_TRUE(can.first().first().toBool());
    EXPECT_TRUE(presenter_->canCreateChat());
    // Another valid name leaves the answer at true, and the signal comes only for a changed
    // answer, so the count stays at 1.
    presenter_->setChatName("Crew");
    settle();
    EXPECT_EQ(can.count(), 1);
}

TEST_F(NewChatPresenterTest, AOneToOneChatNeedsExactlyOneContact)
{
    QSignalSpy accepted(presenter_.get(), &NewChatPresenter::accepted);
    presenter_->addContact(4);
    presenter_->addContact(5);
    settle();
    // The type was not set, so the one-to-one default applies, and two contacts are one too many
    // for it.
    EXPECT_FALSE(presenter_->canCreateChat());
    {
        LogCapture warnings("app.newChatPresenter", QtWarningMsg);
        presenter_->accept();
        EXPECT_EQ(warnings.lines(), QStringList{"Unable to create chat (invalid input data)"});
    }
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(chats_.opened.empty());

    presenter_->removeContact(5);
    // There is no settle() after the removal: the last evaluated canCreateChat was false, so
    // accept has to judge the present input and not that stored answer.
    presenter_->accept();
    EXPECT_EQ(accepted.count(), 1);
    ASSERT_EQ(chats_.opened.size(), 1u);
    EXPECT_EQ(chats_.opened.front().first, 4);
}

TEST_F(NewChatPresenterTest, ChatOpenedOnlyForAnOpenedOrCreatedChat)
{
    QSignalSpy opened(presenter_.get(), &NewChatPresenter::chatOpened);
    presenter_->openChatWithContact(4);
    presenter_->openChatWithContact(5);
    // Callbacks are answered in request order: contact 4 fails with chat id -1 and must stay
    // silent, contact 5 opens chat 50.
    chats_.opened.at(0).second(OpenChatResult::StorageFailed, -1);
    chats_.opened.at(1).second(OpenChatResult::Opened, 50);
    settle();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().value<Int64>(), 50);

    presenter_->setChatType(NewChatPresenter::GroupChat);
    presenter_->setChatName("Team");
    presenter_->addContact(4);
    presenter_->accept();
    // Everything is entered again, so that the second request is complete whatever the first
    // accept left in the fields.
    presenter_->setChatType(NewChatPresenter::GroupChat);
    presenter_->setChatName("Team");
    presenter_->addContact(4);
    presenter_->accept();
    ASSERT_EQ(chats_.groups.size(), 2u);
    // A chat id of 0 stands for a group that was not created. Only the second answer, 60, adds a
    // signal to the one already counted for chat 50.
    chats_.groups.at(0).second(0);
    chats_.groups.at(1).second(60);
    settle();
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.last().first().value<Int64>(), 60);
    // The result resets the dialog.
    EXPECT_EQ(presenter_->chatType(), NewChatPresenter::SingleChat);
    EXPECT_TRUE(presenter_->contacts().isEmpty());
}

TEST_F(NewChatPresenterTest, ANameOfBlanksIsRefusedAfterSanitizing)
{
    QSignalSpy accepted(presenter_.get(), &NewChatPresenter::accepted);
    presenter_->setChatType(NewChatPresenter::GroupChat);
    presenter_->setChatName("   ");
    presenter_->addContact(4);
    settle();
    // The button state takes the three blanks as a name. Sanitizing happens in accept, which is
    // why accept can refuse what canCreateChat allowed.
    EXPECT_TRUE(presenter_->canCreateChat());
    presenter_->accept();
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(chats_.groups.empty());
    // The refused name is left in its sanitized form, here empty.
    EXPECT_EQ(presenter_->chatName(), QString());
}

TEST_F(NewChatPresenterTest, MembersAreKeptOnceAndAChannelTurnedGroupKeepsTheFirst99)
{
    QSignalSpy changed(presenter_.get(), &NewChatPresenter::contactsChanged);
    presenter_->addContact(4);
    presenter_->addContact(4);
    // The second add of the same id changes nothing and therefore emits nothing.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter_->contacts(), (QVariantList{QVariant::fromValue(Int64(4))}));

    presenter_->setChatType(NewChatPresenter::Channel);
    // Ids 100 to 248 are 149 contacts, which with contact 4 make 150 members; a channel keeps them
    // all.
    for (qint64 id = 100; id < 249; ++id)
        presenter_->addContact(id);
    ASSERT_EQ(presenter_->contactIds().size(), 150);
    QSignalSpy type(presenter_.get(), &NewChatPresenter::chatTypeChanged);
    presenter_->setChatType(NewChatPresenter::Channel);
    EXPECT_EQ(type.count(), 0);
    presenter_->setChatType(NewChatPresenter::GroupChat);
    // Trimming keeps the oldest entries in order: contact 4 and the 98 ids from 100 to 197 make
    // 99.
    ASSERT_EQ(presenter_->contactIds().size(), 99);
    EXPECT_EQ(presenter_->contactIds().first(), 4);
    EXPECT_EQ(presenter_->contactIds().last(), 197);
    // The trimming belongs to the change of type and not to addContact: 60 more ids added to the
    // group give 99 + 60 = 159, and none is missing afterwards.
    for (qint64 id = 300; id < 360; ++id)
        presenter_->addContact(id);
    presenter_->setChatType(NewChatPresenter::Channel);
    EXPECT_EQ(presenter_->contactIds().size(), 159);
}

TEST_F(NewChatPresenterTest, AContactLeavingTheContactListLeavesTheMembers)
{
    presenter_->addContact(4);
    presenter_->addContact(5);
    // A data change alone removes nobody; the contact goes when the flag passed as the third
    // argument here is false.
    emit bed_.repository->contactDataChanged(bed_.contact(4, "Ann", true));
    EXPECT_EQ(presenter_->contactIds(), (QList<qint64>{4, 5}));
    emit bed_.repository->contactDataChanged(bed_.contact(4, "Ann", false));
    // Removal arrives by a signal of its own and has to lead to the same result as the cleared
    // flag.
    emit bed_.repository->contactRemoved(bed_.contact(5, "Bo"));
    EXPECT_TRUE(presenter_->contactIds().isEmpty());
}

TEST_F(NewChatPresenterTest, AChannelGoesWithItsAvatarsAndEncryptionFlag)
{
    QTemporaryDir dir;
    // Twice as wide as high, so that the square sizes checked below can't come from passing the
    // picture through unchanged.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    const QString path = dir.filePath("avatar.png");
    ASSERT_TRUE(image.save(path));
    presenter_->setChatType(NewChatPresenter::Channel);
    // Blanks at the ends are dropped and inner runs shrink to one, giving "News desk".
    presenter_->setChatName("  News   desk ");
    presenter_->setChatAvatarUrl(QUrl::fromLocalFile(path));
    presenter_->addContact(4);
    presenter_->accept();
    ASSERT_EQ(chats_.channels.size(), 1u);
    const NewChatParameters& sent = chats_.channels.front().first;
    EXPECT_EQ(sent.name, "News desk");
    EXPECT_EQ(sent.members, QList<qint64>{4});
    EXPECT_FALSE(sent.encrypted);
    EXPECT_EQ(QImage::fromData(sent.bigAvatar).size(), QSize(400, 400));
    EXPECT_EQ(QImage::fromData(sent.smallAvatar).size(), QSize(120, 120));

    // Reset keeps the avatar and the encryption flag.
    presenter_->reject();
    EXPECT_EQ(presenter_->chatAvatarUrl(), QUrl::fromLocalFile(path));
    EXPECT_EQ(presenter_->chatName(), QString());
}

}  // namespace
