#pragma once

#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/models/keysimportresult.h"
#include "iclientservice.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

class CoreService;

using CreationResultDelegate = ContainerCreationResultDelegate;
using CreationProgressDelegate = ContainerCreationProgressDelegate;
using OpenResultDelegate = OpenContainerResultDelegate;
using PasswordCheckDelegate = Delegate<void(QString, bool)>;
using PasswordChangeDelegate = Delegate<void(bool)>;

// The GUI thread's face of the core's encrypted container: its state and
// size, creation, opening by password or PIN code, the password, and the
// export and import of the account's keys through the accounts manager.
// Requests are dropped while the core is not started.
class ContainerService : public IClientService
{
    Q_OBJECT

public:
    enum ContainerStateFlag {
        ContainerCreated = 1,
        ContainerOpened = 2,
        ContainerUnavailable = 4,  // set alone
        ContainerNeedsRecreation = 8,  // set alone
    };
    Q_ENUM(ContainerStateFlag)

    static constexpr qlonglong kInitialContainerSize = 52428800;

    explicit ContainerService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    ~ContainerService() override;

    // Both block the calling (GUI) thread until the core's thread answered;
    // never call them on the core's thread.
    int containerState();
    qint64 containerSize();
    // The password of a container whose user set none (a build setting).
    static QString defaultPassword();
    void checkPassword(QString password, PasswordCheckDelegate delegate);
    void changePassword(QString oldPassword, QString newPassword, PasswordChangeDelegate delegate);

signals:
    void containerOpened();
    void keysExportError();
    void keysExportSuccess();
    void keysImportError(QString error);
    void keysImportSuccess();

public slots:
    void start() override;
    void stop() override;
    void createContainer(QString password, CreationResultDelegate resultDelegate,
                         CreationProgressDelegate progressDelegate);
    void openContainer(QString password, OpenResultDelegate delegate);
    void openContainerByPinCode(QString pincode, OpenResultDelegate delegate);
    void exportKeys(QUrl path, QString password);
    void importKeys(QByteArray data, QString password);

private:
    std::shared_ptr<CoreApi::ContainerGeneratedInterface> container() const;
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts() const;
    // Posts fn to the container manager's thread; there it runs with the
    // manager as the core hands it out then, and not at all without one.
    template <typename Fn>
    void postToContainer(Fn fn);
    static QString importErrorText(CoreApi::KeysImportResult result);

    const std::shared_ptr<CoreService> coreService_;
};
