#pragma once

#include "core/controllers/uifacing/unencryptedcontactsstoragegeneratedinterface.h"

#include <memory>

class QThread;

namespace zorvek {

class LocalContactsUnencryptedStorageInterface;

// Whether a contact hash is kept in the unencrypted contacts table, where the
// contacts model mirrors the salted hashes of blocked contacts.
class UnencryptedContactsController : public CoreApi::UnencryptedContactsStorageGeneratedInterface
{
    Q_OBJECT

public:
    UnencryptedContactsController(const std::shared_ptr<QThread>& thread,
                                  std::shared_ptr<LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage);
    ~UnencryptedContactsController() override;

public slots:
    void contactExists(QByteArray contact, ContactExists delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage_;
};

}  // namespace zorvek
