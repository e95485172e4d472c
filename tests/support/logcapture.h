#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Records the log lines of one category at one level, or every line, from any
// thread, while it exists. One capture at a time.
class LogCapture
{
public:
    LogCapture(const char* category, QtMsgType type);
    // Every line of every category and level, prefixed "category: ".
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines();
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    const QByteArray category_;
    const QtMsgType type_;
    const bool everything_ = false;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};
