#pragma once

#include "core/components/corecomponent.h"

#include <QByteArray>
#include <QString>

// Reports of failures in the message path, queued for the front server. The
// storages see only the operations they call.
class ErrorsReportsApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    // A failed local-storage write of the message the values identify.
    virtual void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                            qulonglong senderMessageId, QByteArray recieverHash, qlonglong gchatId,
                                            QString errorText) = 0;
    // A message whose fields are not valid.
    virtual void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, QString errorText) = 0;
    // A failed message-service request or block transfer (kind 3).
    virtual void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                                   QByteArray recieverHash, qlonglong gchatId) = 0;
};
