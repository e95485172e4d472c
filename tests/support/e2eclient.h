#pragma once

// One user's client for the end-to-end tests and benchmarks: a profile of its
// own and the whole cores run on it, one at a time, driven as the desktop
// drives them.
//
// The cores share one process: each is made through the core's protected
// constructor (Core::create keeps one per process) with its own profile, and
// the test server settings and pinned CA are the process's, as for the unit
// tests.

#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/loopbackaccountdirectory.h"
#include "support/containermanagerasks.h"
#include "support/crossthreadspy.h"
#include "support/deploymentclient.h"
#include "support/loopbacktrust.h"
#include "support/testplatform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

class E2eCore : public Core
{
public:
    E2eCore(std::shared_ptr<CoreApi::PlatformInterface> platform, const QString& name)
        : Core(std::move(platform), nullptr, name)
    {
    }

    using Core::accountsModel;
    using Core::callModel;
    using Core::chatsMessagesModel;
    using Core::chatsModel;
    using Core::contactsModel;
    using Core::cryptoContainer;
    using Core::frontendConnection;
    using Core::messageSendReceiverHttpApi;
    using Core::stateDispatcher;

    // The thread that ran the second phase (the components that need the
    // open container, and the sign-in it starts) the last time.
    QThread* secondPhaseThread() const { return secondPhaseThread_.load(); }

protected:
    // The last step of the second phase.
    void processStoredPushMessages() override
    {
        secondPhaseThread_ = QThread::currentThread();
        Core::processStoredPushMessages();
    }

private:
    std::atomic<QThread*> secondPhaseThread_{nullptr};
};

struct E2eClient
{
    QString name;
    QString login;
    QString password;
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
    std::shared_ptr<E2eCore> core = nullptr;

    QByteArray loginHash() const { return LoopbackAccountDirectory::loginHashOf(login); }

    // A new core on the profile, started; the container is created on the
    // first run and opened on every run, which begins the second phase.
    // The container manager is asked on the core's execution thread, as the
    // desktop asks it. False when a step failed, did not answer in time, or
    // the second phase ran on another thread.
    bool startCore()
    {
        core = std::make_shared<E2eCore>(platform, name);
        std::atomic<int> started{-1};
        core->start(CoreApi::OpResultDelegate::direct([&started](CoreApi::OpResult r) { started = int(r); }));
        if (started.load() != int(CoreApi::OpResult::Ok))
            return false;
        const auto containers = core->containerManager();
        bool containerCreated = false;
        if (!askContainerCreated(containers, &containerCreated))
            return false;
        if (!containerCreated) {
            const auto created = askContainerCreation(containers, password, 1024 * 1024);
            if (!QTest::qWaitFor([&created] { return created->load() != -1; }, 30000)
                || created->load() != int(CoreApi::ContainerCreationResult::Ok))
                return false;
            // The created container stays open in the container itself; the
            // manager's open is the one that starts the account's components.
            const auto container = core->cryptoContainer();
            invokeBlockingQueued(container.get(), [container] { container->closeDB(); });
        }
        const auto opened = askContainerOpen(containers, password);
        if (!QTest::qWaitFor([&opened] { return opened->load() != -1; }, 30000)
            || opened->load() != int(CoreApi::OpenContainerResult::Ok))
            return false;
        const QThread* const ranOn = core->secondPhaseThread();
        if (!ranOn) {
            qWarning("E2eClient %s: the container opened but the second phase did not run", qPrintable(name));
            return false;
        }
        if (ranOn != core->thread()) {
            qWarning("E2eClient %s: the second phase ran on %p, not on the core's execution thread %p",
                     qPrintable(name), static_cast<const void*>(ranOn), static_cast<const void*>(core->thread()));
            return false;
        }
        return true;
    }

    void stopCore()
    {
        if (!core)
            return;
        if (core->isStarted())
            core->stop(CoreApi::OpResultDelegate());
        core.reset();
    }

    // Asks the accounts controller on its own thread, as the desktop does.
    void requestSignIn(std::atomic<int>* result)
    {
        const auto accounts = core->accountsManager();
        const QString l = login;
        const QString p = password;
        QMetaObject::invokeMethod(accounts.get(), [accounts, l, p, result] {
            accounts->requestSignIn(l, p,
                                    SignInResultDelegate::direct([result](CoreApi::SignInResult r) { *result = int(r); }));
        });
    }

    // Password sign-in through the accounts controller, up to the full
    // session; false (with a warning) when a step fails or takes too long.
    bool signIn(int timeoutMs = 30000)
    {
        if (!startCore())
            return false;
        std::atomic<int> result{-1};
        requestSignIn(&result);
        if (!deploymentWaitUntil([&] { return result.load() != -1; }, timeoutMs)
            || result.load() != int(CoreApi::SignInResult::Ok)) {
            qWarning("E2eClient %s: sign-in answered %d", qPrintable(name), result.load());
            return false;
        }
        if (!deploymentWaitUntil([this] { return online(); }, timeoutMs)) {
            qWarning("E2eClient %s: signed in but never online", qPrintable(name));
            return false;
        }
        return true;
    }

    // The user's own card, published through the contacts controller; true
    // when the server took it.
    bool publishCard(int timeoutMs = 10000)
    {
        const auto contacts = core->contactsManager();
        CrossThreadSpy published(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackPublishContactResult);
        onCore([contacts] { contacts->requestPublishMyContactV2(); });
        return deploymentWaitUntil([&] { return published.count() > 0; }, timeoutMs)
               && published.at(0).value(0).value<CoreApi::PublishContactResult>() == CoreApi::PublishContactResult::Ok;
    }

    // The other user found by login through the contacts controller and
    // added from the search; the contact's id, or -1 when a step failed.
    qint64 addFoundContact(const E2eClient& found, int timeoutMs = 10000)
    {
        const auto contacts = core->contactsManager();
        CrossThreadSpy results(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
        const QString other = found.login;
        onCore([contacts, other] { contacts->requestContactSearch(other); });
        if (!deploymentWaitUntil([&] { return results.count() > 0; }, timeoutMs)
            || results.at(0).value(1).value<CoreApi::SearchContactResult>() != CoreApi::SearchContactResult::Found)
            return -1;
        const qint64 contactId = results.at(0).value(0).toLongLong();
        bool added = false;
        QByteArray hash;
        onCore([&] {
            added = contacts->addFoundContact(contactId);
            hash = contacts->getContactHash(contactId).value;
        });
        return added && hash == found.loginHash() ? contactId : -1;
    }

    // The single chat with the contact, opened through the chats
    // controller; 0 when refused, -1 when no answer came.
    qint64 openSingleChat(qint64 contactId, int timeoutMs = 10000)
    {
        std::atomic<qint64> chatId{-1};
        const auto chats = core->chatsManager();
        onCore([&] {
            chats->requestOpenSingleChatV2(contactId, OpenSingleChatResultDelegate::direct(
                                                          [&chatId](CoreApi::OpenSingleChatResult r, qint64 id) {
                                                              chatId = r == CoreApi::OpenSingleChatOk ? id : 0;
                                                          }));
        });
        deploymentWaitUntil([&] { return chatId.load() != -1; }, timeoutMs);
        return chatId.load();
    }

    bool online() const
    {
        const auto state = std::dynamic_pointer_cast<CoreApi::State>(core->stateDispatcher()->currentState());
        return state && state->isOnlineState();
    }

    bool frontDisconnected() const
    {
        return core->frontendConnection()->connectionState() == FrontendConnectionInterface::NotConnected;
    }

    QByteArray storedLoginCertificate() const
    {
        QByteArray pem;
        const auto model = core->accountsModel();
        invokeBlockingQueued(model.get(), [&pem, model] { pem = model->getLoginCertificate(); });
        return pem;
    }

    // Runs fn on the core's execution thread (the models' and controllers'),
    // as the desktop's calls into the controllers run, and waits for it.
    template <typename F>
    void onCore(F fn)
    {
        const auto chats = core->chatsModel();
        invokeBlockingQueued(chats.get(), fn);
    }

    // Writes a file into the open container (making its directories), on the
    // container's thread, as a file the user put there.
    bool writeContainerFile(const QString& path, const QByteArray& data)
    {
        bool written = false;
        const auto container = core->cryptoContainer();
        invokeBlockingQueued(container.get(), [&] {
            QString dir;
            const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (int i = 0; i + 1 < parts.size(); ++i) {
                dir += QLatin1Char('/') + parts.at(i);
                if (!container->pathExist(dir) && !container->createDirectory(dir))
                    return;
            }
            auto file = container->openFile(path);
            written = file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileOpStatus::Ok
                      && file->write(data) == CoreApi::FileOpStatus::Ok
                      && file->close() == CoreApi::FileOpStatus::Ok;
        });
        return written;
    }

    QByteArray readContainerFile(const QString& path)
    {
        QByteArray data;
        const auto container = core->cryptoContainer();
        invokeBlockingQueued(container.get(), [&] {
            auto file = container->openFile(path);
            if (file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
                return;
            for (;;) {
                const CoreApi::FileByteArrayResult piece = file->read(1 << 20);
                if (piece.status != 0 || piece.value.isEmpty())
                    break;
                data += piece.value;
            }
            file->close();
        });
        return data;
    }

    // The container file of the profile (the only place the account's
    // messages are kept).
    QString containerPath() const
    {
        QDirIterator it(platform->dataRoot(), {QStringLiteral("*.bin")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("/legacy/")))
                return path;
        }
        return QString();
    }

    // True when any file of the profile holds the bytes as they are.
    bool profileHoldsPlain(const QByteArray& bytes) const
    {
        QDirIterator it(platform->dataRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                return true;
        }
        return false;
    }
};

// The deployment started for the users, each signed in with its card
// published; false (with a warning) when a step failed.
inline bool e2eSignedInOnDeployment(LoopbackDeployment& deployment, std::initializer_list<E2eClient*> users,
                                    int timeoutMs = 30000)
{
    trustLoopbackMessageService();
    if (!deployment.start())
        return false;
    deploymentPointClientAt(deployment);
    for (E2eClient* user : users)
        deployment.addAccount(user->login, user->password);
    for (E2eClient* user : users) {
        if (!user->signIn(timeoutMs) || !user->publishCard()) {
            qWarning("E2eClient %s: not signed in with its card on the deployment", qPrintable(user->name));
            return false;
        }
    }
    return true;
}

// The users' cores stopped and the client's deployment settings undone.
inline void e2eLeaveDeployment(std::initializer_list<E2eClient*> users)
{
    for (E2eClient* user : users)
        user->stopCore();
    deploymentForgetClientSettings();
    setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
}
