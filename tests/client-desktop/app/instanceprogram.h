#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <memory>

// The test program that starts as main does (tests/programs/desktopapp), run
// as a real process; it reports what happened on stdout, one line each.
class InstanceProgram
{
public:
    static constexpr int kWaitMs = 20000;

    static QString path() { return QCoreApplication::applicationDirPath() + QStringLiteral("/zorvek_instance_program"); }

    // The environment of a run: no runtime directory and a data home of the
    // test's own, unless the test sets them.
    static QProcessEnvironment environment(const QString& dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("QML_DISABLE_DISTANCEFIELD"));
        env.remove(QStringLiteral("QSG_DISTANCEFIELD_ANTIALIASING"));
        env.remove(QStringLiteral("ZORVEK_PROGRAM_MODE"));
        env.remove(QStringLiteral("ZORVEK_PROGRAM_CORE"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    InstanceProgram(const QStringList& arguments, const QProcessEnvironment& env)
    {
        process_.setProcessEnvironment(env);
        process_.start(path(), arguments);
    }

    ~InstanceProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    qint64 pid() const { return process_.processId(); }

    // Waits until the line has been reported (true) or the process ended
    // without it.
    bool waitForLine(const QString& line)
    {
        return QTest::qWaitFor(
            [&] {
                readLines();
                return lines_.contains(line) || process_.state() == QProcess::NotRunning;
            },
            kWaitMs)
               && (readLines(), lines_.contains(line));
    }

    // Waits until the standard error holds the text (true) or the process
    // ended without it.
    bool waitForError(const QString& text)
    {
        return QTest::qWaitFor(
            [&] { return standardError().contains(text) || process_.state() == QProcess::NotRunning; }, kWaitMs)
               && standardError().contains(text);
    }

    // Lets a primary's event loop end without waiting for the process.
    void closeInput() { process_.closeWriteChannel(); }

    // Ends a primary (closing its input) or waits for any other to end;
    // the exit code, or -1 when it crashed, hung or never started. One that
    // has ended already is not waited for.
    int finish()
    {
        if (process_.error() == QProcess::FailedToStart)
            return -1;
        process_.closeWriteChannel();
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kWaitMs))
            return -1;
        readLines();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QStringList lines()
    {
        readLines();
        return lines_;
    }

    QString standardError() { return stderr_ += QString::fromUtf8(process_.readAllStandardError()); }

    // The lines that start with the prefix, the prefix removed.
    QStringList linesStartingWith(const QString& prefix)
    {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        }
        return found;
    }

private:
    void readLines()
    {
        pending_ += process_.readAllStandardOutput();
        int end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
    QString stderr_;
};
