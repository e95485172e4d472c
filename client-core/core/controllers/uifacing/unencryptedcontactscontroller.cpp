/*
 * Answers whether a contact hash is present in the unencrypted contacts table, by asking the
 * storage and passing the bool to the caller's delegate. No state is kept between questions.
 */
#include "core/controllers/uifacing/unencryptedcontactscontroller.h"

#include "core/components/dependentcomponents.h"
#include "core/storages/localcontactsunencryptedstorageinterface.h"

#include <QThread>

namespace zorvek {

UnencryptedContactsController::UnencryptedContactsController(
    const std::shared_ptr<QThread>& thread,
    std::shared_ptr<LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage)
    : UnencryptedContactsStorageGeneratedInterface(true)
    , unencryptedContactsStorage_(std::move(unencryptedContactsStorage))
{
    if (thread)
        moveToThread(thread.get());
    // The delegate type must be registered by name before a queued call can carry it to this
    // object's thread.
    qRegisterMetaType<ContactExists>("ContactExists");
}

UnencryptedContactsController::~UnencryptedContactsController() = default;

bool UnencryptedContactsController::doInitialize()
{
    // The storage has to be initialised first; the core keeps that order in doInitialize(), and
    // otherwise this component refuses to start.
    if (!dependentComponentsReady({unencryptedContactsStorage_.get()}))
        return false;
    return UnencryptedContactsStorageGeneratedInterface::doInitialize();
}

void UnencryptedContactsController::contactExists(QByteArray contact, ContactExists delegate)
{
    // A failing query reads as false.
    const bool exists = unencryptedContactsStorage_ && unencryptedContactsStorage_->contains(contact);
    delegate.callAndRelease(exists);
}

}  // namespace zorvek
