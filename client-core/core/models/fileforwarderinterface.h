#pragma once

#include <QString>
#include <QtGlobal>

// What the files controller needs of the messages model: a container file
// sent as a file message into a chat. The messages model implements it.
class FileForwarderInterface
{
public:
    virtual ~FileForwarderInterface() = default;

    // Sends the file at the container path into the chat; 0 on success, the
    // send's failure code otherwise.
    virtual int forwardFile(const QString& containerPath, qint64 toChatId) = 0;
};
