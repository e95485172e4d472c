#pragma once

// One client of the shell program, signed in and driven through the hook's
// commands as a person uses the screens, for the screen tests that run the
// program against the loopback deployment.
#include "shellprocess.h"

#include "peers/frontpeercontactbytes.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QUrl>

// Alice, Bob and Carol (logins alice, bob, carol) with published cards: the
// names the others see.
inline void addShellPeople(LoopbackDeployment& deployment, const QString& password)
{
    const QList<QPair<const char*, const char*>> people{{"alice", "Alice"}, {"bob", "Bob"}, {"carol", "Carol"}};
    for (const auto& person : people) {
        auto& account = deployment.addAccount(QLatin1String(person.first), password);
        account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                     {{1, QLatin1String(person.first)}});
    }
}

inline LoopbackAccountDirectory::Account& shellAccount(LoopbackDeployment& deployment, const char* login)
{
    return *deployment.accounts().find(LoopbackAccountDirectory::loginHashOf(QLatin1String(login)));
}

// One signed-in client with the commands of the shell hook.
class ShellClient
{
public:
    ShellClient(const LoopbackDeployment& deployment, const QString& home,
                ShellProcess::Trust trust = ShellProcess::Trust::HandedToHook, const QString& errorFile = QString())
        : home_(home)
        , process_(deployment, home, trust, errorFile)
    {
    }

    // The hook reads commands once the window is there.
    bool windowShown()
    {
        return process_.started() && process_.waitFor(QStringLiteral("window")) == QLatin1String("window");
    }

    bool signIn(const QString& login, const QString& password = QStringLiteral("secret"))
    {
        if (!windowShown())
            return failed(QStringLiteral("no window"));
        if (process_.waitFor(QStringLiteral("view onboardingView")).isEmpty())
            return failed(QStringLiteral("no onboarding view"));
        process_.send(QStringLiteral("signin %1 %2").arg(login, password));
        const QString line = process_.waitFor(QStringLiteral("view mainWindowView"), QStringLiteral("signinfailed "));
        if (line != QLatin1String("view mainWindowView"))
            return failed(QStringLiteral("sign-in of ") + login);
        // The own profile follows the view; until it is there the side bar
        // shows the menu icon in place of the avatar.
        return QTest::qWaitFor([&] { return prop(QStringLiteral("mainMenuButton"), QStringLiteral("text")).startsWith(QLatin1String("Menu of ")); },
                               30000)
               || failed(QStringLiteral("the own profile of ") + login);
    }

    // The property of the first visible item of the name; "<none>" when none is
    // visible.
    QString prop(const QString& name, const QString& property)
    {
        process_.send(QStringLiteral("prop %1 %2").arg(encoded(name), property));
        const QString prefix = QStringLiteral("prop %1 %2=").arg(name, property);
        const QString line = process_.waitFor(prefix, QStringLiteral("noitem ") + name);
        return line.startsWith(prefix) ? line.mid(prefix.size()) : QStringLiteral("<none>");
    }

    // Waits until the property reads the value (the lists fill from the
    // core, the dialogs open with an animation).
    bool waitProp(const QString& name, const QString& property, const QString& value, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return prop(name, property) == value; }, timeoutMs);
    }
    bool waitVisible(const QString& name, int timeoutMs = 20000)
    {
        return waitProp(name, QStringLiteral("visible"), QStringLiteral("true"), timeoutMs);
    }
    // Gone: no visible item of the name.
    bool waitGone(const QString& name, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return prop(name, QStringLiteral("visible")) != QLatin1String("true"); },
                               timeoutMs);
    }

    QString items(const QString& prefix)
    {
        process_.send(QStringLiteral("items ") + prefix);
        return process_.waitFor(QStringLiteral("items"), 10000);
    }

    bool click(const QString& name)
    {
        process_.send(QStringLiteral("click ") + encoded(name));
        return process_.waitFor(QStringLiteral("clicked ") + name, 10000) == QStringLiteral("clicked ") + name;
    }
    // Clicks once the item is there.
    bool clickWhenVisible(const QString& name, int timeoutMs = 20000) { return waitVisible(name, timeoutMs) && click(name); }

    void key(const QString& sequence)
    {
        process_.send(QStringLiteral("key ") + sequence);
        process_.waitFor(QStringLiteral("keyed "), 10000);
    }
    void type(const QString& text)
    {
        process_.send(QStringLiteral("type ") + text);
        process_.waitFor(QStringLiteral("typed"), 10000);
    }
    void set(const QString& setting, const QString& value)
    {
        process_.send(QStringLiteral("set %1 %2").arg(setting, value));
        process_.waitFor(QStringLiteral("set "), 10000);
    }
    bool resize(int width, int height) { return process_.resize(width, height); }

    bool rightClick(const QString& name)
    {
        process_.send(QStringLiteral("rightclick ") + encoded(name));
        return process_.waitFor(QStringLiteral("rightclicked ") + name, QStringLiteral("noitem ") + name, 10000)
            .startsWith(QLatin1String("rightclicked"));
    }
    bool wheel(const QString& name, int dy)
    {
        process_.send(QStringLiteral("wheel %1 %2").arg(encoded(name)).arg(dy));
        return process_.waitFor(QStringLiteral("wheeled ") + name, QStringLiteral("noitem ") + name, 10000)
            .startsWith(QLatin1String("wheeled"));
    }
    // Any command of the hook, and its answer line.
    QString command(const QString& line, const QString& answerPrefix, int timeoutMs = 20000)
    {
        process_.send(line);
        return process_.waitFor(answerPrefix, timeoutMs);
    }
    // Waits for a report line of the program, e.g. "openedurl ".
    // The line may come before the answer to the command that caused it.
    QString waitForLine(const QString& prefix, int timeoutMs = 20000)
    {
        QString found;
        const bool seen = QTest::qWaitFor(
            [&] {
                process_.waitFor(QStringLiteral("\n"), 50);
                for (const QString& line : process_.lines()) {
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return seen ? found : QString();
    }
    // A restart on a profile with a stored account: straight to the main view.
    bool reachesMainView()
    {
        return (process_.started()
                && process_.waitFor(QStringLiteral("view mainWindowView"), 60000) == QLatin1String("view mainWindowView"))
               || failed(QStringLiteral("restart to the main view"));
    }

    // The clipboard holds the image file's picture, or the files' URLs.
    void clipboardImage(const QString& path)
    {
        process_.send(QStringLiteral("clipboard image ") + encoded(path));
        process_.waitFor(QStringLiteral("clipboard "), 10000);
    }
    void clipboardFiles(const QStringList& paths)
    {
        process_.send(QStringLiteral("clipboard files ") + encoded(paths));
        process_.waitFor(QStringLiteral("clipboard "), 10000);
    }
    void clipboardText(const QString& path)
    {
        process_.send(QStringLiteral("clipboard text ") + encoded(path));
        process_.waitFor(QStringLiteral("clipboard "), 10000);
    }
    // Drops the files onto the item; true when the item took them.
    bool drop(const QString& name, const QStringList& paths)
    {
        process_.send(QStringLiteral("drop %1 %2").arg(encoded(name), encoded(paths)));
        return process_.waitFor(QStringLiteral("dropped ") + name, QStringLiteral("noitem ") + name, 10000)
               == QStringLiteral("dropped %1 accepted").arg(name);
    }
    // The window's close button: without the tray the program ends.
    bool quit()
    {
        process_.send(QStringLiteral("close"));
        return process_.waitForExit(60000) == 0;
    }
    // Answers the open file or folder dialog with the paths.
    bool choose(const QStringList& paths)
    {
        process_.send(QStringLiteral("choose ") + encoded(paths));
        return process_.waitFor(QStringLiteral("chose"), 10000) == QLatin1String("chose");
    }
    // Types the file's whole path into the open file dialog's name field
    // key by key, the dialog left where it opened, and presses Return.
    bool chooseTyped(const QString& path)
    {
        process_.send(QStringLiteral("choosetyped ") + encoded(QStringList{path}));
        return process_.waitFor(QStringLiteral("chose"), QStringLiteral("nodialog"), 10000) == QLatin1String("chose");
    }
    // A click of the X server's own pointer, as a person's mouse gives it.
    bool xClick(const QString& name)
    {
        process_.send(QStringLiteral("xclick ") + encoded(name));
        return process_.waitFor(QStringLiteral("xclicked ") + name, QStringLiteral("noitem ") + name, 10000)
                   == QStringLiteral("xclicked ") + name
               || failed(QStringLiteral("xclick ") + name);
    }
    // A double click of the X server's pointer, the second press `gapMs`
    // after the first release.
    bool xDoubleClick(const QString& name, int gapMs)
    {
        process_.send(QStringLiteral("xclick %1 %2").arg(encoded(name)).arg(gapMs));
        return process_.waitFor(QStringLiteral("xclicked ") + name, QStringLiteral("noitem ") + name, 10000)
                   == QStringLiteral("xclicked ") + name
               || failed(QStringLiteral("xclick ") + name);
    }
    // A key of the X server's own keyboard (an X keysym name such as Return),
    // to whichever window has the X focus.
    bool xKey(const QString& keysym)
    {
        process_.send(QStringLiteral("xkey ") + keysym);
        return process_.waitFor(QStringLiteral("xkeyed"), QStringLiteral("noxinput"), 10000) == QLatin1String("xkeyed");
    }
    // Puts the file into the open file dialog and clicks its accept button
    // with the X server's pointer.
    // Or double-clicks it in the dialog's list.
    enum class Pick { OpenButton, DoubleClick };
    bool xChoose(const QString& path, Pick pick = Pick::OpenButton)
    {
        process_.send(QStringLiteral("xchoose ") + encoded(path) + (pick == Pick::DoubleClick ? QStringLiteral(" double") : QString()));
        return process_.waitFor(QStringLiteral("xchose"), QStringLiteral("nodialog"), 10000) == QLatin1String("xchose");
    }
    // The name the open file dialog offers, once it offers one; empty when
    // it offers none.
    QString chooserName(int timeoutMs = 10000) { return chooserAnswer(QStringLiteral("choosername"), timeoutMs); }
    // The folder the file or folder dialog shows once it is open; empty when
    // none opens.
    QString chooserFolder(int timeoutMs = 10000) { return chooserAnswer(QStringLiteral("chooserfolder"), timeoutMs); }
    // The hook's first answer to the dialog command that is not empty.
    QString chooserAnswer(const QString& command, int timeoutMs)
    {
        const QString prefix = command + QLatin1Char(' ');
        QString answer;
        const bool given = QTest::qWaitFor(
            [&] {
                process_.send(command);
                const QString line = process_.waitFor(prefix, QStringLiteral("nodialog"), 10000);
                answer = line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
                return !answer.isEmpty();
            },
            timeoutMs);
        return given ? answer : QString();
    }

    QImage grab(const QString& name)
    {
        const QString path = QDir(home_).filePath(name + QStringLiteral(".png"));
        // A failed grab is a null picture, which no reference matches.
        const QString grabbed = process_.grab(path);
        return grabbed.isEmpty() ? QImage() : QImage(grabbed);
    }

    // The program's windows on the screen ("+popup" after a popup's), in
    // the hook's words; empty when it gave no answer.
    QStringList openWindows()
    {
        QStringList words = command(QStringLiteral("openwindows"), QStringLiteral("openwindows")).split(QLatin1Char(' '));
        words.removeFirst();
        return words;
    }

    ShellProcess& process() { return process_; }

private:
    // A step that failed: the program's last answers go to the test's output
    // (its own log lines are there already), so that the failure explains
    // itself. Always false.
    bool failed(const QString& step) const
    {
        const QStringList& lines = process_.lines();
        qWarning().noquote() << step << "failed; the program" << (process_.running() ? "runs" : "has ended")
                             << "and said last:\n  " << lines.mid(qMax(0, lines.size() - 15)).join(QStringLiteral("\n  "));
        return false;
    }

    static QString encoded(const QString& name) { return ShellProcess::encoded(name); }
    static QString encoded(const QStringList& paths)
    {
        QStringList words;
        for (const QString& path : paths)
            words << encoded(path);
        return words.join(QLatin1Char(' '));
    }

    QString home_;
    ShellProcess process_;
};

// Whether the client's conversation shows a text row of this text (the rows
// are named by their texts).
inline bool showsText(ShellClient& client, const QString& text)
{
    const QString name = QStringLiteral("messageText:") + text;
    return QTest::qWaitFor(
        [&] { return client.items(QStringLiteral("messageText:")).mid(6).split(QLatin1Char(',')).contains(name); }, 30000);
}

// From the conversation's editor back by Shift+Tab to the message list,
// whose current message then holds the keys: the foci passed on the way,
// the list's last ("conversationRow") when it was reached.
inline QStringList shiftTabToTheMessages(ShellClient& client)
{
    QStringList passed;
    if (!client.click(QStringLiteral("messageEditor")))
        return passed;
    for (int i = 0; i < 4 && (passed.isEmpty() || passed.last() != QLatin1String("conversationRow")); ++i) {
        client.key(QStringLiteral("Shift+Tab"));
        passed << client.process().focus();
    }
    return passed;
}

// The writer opens the one-to-one chat with the reader from the contacts
// panel and writes the text; the reader opens the chat once the text has
// come. The names are the ones each sees of the other.
inline bool chatOpenedByAText(ShellClient& writer, const QString& readerName, ShellClient& reader,
                              const QString& writerName, const QString& text)
{
    if (!writer.click(QStringLiteral("sideContacts")) || !writer.clickWhenVisible(QStringLiteral("contactRow:") + readerName)
        || !writer.waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true"))
        || !writer.click(QStringLiteral("contactOpenChat"))
        || !writer.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), readerName, 30000)
        || !writer.clickWhenVisible(QStringLiteral("messageEditor")))
        return false;
    writer.type(text);
    writer.key(QStringLiteral("Return"));
    return reader.clickWhenVisible(QStringLiteral("chatRow:") + writerName, 60000)
           && reader.waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), writerName, 30000)
           && showsText(reader, text);
}
