#pragma once

#include "iuiclient.h"
#include "services/containerpresenter.h"
#include "services/coreservice.h"
#include "services/opencontainermodel.h"

// The container's presenters as QML creates them: with no arguments, over the
// client's container and core services (none without a client).
namespace QmlContainerTypes {

inline ContainerService* clientContainerService()
{
    IUiClient* client = IUiClient::instance();
    return client ? client->containerService() : nullptr;
}

inline CoreService* clientCoreService()
{
    IUiClient* client = IUiClient::instance();
    return client ? client->coreService().get() : nullptr;
}

}  // namespace QmlContainerTypes

class QmlOpenContainerModel : public OpenContainerModel
{
    Q_OBJECT

public:
    explicit QmlOpenContainerModel(QObject* parent = nullptr)
        : OpenContainerModel(QmlContainerTypes::clientContainerService(), parent)
    {
    }
};

class QmlContainerPresenter : public ContainerPresenter
{
    Q_OBJECT

public:
    explicit QmlContainerPresenter(QObject* parent = nullptr)
        : ContainerPresenter(QmlContainerTypes::clientContainerService(), QmlContainerTypes::clientCoreService(), parent)
    {
    }
};
