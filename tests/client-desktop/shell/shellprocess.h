#pragma once

// The shell program (the program's main with its test hook) as a process on
// the test's X display, against a loopback deployment of the test's own.

#include "peers/loopbackdeployment.h"
#include "peers/loopbackmessageservice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <optional>

// A setting of the shell hook for the programs started while the guard
// lives: an environment variable they inherit, as it was before afterwards.
class ShellHookSetting
{
public:
    ShellHookSetting(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ShellHookSetting()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ShellHookSetting(const ShellHookSetting&) = delete;
    ShellHookSetting& operator=(const ShellHookSetting&) = delete;

private:
    const char* const name_;
    const bool had_;
    const QByteArray old_;
};

class ShellProcess
{
public:
    // How the program comes to trust the deployment: through the hook, which
    // is handed its CA and the message service's, or through the CA its build
    // pinned (the hook is handed none).
    enum class Trust { HandedToHook, PinnedAtBuild };

    // The profile and the Qt settings store lie in `home`, so that a second
    // process on the same home is a restart (or, while the first runs, a
    // second instance that hands its `arguments` to the first).
    // `errorFile`, when given, takes the program's error output (its log)
    // in place of the test's own.
    ShellProcess(const LoopbackDeployment& deployment, const QString& home, Trust trust = Trust::HandedToHook,
                 const QString& errorFile = QString(), const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZORVEK_TEST_FORCE_TEST_SERVERS"), deployment.host());
        environment.insert(QStringLiteral("ZORVEK_TEST_FORCE_TEST_PORT"), QString::number(deployment.frontPort()));
        environment.remove(QStringLiteral("ZORVEK_SHELL_TEST_CA"));
        environment.remove(QStringLiteral("ZORVEK_SHELL_TEST_SERVICE_CA"));
        if (trust == Trust::HandedToHook) {
            QFile ca(QDir(home).filePath(QStringLiteral("deployment-ca.pem")));
            if (ca.open(QIODevice::WriteOnly))
                ca.write(deployment.caPem());
            ca.close();
            environment.insert(QStringLiteral("ZORVEK_SHELL_TEST_CA"), ca.fileName());
            QFile serviceCa(QDir(home).filePath(QStringLiteral("message-service-ca.pem")));
            if (serviceCa.open(QIODevice::WriteOnly))
                serviceCa.write(LoopbackMessageService::trustedAuthority().certificatePem());
            serviceCa.close();
            environment.insert(QStringLiteral("ZORVEK_SHELL_TEST_SERVICE_CA"), serviceCa.fileName());
        }
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The core's own warnings are off unless its log settings say so; the
        // environment's rules win over those, so that a failing step's output
        // says what the core refused.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("c.*.warning=true;c.*.critical=true"));
        process_.setProcessEnvironment(environment);
        if (errorFile.isEmpty()) {
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            process_.setProcessChannelMode(QProcess::SeparateChannels);
            process_.setStandardErrorFile(errorFile);
        }
        process_.start(QStringLiteral(ZORVEK_SHELL_PROGRAM),
                       QStringList{QStringLiteral("--profile"), QDir(home).filePath(QStringLiteral("profile"))}
                           + arguments);
    }

    // 0 while the program does not run.
    qint64 processId() const { return process_.processId(); }

    ~ShellProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    bool started() { return process_.waitForStarted(30000); }

    // Signs in from the onboarding view as the sign-in screen does; true once
    // the main view is loaded.
    bool signIn(const QString& login, const QString& password)
    {
        if (!started() || waitFor(QStringLiteral("window")) != QLatin1String("window"))
            return false;
        if (waitFor(QStringLiteral("view onboardingView")).isEmpty())
            return false;
        send(QStringLiteral("signin %1 %2").arg(login, password));
        return waitFor(QStringLiteral("view mainWindowView")) == QLatin1String("view mainWindowView");
    }

    void send(const QString& command)
    {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten(5000);
    }

    // The commands run in one turn of the program's event loop, so that
    // nothing changes between them (a window that closes by itself); their
    // answers are read in order, as each one's alone.
    void sendTogether(const QStringList& commands)
    {
        send(QStringLiteral("together %1\n").arg(commands.size()) + commands.join(QLatin1Char('\n')));
    }

    // Waits for a line that starts with the prefix; lines before it are
    // kept in lines().
    QString waitFor(const QString& prefix, int timeoutMs = 60000) { return waitFor(prefix, QString(), timeoutMs); }

    // The same for the first line that starts with either prefix (a line
    // equal to a prefix without its last space counts).
    QString waitFor(const QString& prefix, const QString& other, int timeoutMs = 60000)
    {
        QString found;
        const auto matches = [](const QString& line, const QString& p) {
            if (p.isEmpty())
                return false;
            return line.startsWith(p) || (p.endsWith(QLatin1Char(' ')) && line == p.chopped(1));
        };
        const auto seen = [&] {
            readLines();
            for (int i = next_; i < lines_.size(); ++i) {
                if (matches(lines_[i], prefix) || matches(lines_[i], other)) {
                    found = lines_[i];
                    next_ = i + 1;
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        };
        // Woken by the program's output, not by a sleep of fixed length: the
        // answer is read as soon as it is written (the hook points at an
        // item only once its window has shown it, so the next command may
        // follow at once). The events of this process (the deployment's
        // peers) are handled at least every millisecond meanwhile.
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (seen() || deadline.hasExpired())
                break;
            process_.waitForReadyRead(1);
        }
        return found;
    }

    // The fields of the answer to "state".
    QMap<QString, QString> state()
    {
        send(QStringLiteral("state"));
        QMap<QString, QString> fields;
        const QStringList words = waitFor(QStringLiteral("state ")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& word : words) {
            const int equals = word.indexOf(QLatin1Char('='));
            if (equals > 0)
                fields.insert(word.left(equals), word.mid(equals + 1));
        }
        return fields;
    }

    // The exit code, or -1 when the process did not end in time or crashed.
    int waitForExit(int timeoutMs = 60000)
    {
        if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // The screens as a person uses them (the hook's commands): true when the
    // item was there.
    bool click(const QString& name)
    {
        send(QStringLiteral("click ") + name);
        return waitFor(QStringLiteral("clicked ") + name + QLatin1Char(' '), QStringLiteral("noitem ") + name)
               .startsWith(QLatin1String("clicked"));
    }

    void type(const QString& text)
    {
        send(QStringLiteral("type ") + text);
        waitFor(QStringLiteral("typed"));
    }

    void key(const QString& key)
    {
        send(QStringLiteral("key ") + key);
        waitFor(QStringLiteral("keyed ") + key + QLatin1Char(' '), QStringLiteral("unknown key ") + key);
    }

    // The key held down long enough for the keyboard to repeat it.
    void holdKey(const QString& key)
    {
        send(QStringLiteral("holdkey ") + key);
        waitFor(QStringLiteral("held ") + key + QLatin1Char(' '), QStringLiteral("unknown key ") + key);
    }

    // The item's property as text; "<none>" when no visible item has the name.
    QString prop(const QString& name, const QString& property)
    {
        send(propCommand(name, property));
        return propAnswer(name, property);
    }
    static QString propCommand(const QString& name, const QString& property)
    {
        return QStringLiteral("prop %1 %2").arg(name, property);
    }
    QString propAnswer(const QString& name, const QString& property)
    {
        const QString prefix = QStringLiteral("prop %1 %2=").arg(name, property);
        const QString line = waitFor(prefix, QStringLiteral("noitem ") + name);
        return line.startsWith(prefix) ? line.mid(prefix.size()) : QStringLiteral("<none>");
    }

    // Tab until the control of the name has the keys (at most once round
    // a screen).
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 30 && focus() != name; ++i)
            key(QStringLiteral("Tab"));
        return focus() == name;
    }
    // The item shows whole within the view that scrolls it.
    bool showsWhole(const QString& view, const QString& name)
    {
        const QRect room = place(view);
        const QRect item = place(name);
        if (!item.isEmpty() && room.contains(item))
            return true;
        qWarning().noquote() << name << "at y" << item.y() << ".." << item.bottom() << "," << view << "at y" << room.y()
                             << ".." << room.bottom();
        return false;
    }

    // The window resized, once its view has the size.
    bool resize(int width, int height)
    {
        send(QStringLiteral("resize %1 %2").arg(width).arg(height));
        return QTest::qWaitFor(
            [&] { return state().value(QStringLiteral("viewsize")) == QStringLiteral("%1x%2").arg(width).arg(height); },
            10000);
    }

    // The first visible item of the name as it stands in its window, and
    // that window's size; an empty rectangle when none is visible.
    QRect place(const QString& name, QSize* window = nullptr)
    {
        // A text row's name has blanks.
        send(QStringLiteral("place ") + encoded(name));
        const QString prefix = QStringLiteral("place %1 ").arg(name);
        const QString line = waitFor(prefix, QStringLiteral("noitem ") + name);
        const QStringList words = line.mid(prefix.size()).split(QLatin1Char(' '));
        if (!line.startsWith(prefix) || words.size() != 7)
            return QRect();
        if (window)
            *window = QSize(words.at(5).toInt(), words.at(6).toInt());
        return QRect(words.at(0).toInt(), words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt());
    }

    // Waits until the property reads the value.
    bool propBecomes(const QString& name, const QString& property, const QString& value, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return prop(name, property) == value; }, timeoutMs);
    }

    // Grabs the window into the file once it has settled: the path, or
    // nothing when the grab failed.
    QString grab(const QString& path)
    {
        send(QStringLiteral("grab ") + encoded(path));
        const QString answer = waitFor(QStringLiteral("grab"));
        if (answer.startsWith(QLatin1String("grabbed ")))
            return path;
        // The hook's answer names the pictures still loading.
        qWarning().noquote() << "grab failed:" << (answer.isEmpty() ? QStringLiteral("no answer") : answer);
        return QString();
    }

    // A name or a path as the hook reads it: percent-encoded, so that one
    // with blanks is one word and one with "%" stays as it is.
    static QString encoded(const QString& word) { return QString::fromUtf8(QUrl::toPercentEncoding(word, ":_-.")); }

    // The names a screen reader reads inside the item (the focused one for
    // no name), depth first; nothing when there is no such item or no
    // answer came, which must not pass for an item with nothing inside.
    std::optional<QStringList> accessibleInside(const QString& name = QString())
    {
        send(accessibleInsideCommand(name));
        return accessibleInsideAnswer(name);
    }
    static QString accessibleInsideCommand(const QString& name = QString())
    {
        return name.isEmpty() ? QStringLiteral("focusaccessibleinside") : QStringLiteral("accessibleinside ") + encoded(name);
    }
    std::optional<QStringList> accessibleInsideAnswer(const QString& name = QString())
    {
        const QString prefix = name.isEmpty() ? QStringLiteral("focusaccessibleinside ")
                                              : QStringLiteral("accessibleinside %1 ").arg(name);
        const QString line = waitFor(prefix, QStringLiteral("noitem ") + (name.isEmpty() ? QStringLiteral("-") : name), 10000);
        if (!line.startsWith(prefix) && line != prefix.trimmed())
            return std::nullopt;
        QStringList names;
        const QString joined = line.mid(prefix.size());
        for (const QString& word : joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('|')))
            names << QUrl::fromPercentEncoding(word.toUtf8());
        return names;
    }

    QString focus()
    {
        send(QStringLiteral("focus"));
        return waitFor(QStringLiteral("focus ")).mid(6);
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }
    const QStringList& lines() const { return lines_; }

private:
    void readLines()
    {
        while (process_.canReadLine())
            lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
    }

    QProcess process_;
    QStringList lines_;
    int next_ = 0;
};
