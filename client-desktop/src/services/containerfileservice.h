#pragma once

#include "services/icontainerfileservice.h"

// Copies files between the encrypted container and the disk. Stand-in: the
// service's start and stop, and exports into memory that are all refused;
// the full class is still to come.
class ContainerFileService : public IContainerFileService
{
    Q_OBJECT

public:
    explicit ContainerFileService(QObject* parent = nullptr);
    ~ContainerFileService() override;

    qint64 exportFilePartToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                  int partId) override;
    qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) override;
};
