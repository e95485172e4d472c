/*
 * Sends a typed password to the container service and turns a failed answer into a translated
 * text. The answer arrives through a delegate bound to this model, and each text goes through
 * setErrorMessage, so errorMessageChanged is the one way a screen learns of it.
 */
#include "services/opencontainermodel.h"

#include "services/containerservice.h"

OpenContainerModel::OpenContainerModel(ContainerService* containerService, QObject* parent)
    : QObject(parent)
    , containerService_(containerService)
{
}

void OpenContainerModel::setErrorMessage(QString errorMessage)
{
    // Only a real change is announced, so clearing an already empty text emits nothing.
    if (errorMessage == errorMessage_)
        return;
    errorMessage_ = errorMessage;
    emit errorMessageChanged(errorMessage_);
}

void OpenContainerModel::clearErrorMessage()
{
    setErrorMessage(QString());
}

void OpenContainerModel::openContainer(QString password)
{
    // Clearing first makes a repeated failure visible: a second wrong password emits the empty
    // text and then the message again, where the equality check would otherwise swallow it.
    clearErrorMessage();
    if (!containerService_)
        return;
    containerService_->openContainer(password, OpenResultDelegate(this, [this](CoreApi::OpenContainerResult result) {
                                         switch (result) {
                                         // Success leaves the text empty; this model has no signal
                                         // of its own for an opened container.
                                         case CoreApi::OpenContainerResult::Ok:
                                             break;
                                         case CoreApi::OpenContainerResult::OpeningInProgress:
                                             setErrorMessage(tr("Container opening is already in progress"));
                                             break;
                                         case CoreApi::OpenContainerResult::AlreadyOpened:
                                             setErrorMessage(tr("The container is already opened"));
                                             break;
                                         case CoreApi::OpenContainerResult::WrongPass:
                                             setErrorMessage(tr("Invalid container password"));
                                             break;
                                         case CoreApi::OpenContainerResult::UnknownError:
                                             setErrorMessage(tr("Unknown container error"));
                                             break;
                                         }
                                     }));
}
