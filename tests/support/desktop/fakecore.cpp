/*
 * Runs a core made of fake managers on a thread of its own and takes both through start, stop and
 * destruction. The constructor moves the core and its built-in managers to that thread before
 * starting it. start() and takeDown() walk the list from managers(), while the calls and audio
 * fakes are only held and handed out.
 */
#include "support/desktop/fakecore.h"

#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"

FakeCore::FakeCore()
    : CoreApi::ApiGeneratedInterface(false)
    , thread_(new QThread)
    , accounts_(std::make_shared<FakeAccountsManager>())
    , chats_(std::make_shared<FakeChatsManager>())
    , contacts_(std::make_shared<FakeContactsManager>())
    , container_(std::make_shared<FakeContainerManager>())
    , devices_(std::make_shared<FakeDevicesManager>())
    , files_(std::make_shared<FakeFilesManager>())
    , importAccountData_(std::make_shared<FakeImportAccountDataManager>())
    , serviceInfo_(std::make_shared<FakeServiceInfoManager>())
    , settingsEncrypted_(std::make_shared<FakeSettingsEncryptedManager>())
    , settingsUnencrypted_(std::make_shared<FakeSettingsUnencryptedManager>())
    , unencryptedContacts_(std::make_shared<FakeUnencryptedContactsManager>())
{
    thread_->setObjectName(QStringLiteral("FakeCoreExecutionThread"));
    moveToThread(thread_);
    // Moved before the thread starts, while they still belong to the constructing thread: Qt lets
    // an object be pushed only from the thread it lives in.
    for (CoreComponent* manager : managers())
        manager->moveToThread(thread_);
    thread_->start();
}

FakeCore::~FakeCore()
{
    thread_->quit();
    // The last owner may be a function that ran on the core's own thread:
    // that thread cannot wait for itself and ends on its own.
    if (QThread::currentThread() == thread_) {
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        return;
    }
    // Deleting a QThread that still runs aborts the program. The managers are released after this
    // body, when their thread has ended.
    thread_->wait();
    delete thread_;
}

void FakeCore::setCallsManager(std::shared_ptr<CoreApi::CallsGeneratedInterface> calls)
{
    // An object already on the core's thread is left alone, so one made through onCoreThread() can
    // be installed as well.
    if (calls && calls->thread() != thread_)
        calls->moveToThread(thread_);
    calls_ = std::move(calls);
}

void FakeCore::setAudioRecorder(std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> recorder)
{
    if (recorder && recorder->thread() != thread_)
        recorder->moveToThread(thread_);
    audioRecorder_ = std::move(recorder);
}

QList<CoreComponent*> FakeCore::managers() const
{
    QList<CoreComponent*> list{accounts_.get(),          chats_.get(),           contacts_.get(),
                               container_.get(),         devices_.get(),         files_.get(),
                               importAccountData_.get(), serviceInfo_.get(),     settingsEncrypted_.get(),
                               settingsUnencrypted_.get(), unencryptedContacts_.get()};
    // Drops the entry left null by removeServiceInfoManager(), so callers can use each pointer
    // unchecked.
    list.removeAll(nullptr);
    return list;
}

void FakeCore::start()
{
    ++startCount_;
    // As the real core: the managers initialise on their thread while the
    // caller waits.
    bool initialized = !startFails_.load();
    for (CoreComponent* manager : managers()) {
        // initialize() stands left of &&, so the remaining managers are still initialised after a
        // failure or with startFails_ set.
        if (!manager->isInitialized())
            initialized = manager->initialize() && initialized;
    }
    started_ = initialized;
}

void FakeCore::stop(CoreApi::OpResultDelegate delegate)
{
    ++stopCount_;
    takeDown();
    delegate(CoreApi::OpResult::Ok);
}

void FakeCore::deleteContainer(CoreApi::OpResultDelegate delegate)
{
    ++deleteContainerCount_;
    takeDown();
    delegate(deleteContainerResult_.load());
}

void FakeCore::takeDown()
{
    // Cleared before the delegates of stop() and deleteContainer() run, so they find isStarted()
    // false.
    started_ = false;
    for (CoreComponent* manager : managers())
        manager->deInitialize();
}

void FakeCore::wipeDataFiles(int, CoreApi::OpResultDelegate delegate)
{
    // Fails while the core is started; otherwise it shares deleteContainer()'s configured result.
    delegate(started_ ? CoreApi::OpResult::Fail : deleteContainerResult_.load());
}
