// The profile presenter over the fake core: the credential and its type, the
// order of the notify signals, the connection status, and the account
// service's answers reaching the presenter.

#include "presenters/profilepresenter.h"

#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/accountservice.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/fakeimagesources.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Processes events while it polls, which lets answers queued from the core's thread arrive. It
// returns as soon as the condition holds and gives up with false after 10 seconds.
bool profileWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Every notify signal of the presenter, by name, in the order emitted.
class ProfileSignalLog : public QObject
{
public:
    explicit ProfileSignalLog(ProfilePresenter* presenter)
    {
        // Generic because the signals carry different arguments. The slot takes none of them,
        // which Qt permits, and the log as context object ends the connections when it is
        // destroyed.
        auto add = [this, presenter](auto signal, const char* name) {
            connect(presenter, signal, this, [this, name] { names << QString::fromLatin1(name); });
        };
        add(&ProfilePresenter::contactIdChanged, "contactId");
        add(&ProfilePresenter::displayNameChanged, "displayName");
        add(&ProfilePresenter::avatarUrlChanged, "avatarUrl");
        add(&ProfilePresenter::phoneNumberChanged, "phoneNumber");
        add(&ProfilePresenter::credentialChanged, "credential");
        add(&ProfilePresenter::credentialTypeChanged, "credentialType");
        add(&ProfilePresenter::connectionStatusChanged, "connectionStatus");
        add(&ProfilePresenter::twoFAKeyChanged, "twoFAKey");
        add(&ProfilePresenter::twoFAEnabledChanged, "twoFAEnabled");
    }
    // Public so that a test can clear it between two steps and compare only what the second one
    // emitted.
    QStringList names;
};

// The presenter gets its three services through the constructor but finds the contact repository
// in the ServiceRegistry, so the fixture registers one before the test body makes a presenter.
class ProfilePresenterTest : public ::testing::Test
{
protected:
    void SetUp() override { ServiceRegistry::instance().add<ContactRepository>(new ContactRepository(coreService_)); }
    // The test without a repository has already removed it, so this call may find nothing
    // registered.
    void TearDown() override { ServiceRegistry::instance().remove<ContactRepository>(); }

    void startCore()
    {
        // The spy is attached before start(), so the signal can't slip past unseen.
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(profileWait([&] { return started.count() == 1; }));
    }
    // A contact already loaded, so that the presenter's load leaves it be.
    QSharedPointer<Contact> loadedContact(qint64 id, const QString& phone, const QString& userName,
                                          const QString& email)
    {
        QSharedPointer<Contact> contact = repository()->getContactById(id);
        contact->setDisplayName(QStringLiteral("Name %1").arg(id));
        contact->setAvatarUrl(QUrl(QStringLiteral("image://zorvek/avatar/%1").arg(id)));
        contact->setPhone(phone);
        contact->setUserName(userName);
        contact->setEmail(email);
        contact->setLoaded();
        return contact;
    }
    ContactRepository* repository() { return ServiceRegistry::instance().get<ContactRepository>().get(); }

    // Declaration order matters: the core service is built from the core, and the account service
    // from the core service. Destruction runs the other way round.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    AccountService accounts_{coreService_};
    FakeContactService contacts_;
};

}  // namespace

TEST_F(ProfilePresenterTest, CredentialIsPhoneThenUserNameThenEmail)
{
    struct Case
    {
        QString phone, userName, email;
        QString credential;
        ProfilePresenter::CredentialType type;
    };
    // Each row blanks one more field than the row before, so the next source in line has to step
    // in. With no phone, for instance, "alice" becomes the credential and the type turns to
    // Username.
    const Case cases[] = {
        {"+15550100", "alice", "a@example.org", "+15550100", ProfilePresenter::Phone},
        {"", "alice", "a@example.org", "alice", ProfilePresenter::Username},
        {"", "", "a@example.org", "a@example.org", ProfilePresenter::Email},
        {"", "", "", "", ProfilePresenter::Unknown},
    };
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    // Before an own contact id is known there is no credential to classify.
    EXPECT_EQ(presenter.credentialType(), ProfilePresenter::Unknown);
    EXPECT_EQ(presenter.credential(), QString());
    qint64 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credential.toStdString());
        // Every row gets a new id, 11 to 14, because repeating the current id is ignored. The
        // contact is filled before the id is announced, since the values are checked right after
        // the signal.
        loadedContact(++id, c.phone, c.userName, c.email);
        emit contacts_.selfContactIdChanged(id);
        EXPECT_EQ(presenter.contactId(), id);
        EXPECT_EQ(presenter.credential(), c.credential);
        EXPECT_EQ(presenter.credentialType(), c.type);
        EXPECT_EQ(presenter.phoneNumber(), c.phone);
        EXPECT_EQ(presenter.displayName(), QStringLiteral("Name %1").arg(id));
    }
}

TEST_F(ProfilePresenterTest, ANewIdEmitsTheSixSignalsInOrderTheSameIdNothing)
{
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    loadedContact(5, "+15550100", "", "");
    // The log starts after the contact is filled, so it holds only what the id change causes.
    ProfileSignalLog log(&presenter);
    emit contacts_.selfContactIdChanged(5);
    // The whole list is compared, so an extra signal, a missing one or a changed order fails. The
    // id comes first, and the values that depend on it follow.
    EXPECT_EQ(log.names, QStringList({"contactId", "displayName", "avatarUrl", "phoneNumber", "credential",
                                      "credentialType"}));
    EXPECT_EQ(presenter.avatarUrl(), QUrl(QStringLiteral("image://zorvek/avatar/5")));
    log.names.clear();
    // The id is already 5, so not even the dependent values are announced again.
    emit contacts_.selfContactIdChanged(5);
    EXPECT_TRUE(log.names.isEmpty());
}

TEST_F(ProfilePresenterTest, OnlyTheOwnContactsChangeIsAnnounced)
{
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    const QSharedPointer<Contact> own = loadedContact(5, "", "alice", "");
    const QSharedPointer<Contact> other = loadedContact(6, "", "bob", "");
    emit contacts_.selfContactIdChanged(5);
    ProfileSignalLog log(&presenter);
    // The repository reports changes of all its contacts; the presenter has to compare the id and
    // ignore contact 6.
    emit repository()->contactDataChanged(other);
    EXPECT_TRUE(log.names.isEmpty());
    own->setPhone(QStringLiteral("+15550100"));
    emit repository()->contactDataChanged(own);
    // The id itself stayed the same, so "contactId" is absent. The other five are announced
    // together, though only the phone number was altered.
    EXPECT_EQ(log.names, QStringList({"displayName", "avatarUrl", "phoneNumber", "credential", "credentialType"}));
    // The new phone number now takes precedence over the user name "alice" that supplied the
    // credential before.
    EXPECT_EQ(presenter.credentialType(), ProfilePresenter::Phone);
}

TEST_F(ProfilePresenterTest, ConnectionStatusStartsFromTheCoreAndChangesOnlyOnADifferentValue)
{
    startCore();
    // Set before the presenter exists, so the first value can't come from a change signal and has
    // to be read from the core.
    core_->onCoreThread([&] { core_->serviceInfo()->setOnlineStatus(CoreApi::OnlineStatus::Online); });
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    EXPECT_EQ(presenter.connectionStatus(), ProfilePresenter::Online);
    QList<ProfilePresenter::ConnectionStatus> changed;
    QObject::connect(&presenter, &ProfilePresenter::connectionStatusChanged,
                     [&changed](ProfilePresenter::ConnectionStatus status) { changed << status; });
    // The repeated Online goes first and the Offline after it. Once Offline has arrived, an
    // announcement wrongly made for the repeat would be in the list too.
    core_->onCoreThread([&] { core_->serviceInfo()->setOnlineStatus(CoreApi::OnlineStatus::Online); });
    core_->onCoreThread([&] { core_->serviceInfo()->setOnlineStatus(CoreApi::OnlineStatus::Offline); });
    ASSERT_TRUE(profileWait([&] { return presenter.connectionStatus() == ProfilePresenter::Offline; }));
    // Leaves a short time for a late extra signal before the list is compared as a whole.
    QTest::qWait(20);
    EXPECT_EQ(changed, QList<ProfilePresenter::ConnectionStatus>({ProfilePresenter::Offline}));
}

TEST_F(ProfilePresenterTest, PasswordChangeResultsKeepTheCoresNumbering)
{
    startCore();
    // The fake's handler holds this by reference, so each assignment in the loop below decides the
    // next answer.
    CoreApi::ChangeLoginPasswordResult answer = CoreApi::ChangeLoginPasswordResult::Ok;
    core_->accounts()->onChangeLoginPassword = [&answer](QString, QString, ChangeLoginPasswordResultDelegate d) {
        d(answer);
    };
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    QList<ProfilePresenter::PasswordUpdateResult> results;
    QObject::connect(&presenter, &ProfilePresenter::accountPasswordChangeResult,
                     [&results](ProfilePresenter::PasswordUpdateResult result) { results << result; });
    // The position in this array is the core's numeric result, 0 to 4. Reordering either enum
    // breaks the match.
    const ProfilePresenter::PasswordUpdateResult expected[] = {
        ProfilePresenter::Ok, ProfilePresenter::WrongOldPassword, ProfilePresenter::PasswordsAreTheSame,
        ProfilePresenter::UnknownError, ProfilePresenter::NetworkError};
    for (int value = 0; value < 5; ++value) {
        answer = CoreApi::ChangeLoginPasswordResult(value);
        presenter.changeAccountPassword(QStringLiteral("old"), QStringLiteral("new"));
        // Waiting for each answer before the next request keeps results.at(value) paired with the
        // value that was sent.
        ASSERT_TRUE(profileWait([&] { return results.count() == value + 1; }));
        EXPECT_EQ(results.at(value), expected[value]);
    }
}

TEST_F(ProfilePresenterTest, TwoFactorKeySwitchAndErrorsReachThePresenter)
{
    startCore();
    // Both handlers are installed before the presenter makes its requests. The second one answers
    // Enabled however often it is asked.
    core_->accounts()->onGenerateTwoFAKey = [] {
        TwoFAKeyData key;
        key.secretKey = QStringLiteral("KEY");
        return key;
    };
    core_->accounts()->onRequestTwoFAEnabled = [](TwoFAEnabledDelegate d) { d(CoreApi::TwoFAEnabledResult::Enabled); };
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    QSignalSpy keys(&presenter, &ProfilePresenter::twoFAKeyChanged);
    QSignalSpy enabled(&presenter, &ProfilePresenter::twoFAEnabledChanged);
    QSignalSpy errors(&presenter, &ProfilePresenter::enableTwoFAError);

    presenter.requestNewTwoFAKey();
    ASSERT_TRUE(profileWait([&] { return presenter.twoFAKey() == QLatin1String("KEY"); }));
    presenter.updateTwoFAEnabled();
    ASSERT_TRUE(profileWait([&] { return presenter.twoFAEnabled(); }));
    // This second answer equals the stored state, so it must not emit twoFAEnabledChanged again;
    // the count at the end of the test checks that.
    presenter.updateTwoFAEnabled();
    // Emitted by the account service itself, with no core involved, and expected at the presenter
    // without any waiting.
    emit accounts_.enableTwoFAError(QStringLiteral("Wrong code."));
    EXPECT_EQ(keys.count(), 1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Wrong code."));
    // Gives the answer to the second updateTwoFAEnabled time to arrive; without the pause the
    // count could be read too early.
    QTest::qWait(20);
    EXPECT_EQ(enabled.count(), 1);
}

TEST_F(ProfilePresenterTest, WithoutTheContactRepositoryTheProfileReadsEmpty)
{
    // Removed before the presenter is built, so that its constructor already finds no repository.
    ServiceRegistry::instance().remove<ContactRepository>();
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    QSignalSpy ids(&presenter, &ProfilePresenter::contactIdChanged);
    emit contacts_.selfContactIdChanged(5);
    // The id is still stored and announced. Only the values that would be read from a contact stay
    // empty.
    EXPECT_EQ(ids.count(), 1);
    EXPECT_EQ(presenter.contactId(), 5);
    EXPECT_EQ(presenter.displayName(), QString());
    EXPECT_EQ(presenter.credentialType(), ProfilePresenter::Unknown);
    // No account-service signal is connected then.
    emit accounts_.newTwoFAKey(QStringLiteral("KEY"));
    EXPECT_EQ(presenter.twoFAKey(), QString());
}

TEST_F(ProfilePresenterTest, AcceptingTheDestructionRestartsOnlyAPendingRestart)
{
    ProfilePresenter presenter(coreService_, &contacts_, &accounts_);
    // Nothing has asked for a restart yet, so accepting must leave the core unstarted.
    presenter.acceptAccountDestruction();
    EXPECT_EQ(core_->startCount(), 0);
    // Leaves a restart pending. The wait below makes sure the container has been deleted before
    // the user's acceptance starts the core.
    coreService_->deleteContainerAndRestart();
    ASSERT_TRUE(profileWait([&] { return core_->deleteContainerCount() == 1; }));
    presenter.acceptAccountDestruction();
    EXPECT_EQ(core_->startCount(), 1);
    // The first acceptance used up the pending restart, so the count stays at 1.
    presenter.acceptAccountDestruction();
    EXPECT_EQ(core_->startCount(), 1);
}
