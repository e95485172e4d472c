#pragma once

#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/controllers/uifacing/passwordwrapcosts.h"
#include "core/utils/finitestatemachine.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class QThread;
class ServiceInfoModelInterface;

namespace zorvek::settings {
class Settings;
}

namespace CoreApi {

class CryptoContainer;
class PlatformInterface;
class StateDispatcherInterface;

// Creates and opens the encrypted container and keeps its password in memory
// while the client runs: in plain until a PIN is set, then only sealed under
// the PIN and the biometric key, so that a locked client reopens without the
// full password. Nothing of it is ever written to disk or to the log.
class ContainerManager : public ContainerGeneratedInterface
{
    Q_OBJECT

public:
    enum class State : int {
        Closed = 0,
        Opening = 1,
        Opened = 2,
    };

    ContainerManager(const std::shared_ptr<QThread>& thread, std::shared_ptr<CryptoContainer> cryptoContainer,
                     std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel,
                     const std::shared_ptr<PlatformInterface>& platform,
                     std::shared_ptr<zorvek::settings::Settings> settings,
                     std::shared_ptr<StateDispatcherInterface> stateDispatcher, const QString& containerPath);
    ~ContainerManager() override;

    void setContainerPath(const QString& path) override;
    QString containerPath() override;
    bool isContainerCreated() override;
    bool isContainerOpened() override;
    bool canOpenByPinCode() override;
    bool canOpenByBiometricKey() override;
    qint64 containerFileSize() override;
    bool changeContainerPassword(const QString& oldPassword, const QString& newPassword) override;
    bool isContainerPasswordValid(const QString& password) override;
    bool hasLegacyContainer() override;

    // Costs of the key that seals the password under the PIN or key.
    void setPasswordWrapCosts(const PasswordWrapCosts& costs);

public slots:
    void createContainer(const QString& password, qlonglong initialSize,
                         ContainerCreationResultDelegate resultDelegate,
                         ContainerCreationProgressDelegate progressDelegate) override;
    void openContainer(const QString& password, OpenContainerResultDelegate delegate) override;
    void openContainerByPinCode(const QString& pincode, OpenContainerResultDelegate delegate) override;
    void openContainerByBiometricKey(const QString& data, OpenContainerResultDelegate delegate) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCreateContainerProgressResult(int progress);
    void onCreateContainerResult(CoreApi::ContainerCreationResult result);
    void onOpenContainerResult(CoreApi::OpenContainerResult result);
    void onPincodeChanged(QString oldPin, QString newPin);
    void onBiometricKeyChanged(QString pin, QString newKey);

private:
    // Answers and logs an open asked while one is running or done; false
    // when the manager is closed.
    bool refuseOpenWhileBusy(OpenContainerResultDelegate& delegate);
    void openByWrappedPassword(QByteArray& source, const QString& key,
                               OpenContainerResultDelegate delegate);
    void wrapPassword(const QString& text, const QString& key, QByteArray& target);
    QString unwrapPassword(const QByteArray& source, const QString& key);
    void connectUnique(QMetaObject::Connection connection);
    // Moves the current creation aside so that nothing of the user's is lost.
    bool moveAsideExistingFile();

    FiniteStateMachine<State> stateMachine_{State::Closed};
    // Guards the three password fields and the wrapping costs; recursive
    // because the open result arrives inside the call into the container.
    std::recursive_mutex dataMutex_;
    QString password_;
    QByteArray pinWrappedPassword_;
    QByteArray biometricWrappedPassword_;
    PasswordWrapCosts wrapCosts_;
    const QString legacyContainerPath_;
    mutable std::mutex pathMutex_;
    QString containerPath_;
    std::shared_ptr<CryptoContainer> cryptoContainer_;
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel_;
    std::shared_ptr<zorvek::settings::Settings> settings_;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    ContainerCreationResultDelegate createResultDelegate_;
    ContainerCreationProgressDelegate createProgressDelegate_;
    OpenContainerResultDelegate openResultDelegate_;
};

}  // namespace CoreApi
