#pragma once

// A core for the desktop tests, held as the desktop holds the real one
// (std::shared_ptr<CoreApi::ApiGeneratedInterface>, e.g. by CoreService).
//
// It and its managers live on one real thread of their own (coreThread()),
// as the real core's live on its execution thread: queued calls, posted
// functions and delegates cross threads as they do in the program.
//
//   auto core = std::make_shared<FakeCore>();
//   CoreService service(core);
//   core->accounts()->onRequestSignIn = [](QString, QString, SignInResultDelegate d) { d(SignInResult::Ok); };
//   service.start();                       // core->setStartFails(true) first: the initialisation fails
//   ... send requests through the service's accessors ...
//   core->accounts()->waitForCalls("requestSignIn");
//   core->accounts()->calls("requestSignIn").first().thread == core->coreThread();
//   core->onCoreThread([&] { emit core->accounts()->callbackCertificatesUpdated(); });
//
// Every manager is a fake of its generated interface (fakemanagers.h): it
// records each call with its thread and answers through the handler the test
// set. start() initialises the managers on their thread and, unless it is to
// fail, marks the core started; stop() and deleteContainer() take that back,
// and deleteContainer() answers with deleteContainerResult (Ok by default).
// The states manager is not built in the core either: its getter returns
// nothing, and so do those of the calls and audio managers until a test
// installs their fakes (fakecallsmanager.h).

#include "core/core/apigeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/desktop/fakemanagers.h"

#include <QThread>

#include <atomic>
#include <memory>

class FakeCore : public CoreApi::ApiGeneratedInterface
{
public:
    FakeCore();
    ~FakeCore() override;

    QThread* coreThread() const { return thread_; }

    // Runs fn on the core's thread and returns once it has run.
    template <typename Fn>
    void onCoreThread(Fn fn)
    {
        invokeBlockingQueued(this, std::move(fn));
    }

    void setStartFails(bool fails) { startFails_ = fails; }
    void setDeleteContainerResult(CoreApi::OpResult result) { deleteContainerResult_ = result; }
    // The service-information manager goes; the core no longer has one.
    void removeServiceInfoManager() { serviceInfo_.reset(); }
    // Moved to the core's thread; set from there (onCoreThread) once the core
    // is in use. Null takes it away.
    void setCallsManager(std::shared_ptr<CoreApi::CallsGeneratedInterface> calls);
    void setAudioRecorder(std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> recorder);

    int startCount() const { return startCount_.load(); }
    int stopCount() const { return stopCount_.load(); }
    int deleteContainerCount() const { return deleteContainerCount_.load(); }

    const std::shared_ptr<FakeAccountsManager>& accounts() const { return accounts_; }
    const std::shared_ptr<FakeChatsManager>& chats() const { return chats_; }
    const std::shared_ptr<FakeContactsManager>& contacts() const { return contacts_; }
    const std::shared_ptr<FakeContainerManager>& container() const { return container_; }
    const std::shared_ptr<FakeDevicesManager>& devices() const { return devices_; }
    const std::shared_ptr<FakeFilesManager>& files() const { return files_; }
    const std::shared_ptr<FakeImportAccountDataManager>& importAccountData() const { return importAccountData_; }
    const std::shared_ptr<FakeServiceInfoManager>& serviceInfo() const { return serviceInfo_; }
    const std::shared_ptr<FakeSettingsEncryptedManager>& settingsEncrypted() const { return settingsEncrypted_; }
    const std::shared_ptr<FakeSettingsUnencryptedManager>& settingsUnencrypted() const { return settingsUnencrypted_; }
    const std::shared_ptr<FakeUnencryptedContactsManager>& unencryptedContacts() const { return unencryptedContacts_; }

    void start() override;
    bool isStarted() override { return started_.load(); }
    void stop(CoreApi::OpResultDelegate delegate) override;
    void deleteContainer(CoreApi::OpResultDelegate delegate) override;
    void wipeDataFiles(int mode, CoreApi::OpResultDelegate delegate) override;

    std::shared_ptr<CoreApi::ContainerGeneratedInterface> containerManager() override { return container_; }
    std::shared_ptr<CoreApi::StatesGeneratedInterface> statesManager() override { return nullptr; }
    std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> importAccountDataManager() override
    {
        return importAccountData_;
    }
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accountsManager() override { return accounts_; }
    std::shared_ptr<CoreApi::DevicesGeneratedInterface> devicesManager() override { return devices_; }
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contactsManager() override { return contacts_; }
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsManager() override { return chats_; }
    std::shared_ptr<CoreApi::FilesGeneratedInterface> filesManager() override { return files_; }
    std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface> settingsUnencryptedManager() override
    {
        return settingsUnencrypted_;
    }
    std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface> settingsEncryptedManager() override
    {
        return settingsEncrypted_;
    }
    std::shared_ptr<CoreApi::CallsGeneratedInterface> callsManager() override { return calls_; }
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfoManager() override { return serviceInfo_; }
    std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface> unencryptedContactsManager() override
    {
        return unencryptedContacts_;
    }
    std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> audioRecorderAndPlayerManager() override
    {
        return audioRecorder_;
    }

    void setLogCategoryStates(const QList<qint8>& states) override { logCategoryStates_ = states; }
    QList<qint8> logCategoryStates() override { return logCategoryStates_; }
    QStringList logAreas() override { return {}; }
    void setLogFilterRules(const QString&) override {}
    void setLogsCount(qint8) override {}
    QString readLogFile(qint8, qint64) override { return {}; }

private:
    QList<CoreComponent*> managers() const;
    void takeDown();

    QThread* thread_;
    std::shared_ptr<FakeAccountsManager> accounts_;
    std::shared_ptr<FakeChatsManager> chats_;
    std::shared_ptr<FakeContactsManager> contacts_;
    std::shared_ptr<FakeContainerManager> container_;
    std::shared_ptr<FakeDevicesManager> devices_;
    std::shared_ptr<FakeFilesManager> files_;
    std::shared_ptr<FakeImportAccountDataManager> importAccountData_;
    std::shared_ptr<FakeServiceInfoManager> serviceInfo_;
    std::shared_ptr<FakeSettingsEncryptedManager> settingsEncrypted_;
    std::shared_ptr<FakeSettingsUnencryptedManager> settingsUnencrypted_;
    std::shared_ptr<FakeUnencryptedContactsManager> unencryptedContacts_;
    std::shared_ptr<CoreApi::CallsGeneratedInterface> calls_;
    std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> audioRecorder_;

    std::atomic<bool> started_{false};
    std::atomic<bool> startFails_{false};
    std::atomic<CoreApi::OpResult> deleteContainerResult_{CoreApi::OpResult::Ok};
    std::atomic<int> startCount_{0};
    std::atomic<int> stopCount_{0};
    std::atomic<int> deleteContainerCount_{0};
    QList<qint8> logCategoryStates_;
};
