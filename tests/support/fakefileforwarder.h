#pragma once

// The messages model's file forwarding, recording what it was asked to send
// and answering a result of the test's choice.

#include "core/models/fileforwarderinterface.h"

#include <QList>
#include <QPair>

class FakeFileForwarder : public FileForwarderInterface
{
public:
    int forwardFile(const QString& containerPath, qint64 toChatId) override
    {
        forwarded.append(qMakePair(containerPath, toChatId));
        return result;
    }

    QList<QPair<QString, qint64>> forwarded;
    int result = 0;
};
