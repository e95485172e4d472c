/*
 * Buffers an assertion's message and writes it to stderr on flush or destruction; clearing the
 * text keeps the destructor from repeating it.
 */
#include "core/utils/dcheckmessage.h"

#include "core/utils/logging.h"

DCheckMessage::DCheckMessage(const char* file, int line)
    : stream_(&text_, QIODevice::WriteOnly)
{
    stream_ << "[DCHECK " << file << ":" << line << "]: ";
}

DCheckMessage::~DCheckMessage() { flush(); }

void DCheckMessage::flush()
{
    stream_.flush();
    if (text_.isEmpty())
        return;
    writeLogLineToStderr(LogLevelDCheck, text_.toUtf8());
    stream_.seek(0);
    text_.clear();
}
