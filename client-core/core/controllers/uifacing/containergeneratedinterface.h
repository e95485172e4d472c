#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/cryptocontainer/containercreationresult.h"
#include "core/cryptocontainer/opencontainerresult.h"

#include <QString>

using OpenContainerResultDelegate = Delegate<void(CoreApi::OpenContainerResult)>;
using ContainerCreationResultDelegate = Delegate<void(CoreApi::ContainerCreationResult)>;
using ContainerCreationProgressDelegate = Delegate<void(int)>;

namespace CoreApi {

// The desktop's face of the encrypted container: create it, open it by
// password, PIN or biometric key, and questions about it. The slots run on
// the component's thread; the other operations may be called from any thread.
class ContainerGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual void setContainerPath(const QString& path) = 0;
    virtual QString containerPath() = 0;
    virtual bool isContainerCreated() = 0;
    virtual bool isContainerOpened() = 0;
    virtual bool canOpenByPinCode() = 0;
    virtual bool canOpenByBiometricKey() = 0;
    virtual qint64 containerFileSize() = 0;
    virtual bool changeContainerPassword(const QString& oldPassword, const QString& newPassword) = 0;
    virtual bool isContainerPasswordValid(const QString& password) = 0;
    virtual bool hasLegacyContainer() = 0;

public slots:
    virtual void createContainer(const QString& password, qlonglong initialSize,
                                 ContainerCreationResultDelegate resultDelegate,
                                 ContainerCreationProgressDelegate progressDelegate) = 0;
    virtual void openContainer(const QString& password, OpenContainerResultDelegate delegate) = 0;
    virtual void openContainerByPinCode(const QString& pincode, OpenContainerResultDelegate delegate) = 0;
    virtual void openContainerByBiometricKey(const QString& data, OpenContainerResultDelegate delegate) = 0;
};

}  // namespace CoreApi
