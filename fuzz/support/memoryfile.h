#pragma once

#include "support/memorycontainerfile.h"

// A file held in memory, read as the container's files are read.
class MemoryFile : public MemoryContainerFile
{
public:
    explicit MemoryFile(const QByteArray& content)
        : MemoryContainerFile(content, QStringLiteral("/memory"))
    {
    }
};
