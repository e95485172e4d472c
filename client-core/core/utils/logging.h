#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Stream levels of writeLogLineToStderr.
enum LogStreamLevel : int {
    LogLevelDebug = 0,
    LogLevelInfo = 1,
    LogLevelWarning = 2,
    LogLevelCritical = 3,  // critical and fatal
    LogLevelDCheck = 4,
};

// Formats every Qt message into a time-stamped line, prints it to the error
// stream when the verbosity lets it through and hands it to the log writer
// while file logging is on.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Prints the line and a line break to stderr and flushes, if the verbosity
// lets the level through.
void writeLogLineToStderr(int level, const QByteArray& line);

// Whether the given verbosity prints the given level.
bool logStreamVerbosityLetsThrough(int verbosity, int level);

// Process-wide switches. Verbosity is 0 at program start; the core raises it
// to 2 when created. File logging is off until turned on; nothing turns it off.
int logStreamVerbosity();
void setLogStreamVerbosity(int verbosity);
bool isFileLoggingEnabled();
void setFileLoggingEnabled(bool enabled);

// The log writer that receives formatted lines while file logging is on.
using LogFileWriter = void (*)(const QString& line);
void setLogFileWriter(LogFileWriter writer);

// The line qtMessageHandler builds, without the time stamp's clock.
QString formatLogLine(const QString& timeStamp, const char* category, const QString& text);
