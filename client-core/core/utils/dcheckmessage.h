#pragma once

#include <QString>
#include <QTextStream>

// The report of one failed soft assertion. It goes to the error stream only,
// at level 4, without a time stamp, and never into the log file.
class DCheckMessage
{
public:
    DCheckMessage(const char* file, int line);
    ~DCheckMessage();

    DCheckMessage(const DCheckMessage&) = delete;
    DCheckMessage& operator=(const DCheckMessage&) = delete;

    QTextStream& stream() { return stream_; }
    void flush();

private:
    QString text_;
    QTextStream stream_;
};

// Soft assertion: on failure, reports "[DCHECK <file>:<line>]: <message>" and
// the program goes on. Use as: DCHECK(cond) << "message";
#define DCHECK(condition) \
    if (condition) {      \
    } else                \
        DCheckMessage(__FILE__, __LINE__).stream()
