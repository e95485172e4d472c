// Calls in the real client against the loopback deployment and its call
// server, as people make them: two (or three) clients, each step a click on
// an item found by objectName, in the main window or in the call window.
#include "../shell/shellprocess.h"

#include "../qml/qmlgrab.h"
#include "peers/frontpeercontactbytes.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

const char kCallPassword[] = "secret";
constexpr int kCallStepMs = 30000;
// The room a notice leaves at each side of the view it is shown over.
constexpr int kToastMargin = 16;

// One signed-in client and the call window it may open.
class CallClient
{
public:
    // `errorFile`, when given, takes the program's log.
    CallClient(const LoopbackDeployment& deployment, const QString& home, const QString& errorFile = QString())
        : home_(home)
        , process_(deployment, home, ShellProcess::Trust::HandedToHook, errorFile)
    {
    }

    bool signIn(const QString& login) { return process_.signIn(login, QLatin1String(kCallPassword)); }

    QString prop(const QString& name, const QString& property) { return process_.prop(name, property); }
    bool waitProp(const QString& name, const QString& property, const QString& value, int timeoutMs = kCallStepMs)
    {
        return process_.propBecomes(name, property, value, timeoutMs);
    }
    bool waitVisible(const QString& name, int timeoutMs = kCallStepMs)
    {
        return waitProp(name, QStringLiteral("visible"), QStringLiteral("true"), timeoutMs);
    }
    bool click(const QString& name) { return process_.click(name); }
    void type(const QString& text) { process_.type(text); }
    void key(const QString& key) { process_.key(key); }
    void holdKey(const QString& key) { process_.holdKey(key); }
    QString focus() { return process_.focus(); }
    ShellProcess& process() { return process_; }
    QString command(const QString& line, const QString& answerPrefix)
    {
        process_.send(line);
        return process_.waitFor(answerPrefix, kCallStepMs);
    }
    bool resize(int width, int height) { return process_.resize(width, height); }
    QRect place(const QString& name) { return process_.place(name); }
    bool clickWhenVisible(const QString& name, int timeoutMs = kCallStepMs)
    {
        return waitVisible(name, timeoutMs) && click(name);
    }
    // A voice message of that many seconds by the recorder's clock, sent.
    bool recordAndSend(int seconds)
    {
        const QString shown = QStringLiteral(":%1").arg(seconds, 2, 10, QLatin1Char('0'));
        return clickWhenVisible(QStringLiteral("voiceRecordButton")) && waitVisible(QStringLiteral("voiceRecordTime"))
               && QTest::qWaitFor([&] { return prop(QStringLiteral("voiceRecordTime"), QStringLiteral("text")).endsWith(shown); },
                                  20000)
               && click(QStringLiteral("voiceRecordSend"));
    }
    void set(const QString& setting, const QString& value)
    {
        process_.send(QStringLiteral("set %1 %2").arg(setting, value));
        process_.waitFor(QStringLiteral("set "), 10000);
    }
    // The role and the name a screen reader tells of the item.
    QString accessible(const QString& name)
    {
        process_.send(accessibleCommand(name));
        return accessibleAnswer(name);
    }
    static QString accessibleCommand(const QString& name) { return QStringLiteral("accessible ") + name; }
    QString accessibleAnswer(const QString& name)
    {
        const QString prefix = QStringLiteral("accessible %1 ").arg(name);
        const QString line = process_.waitFor(prefix, QStringLiteral("noitem ") + name, 10000);
        return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
    }
    // What a screen reader reads inside the item; a missing item fails.
    QStringList accessibleInside(const QString& name)
    {
        const auto names = process_.accessibleInside(name);
        EXPECT_TRUE(names) << "no item " << qPrintable(name);
        return names.value_or(QStringList());
    }
    QString items(const QString& prefix)
    {
        process_.send(QStringLiteral("items ") + prefix);
        return process_.waitFor(QStringLiteral("items"), 10000);
    }

    // The call window's fields ("visible", "x", "ontop", "transient", ...).
    QMap<QString, QString> callWindow()
    {
        process_.send(QStringLiteral("windowinfo callWindow"));
        QMap<QString, QString> fields;
        for (const QString& word :
             process_.waitFor(QStringLiteral("windowinfo callWindow "), 10000).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int equals = word.indexOf(QLatin1Char('='));
            if (equals > 0)
                fields.insert(word.left(equals), word.mid(equals + 1));
        }
        return fields;
    }
    bool waitCallWindow(bool shown, int timeoutMs = kCallStepMs)
    {
        const QString visible = shown ? QStringLiteral("1") : QStringLiteral("0");
        return QTest::qWaitFor([&] { return callWindow().value(QStringLiteral("visible")) == visible; }, timeoutMs);
    }
    bool moveCallWindow(int x, int y)
    {
        process_.send(QStringLiteral("movewindow callWindow %1 %2").arg(x).arg(y));
        return process_.waitFor(QStringLiteral("moved "), QStringLiteral("nowindow "), 10000).startsWith(QLatin1String("moved"));
    }

    // The hook's audio device: a tone at the microphone, the level played.
    void tone(bool on)
    {
        process_.send(on ? QStringLiteral("tone on") : QStringLiteral("tone off"));
        process_.waitFor(QStringLiteral("tone "), 10000);
    }
    double audioLevel()
    {
        process_.send(QStringLiteral("audiolevel"));
        return process_.waitFor(QStringLiteral("audiolevel "), 10000).mid(11).toDouble();
    }

    // The names on the group call's member tiles, sorted.
    QStringList tiles()
    {
        const QString prefix = QStringLiteral("callMember:");
        QStringList names;
        for (const QString& item : items(prefix).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << item.mid(prefix.size());
        names.sort();
        return names;
    }
    bool waitTiles(const QStringList& names, int timeoutMs = kCallStepMs)
    {
        return QTest::qWaitFor([&] { return tiles() == names; }, timeoutMs);
    }

    QImage grab(const QString& name, bool callWindow = false)
    {
        const QString path = QDir(home_).filePath(name + QStringLiteral(".png"));
        process_.send((callWindow ? QStringLiteral("grabwindow callWindow ") : QStringLiteral("grab "))
                      + ShellProcess::encoded(path));
        process_.waitFor(QStringLiteral("grab"));
        return QImage(path);
    }

    // The one-to-one chat with a contact of the own list, from the contacts.
    // The dialog closes only once the core has opened the chat; with that
    // chat already open the title says so before, and a click meant for the
    // chat would land on the dialog.
    bool openChatWith(const QString& name)
    {
        return click(QStringLiteral("sideContacts")) && clickWhenVisible(QStringLiteral("contactRow:") + name)
               && waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true"))
               && click(QStringLiteral("contactOpenChat"))
               && QTest::qWaitFor(
                   [&] { return prop(QStringLiteral("contactDetailsDialog"), QStringLiteral("visible")) != QLatin1String("true"); },
                   kCallStepMs)
               && waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), name);
    }
    bool openCallList()
    {
        return click(QStringLiteral("mainMenuButton")) && clickWhenVisible(QStringLiteral("menuCalls"))
               && waitProp(QStringLiteral("callListDialog"), QStringLiteral("opened"), QStringLiteral("true"));
    }
    bool closeCallList()
    {
        return click(QStringLiteral("callListClose"))
               && waitProp(QStringLiteral("callListDialog"), QStringLiteral("opened"), QStringLiteral("false"));
    }

private:
    QString home_;
    ShellProcess process_;
};

// The presenter's texts, as the windows show them.
const QString kOutgoing = QStringLiteral("Outgoing call");
const QString kIncoming = QStringLiteral("Incoming call");
const QString kInProgress = QStringLiteral("Call in progress");
const QString kEnded = QStringLiteral("Call ended");

class CallUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (QTemporaryDir* home : {&aliceHome_, &bobHome_, &carolHome_})
            ASSERT_TRUE(home->isValid());
        const QList<QPair<const char*, const char*>> people{{"alice", "Alice"}, {"bob", "Bob"}, {"carol", "Carol"}};
        for (const auto& person : people) {
            auto& account = deployment_.addAccount(QLatin1String(person.first), QLatin1String(kCallPassword));
            account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                         {{1, QLatin1String(person.first)}});
        }
        // Everybody knows everybody: the calls ring with names.
        for (const char* login : {"alice", "bob", "carol"}) {
            for (const char* other : {"alice", "bob", "carol"}) {
                if (qstrcmp(login, other) != 0)
                    account(login).contacts.append(LoopbackAccountDirectory::loginHashOf(QLatin1String(other)));
            }
        }
        ASSERT_TRUE(deployment_.start());
    }

    LoopbackAccountDirectory::Account& account(const char* login)
    {
        return *deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf(QLatin1String(login)));
    }

    std::unique_ptr<CallClient> signedIn(const QTemporaryDir& home, const char* login)
    {
        auto client = std::make_unique<CallClient>(deployment_, home.path());
        EXPECT_TRUE(client->signIn(QLatin1String(login))) << login;
        return client;
    }

    // What the call's sound player plays: the phase's file of the theme's
    // sounds, over and over while the call is set up, once at its end.
    static void expectSound(CallClient& client, const QString& file, bool looped)
    {
        EXPECT_EQ(client.prop(QStringLiteral("callSoundPlayer"), QStringLiteral("source")),
                  QStringLiteral("qrc:/qml/imports/com/desktop/target/sounds/") + file);
        // SoundEffect.Infinite, or a single time.
        EXPECT_EQ(client.prop(QStringLiteral("callSoundPlayer"), QStringLiteral("loops")),
                  looped ? QStringLiteral("-2") : QStringLiteral("1"));
    }

    // Alice calls bob from the header of their conversation; both windows
    // show the call, his with the ringing.
    void aliceCallsBob(CallClient& alice, CallClient& bob)
    {
        ASSERT_TRUE(alice.openChatWith(QStringLiteral("Bob")));
        ASSERT_TRUE(alice.clickWhenVisible(QStringLiteral("headerCall")));
        ASSERT_TRUE(alice.waitCallWindow(true));
        EXPECT_TRUE(alice.waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
        EXPECT_EQ(alice.prop(QStringLiteral("callPeerName"), QStringLiteral("text")), QStringLiteral("Bob"));
        EXPECT_EQ(alice.prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("dialing"));
        expectSound(alice, QStringLiteral("dialing.wav"), true);

        ASSERT_TRUE(bob.waitCallWindow(true));
        EXPECT_TRUE(bob.waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
        EXPECT_TRUE(bob.waitProp(QStringLiteral("callPeerName"), QStringLiteral("text"), QStringLiteral("Alice")));
        EXPECT_EQ(bob.prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("ringing"));
        expectSound(bob, QStringLiteral("ringing.wav"), true);
        EXPECT_EQ(bob.prop(QStringLiteral("callAccept"), QStringLiteral("visible")), QStringLiteral("true"));
        EXPECT_EQ(bob.prop(QStringLiteral("callDecline"), QStringLiteral("visible")), QStringLiteral("true"));
        EXPECT_NE(bob.prop(QStringLiteral("callHangup"), QStringLiteral("visible")), QStringLiteral("true"));
    }

    // Both windows say the call ended, with the reason where there is one,
    // and close by themselves. Each says so for a few seconds only, from its
    // own moment: both are watched at once, and each is read as it ends, the
    // reason in the same turn of its client's loop as the phase, so that the
    // window cannot close between the two.
    static void bothEnd(CallClient& alice, const QString& aliceReason, CallClient& bob, const QString& bobReason)
    {
        const std::pair<CallClient*, QString> sides[] = {{&alice, aliceReason}, {&bob, bobReason}};
        bool ended[] = {false, false};
        const QString phase = QStringLiteral("callPhase");
        const QString shown = QStringLiteral("callReason");
        const QString content = QStringLiteral("callContent");
        const QString text = QStringLiteral("text");
        const auto readEnd = [&](int i) {
            CallClient& client = *sides[i].first;
            ShellProcess& process = client.process();
            const QString& reason = sides[i].second;
            if (ended[i])
                return;
            QStringList commands{ShellProcess::propCommand(phase, text)};
            if (!reason.isEmpty()) {
                commands << ShellProcess::propCommand(shown, text) << ShellProcess::accessibleInsideCommand(content)
                         << CallClient::accessibleCommand(shown);
            }
            process.sendTogether(commands);
            ended[i] = process.propAnswer(phase, text) == kEnded;
            if (reason.isEmpty())
                return;
            const QString reasonText = process.propAnswer(shown, text);
            const std::optional<QStringList> read = process.accessibleInsideAnswer(content);
            const QString told = client.accessibleAnswer(shown);
            if (!ended[i])
                return;
            EXPECT_EQ(reasonText, reason);
            // A screen reader tells why too.
            EXPECT_TRUE(read) << "no item " << qPrintable(content);
            EXPECT_TRUE(read.value_or(QStringList()).contains(reason))
                << qPrintable(read.value_or(QStringList()).join(QLatin1Char('|')));
            // At once, as an alert: the window closes before a person
            // browsing it would find the reason.
            EXPECT_EQ(told.toStdString(), QStringLiteral("%1 %2").arg(int(QAccessible::AlertMessage)).arg(reason).toStdString());
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                readEnd(0);
                readEnd(1);
                return ended[0] && ended[1];
            },
            kCallStepMs))
            << "alice " << ended[0] << ", bob " << ended[1];
        EXPECT_TRUE(alice.waitCallWindow(false, 10000));
        EXPECT_TRUE(bob.waitCallWindow(false, 10000));
    }

    // The newest row of the call list shows the outcome for the name.
    static void listShows(CallClient& client, const QString& name, const QString& outcome, bool missed)
    {
        ASSERT_TRUE(client.openCallList());
        const QString row = QStringLiteral("callRow:") + name;
        EXPECT_TRUE(client.waitVisible(row)) << qPrintable(client.items(QStringLiteral("callRow")));
        EXPECT_TRUE(client.waitProp(row, QStringLiteral("outcomeText"), outcome))
            << qPrintable(name) << " " << qPrintable(client.prop(row, QStringLiteral("outcomeText")));
        EXPECT_EQ(client.prop(row, QStringLiteral("missed")), missed ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(client.prop(QStringLiteral("callMissedMark"), QStringLiteral("visible")) == QLatin1String("true"), missed);
        EXPECT_TRUE(client.closeCallList());
    }

    // The conversation's one call entry says the direction and, after a
    // dot, the duration or the outcome; a missed call is marked.
    static void entryShows(CallClient& client, const QString& direction, const QString& detail, bool missed)
    {
        const QString entry = QStringLiteral("callEntry");
        EXPECT_TRUE(client.waitProp(entry, QStringLiteral("text"), direction))
            << qPrintable(client.prop(entry, QStringLiteral("text")));
        EXPECT_TRUE(client.waitProp(entry, QStringLiteral("detail"), detail))
            << qPrintable(client.prop(entry, QStringLiteral("detail")));
        EXPECT_EQ(client.prop(entry, QStringLiteral("missed")), missed ? QStringLiteral("true") : QStringLiteral("false"));
    }

    // Texts and calls of now, and their date rows, in the morning at any
    // hour of the run: a midnight would turn the days the pictures show.
    qmlgrab::ZoneScope zone_{qmlgrab::morningZone()};
    QTemporaryDir aliceHome_;
    QTemporaryDir bobHome_;
    QTemporaryDir carolHome_;
    LoopbackDeployment deployment_;
};

TEST_F(CallUiTest, AliceCallsBobHeAcceptsSheMutesHeHangsUpAndBothListTheCall)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));

    // The incoming call's window is over the main window, active.
    const auto bobWindow = bob->callWindow();
    EXPECT_EQ(bobWindow.value(QStringLiteral("ontop")), QStringLiteral("1"));
    EXPECT_EQ(bobWindow.value(QStringLiteral("transient")), QStringLiteral("mainWindow"));
    EXPECT_TRUE(qmlgrab::matchesReference(bob->grab(QStringLiteral("incoming"), true), QStringLiteral("call_incoming")));

    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    for (CallClient* side : {alice.get(), bob.get()}) {
        EXPECT_TRUE(side->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
        EXPECT_TRUE(side->waitVisible(QStringLiteral("callTime")));
        EXPECT_EQ(side->prop(QStringLiteral("callSound"), QStringLiteral("name")), QString());
    }
    // The time runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->prop(QStringLiteral("callTime"), QStringLiteral("text")) >= QLatin1String("00:02"); },
                                10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bob->prop(QStringLiteral("callTime"), QStringLiteral("text")) >= QLatin1String("00:02"); },
                                10000));

    // Her microphone goes off; his window does not say so.
    EXPECT_NE(alice->prop(QStringLiteral("callMutedText"), QStringLiteral("visible")), QStringLiteral("true"));
    ASSERT_TRUE(alice->click(QStringLiteral("callMute")));
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("callMutedText")));
    EXPECT_EQ(alice->prop(QStringLiteral("callMute"), QStringLiteral("on")), QStringLiteral("true"));
    const QStringList read = alice->accessibleInside(QStringLiteral("callContent"));
    EXPECT_TRUE(read.contains(QStringLiteral("Your microphone is off"))) << qPrintable(read.join(QLatin1Char('|')));
    EXPECT_NE(bob->prop(QStringLiteral("callMutedText"), QStringLiteral("visible")), QStringLiteral("true"));
    // Nor does a screen reader find it there, nor the buttons of the
    // ringing, which are hidden as well.
    const QStringList readByBob = bob->accessibleInside(QStringLiteral("callContent"));
    for (const char* hidden : {"Your microphone is off", "Accept", "Decline"})
        EXPECT_FALSE(readByBob.contains(QLatin1String(hidden))) << hidden << ": " << qPrintable(readByBob.join(QLatin1Char('|')));
    EXPECT_TRUE(readByBob.contains(QStringLiteral("Hang up"))) << qPrintable(readByBob.join(QLatin1Char('|')));
    // An item that is not there is told apart from one with nothing inside.
    EXPECT_FALSE(bob->process().accessibleInside(QStringLiteral("callNoSuchItem")));
    // Another call while this one runs is refused in the window.
    ASSERT_TRUE(alice->click(QStringLiteral("headerCall")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callWarning"), QStringLiteral("text"), QStringLiteral("Another call in progress!")));
    // The clock's digits differ between grabs by less than the tolerance.
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("connected"), true), QStringLiteral("call_connected")));

    // The window moves on its own.
    ASSERT_TRUE(alice->moveCallWindow(40, 50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->callWindow().value(QStringLiteral("x")) == QLatin1String("40"); }, 5000));

    ASSERT_TRUE(bob->click(QStringLiteral("callHangup")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kEnded));
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("ending"));
    expectSound(*alice, QStringLiteral("ending.wav"), false);
    EXPECT_NE(alice->prop(QStringLiteral("callHangup"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("ended"), true), QStringLiteral("call_ended")));
    bothEnd(*alice, QString(), *bob, QString());
    // He had no chat with her: the call opened it, and his chat list shows
    // it (and so what she writes there later).
    EXPECT_TRUE(bob->waitVisible(QStringLiteral("chatRow:Alice"), 10000)) << qPrintable(bob->items(QStringLiteral("chatRow")));

    // Both lists have the call with its duration, the newest on top.
    QMap<CallClient*, QString> durations;
    for (auto side : {std::make_pair(alice.get(), QStringLiteral("Bob")), std::make_pair(bob.get(), QStringLiteral("Alice"))}) {
        CallClient& client = *side.first;
        ASSERT_TRUE(client.openCallList());
        const QString row = QStringLiteral("callRow:") + side.second;
        ASSERT_TRUE(client.waitVisible(row)) << qPrintable(client.items(QStringLiteral("callRow")));
        EXPECT_TRUE(client.waitProp(row, QStringLiteral("incoming"), side.first == bob.get() ? QStringLiteral("true")
                                                                                              : QStringLiteral("false")));
        EXPECT_EQ(client.prop(row, QStringLiteral("outcomeText")), QString());
        const QString duration = client.prop(QStringLiteral("callDuration"), QStringLiteral("text"));
        EXPECT_TRUE(duration.endsWith(QLatin1String(" secs"))) << qPrintable(duration);
        durations.insert(side.first, duration);
    }
    // Each conversation has the call with its direction and that duration.
    entryShows(*alice, kOutgoing, durations.value(alice.get()), false);
    ASSERT_TRUE(bob->closeCallList());
    ASSERT_TRUE(bob->openChatWith(QStringLiteral("Alice")));
    entryShows(*bob, kIncoming, durations.value(bob.get()), false);
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("list")), QStringLiteral("calllist_light")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("list_dark")), QStringLiteral("calllist_dark")));

    // A row calls back.
    ASSERT_TRUE(alice->click(QStringLiteral("callRow:Bob")));
    ASSERT_TRUE(alice->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
    EXPECT_TRUE(qmlgrab::matchesReference(bob->grab(QStringLiteral("incoming_dark"), true), QStringLiteral("call_incoming_dark")));
    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
}

// Bob declines; then he lets a call ring until alice gives up, which he
// has as missed.
TEST_F(CallUiTest, ADeclinedAndAMissedCallSayWhyAndAreListed)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");

    ASSERT_TRUE(bob->openChatWith(QStringLiteral("Alice")));
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(bob->click(QStringLiteral("callDecline")));
    bothEnd(*alice, QStringLiteral("Rejected"), *bob, QString());
    // Never connected, the call says in each conversation how it ended.
    entryShows(*alice, kOutgoing, QStringLiteral("Declined"), false);
    entryShows(*bob, kIncoming, QStringLiteral("Declined"), false);
    listShows(*alice, QStringLiteral("Bob"), QStringLiteral("Declined"), false);
    listShows(*bob, QStringLiteral("Alice"), QStringLiteral("Declined"), false);

    // This time from bob's details, after a call has been.
    ASSERT_TRUE(alice->click(QStringLiteral("sideContacts")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("contactRow:Bob")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("contactCall")));
    ASSERT_TRUE(alice->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
    ASSERT_TRUE(bob->waitCallWindow(true));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
    listShows(*alice, QStringLiteral("Bob"), QStringLiteral("Canceled"), false);
    listShows(*bob, QStringLiteral("Alice"), QStringLiteral("Missed"), true);

    // By keyboard: Tab from the search reaches the rows, Enter calls back.
    ASSERT_TRUE(alice->openCallList());
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("callRow:Bob")));
    alice->key(QStringLiteral("Tab"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    alice->key(QStringLiteral("Return"));
    ASSERT_TRUE(alice->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());

    // A call in the conversation calls again.
    ASSERT_TRUE(alice->click(QStringLiteral("sideChats")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("callEntry")));
    ASSERT_TRUE(alice->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());

    // A search that found nothing is not kept for the next opening, which
    // would tell of no calls: the list opens whole.
    ASSERT_TRUE(alice->openCallList());
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("callRow:Bob")));
    alice->type(QStringLiteral("zzz"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("count"), QStringLiteral("0")));
    // Clearing removes the whole history, which a search only narrows: the
    // button stays, and the list shows every call before the question.
    const QString confirmation = QStringLiteral("callListClearConfirmation");
    EXPECT_EQ(alice->prop(QStringLiteral("callListClear"), QStringLiteral("enabled")), QStringLiteral("true"));
    EXPECT_TRUE(alice->click(QStringLiteral("callListClear")));
    EXPECT_TRUE(alice->waitProp(confirmation, QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(alice->prop(QStringLiteral("callSearch"), QStringLiteral("text")).toStdString(), "");
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("callRow:Bob")));
    if (alice->prop(confirmation, QStringLiteral("opened")) == QLatin1String("true")) {
        ASSERT_TRUE(alice->click(QStringLiteral("confirmationCancel")));
        ASSERT_TRUE(alice->waitProp(confirmation, QStringLiteral("visible"), QStringLiteral("false")));
    }
    ASSERT_TRUE(alice->click(QStringLiteral("callSearch")));
    alice->type(QStringLiteral("zzz"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("count"), QStringLiteral("0")));
    ASSERT_TRUE(alice->closeCallList());

    // The history goes only once the question is answered so.
    ASSERT_TRUE(alice->openCallList());
    EXPECT_EQ(alice->prop(QStringLiteral("callSearch"), QStringLiteral("text")).toStdString(), "");
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("callRow:Bob")));
    ASSERT_TRUE(alice->click(QStringLiteral("callListClear")));
    ASSERT_TRUE(alice->waitProp(confirmation, QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationCancel")));
    ASSERT_TRUE(alice->waitProp(confirmation, QStringLiteral("visible"), QStringLiteral("false")));
    EXPECT_EQ(alice->prop(QStringLiteral("callRow:Bob"), QStringLiteral("visible")), QStringLiteral("true"));
    // Kept, the rows have the keys again; cleared, the search has them.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("activeFocus"), QStringLiteral("true")));
    // Confirmed while a busy core still owes the whole list the button's
    // clearing of a search asked for, the history goes all the same.
    ASSERT_TRUE(alice->click(QStringLiteral("callSearch")));
    alice->type(QStringLiteral("zzz"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("count"), QStringLiteral("0")));
    ASSERT_EQ(alice->command(QStringLiteral("holdcore"), QStringLiteral("heldcore")), QStringLiteral("heldcore"));
    ASSERT_TRUE(alice->click(QStringLiteral("callListClear")));
    ASSERT_TRUE(alice->waitProp(confirmation, QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    alice->command(QStringLiteral("releasecore"), QStringLiteral("releasedcore"));
    // The answer to a hold comes after the list the core then made: it has
    // come, and the rows being cleared are not shown, while the held core
    // cannot yet say they are gone.
    ASSERT_EQ(alice->command(QStringLiteral("holdcore"), QStringLiteral("heldcore")), QStringLiteral("heldcore"));
    EXPECT_EQ(alice->prop(QStringLiteral("callList"), QStringLiteral("count")), QStringLiteral("0"));
    EXPECT_NE(alice->prop(QStringLiteral("callRow:Bob"), QStringLiteral("visible")), QStringLiteral("true"));
    alice->command(QStringLiteral("releasecore"), QStringLiteral("releasedcore"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callList"), QStringLiteral("count"), QStringLiteral("0")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callSearch"), QStringLiteral("activeFocus"), QStringLiteral("true")))
        << qPrintable(alice->focus());
    EXPECT_TRUE(alice->closeCallList());

    // Emptied, the list still follows the history: the next call is in it,
    // alone, as the history was deleted.
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(bob->click(QStringLiteral("callDecline")));
    bothEnd(*alice, QStringLiteral("Rejected"), *bob, QString());
    listShows(*alice, QStringLiteral("Bob"), QStringLiteral("Declined"), false);
    ASSERT_TRUE(alice->openCallList());
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("callRow:Bob")));
    EXPECT_EQ(alice->prop(QStringLiteral("callList"), QStringLiteral("count")), QStringLiteral("1"));
    EXPECT_TRUE(alice->closeCallList());
}

// A system whose multimedia module cannot be loaded: the call goes on
// without its sounds, and the log says so once, not at every sound.
TEST_F(CallUiTest, CallSoundsThatCannotBeLoadedAreReportedOnceAndTheCallGoesOn)
{
    auto bob = signedIn(bobHome_, "bob");
    // A module of that name ahead of Qt's, naming a plugin that is not there.
    const QString imports = QDir(aliceHome_.path()).filePath(QStringLiteral("imports"));
    ASSERT_TRUE(QDir().mkpath(imports + QStringLiteral("/QtMultimedia")));
    QFile qmldir(imports + QStringLiteral("/QtMultimedia/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::WriteOnly));
    qmldir.write("module QtMultimedia\nplugin zorvekabsentmultimedia\n");
    qmldir.close();
    const QByteArray importPath = qgetenv("QML2_IMPORT_PATH");
    qputenv("QML2_IMPORT_PATH", imports.toLocal8Bit());
    const QString log = QDir(aliceHome_.path()).filePath(QStringLiteral("alice.log"));
    auto alice = std::make_unique<CallClient>(deployment_, aliceHome_.path(), log);
    if (importPath.isNull())
        qunsetenv("QML2_IMPORT_PATH");
    else
        qputenv("QML2_IMPORT_PATH", importPath);
    ASSERT_TRUE(alice->signIn(QStringLiteral("alice")));

    // Two sounds: the dialing, then the ending.
    ASSERT_TRUE(alice->openChatWith(QStringLiteral("Bob")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("headerCall")));
    ASSERT_TRUE(alice->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kOutgoing));
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("dialing"));
    ASSERT_TRUE(bob->waitCallWindow(true));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("ending"));

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_EQ(text.count(QStringLiteral("The call sound could not be made")), 1) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("zorvekabsentmultimedia"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("not ready"))) << qPrintable(text);
}

// No sound server to reach: the call rings on screen with its sounds chosen
// as ever, and each log says once that they are off. A sound effect made
// there would try the server at once and then every 30 s for the program's
// life, each try a warning of Qt's: at most the one look for an output may
// give that warning.
TEST_F(CallUiTest, CallSoundsWithoutASoundServerAreReportedOnceAndTheServerIsNotTriedAgain)
{
    const QString absentServer = QStringLiteral("unix:") + QDir(aliceHome_.path()).filePath(QStringLiteral("absent"));
    const QString aliceLog = QDir(aliceHome_.path()).filePath(QStringLiteral("alice.log"));
    const QString bobLog = QDir(bobHome_.path()).filePath(QStringLiteral("bob.log"));
    qputenv("PULSE_SERVER", absentServer.toUtf8());
    auto alice = std::make_unique<CallClient>(deployment_, aliceHome_.path(), aliceLog);
    auto bob = std::make_unique<CallClient>(deployment_, bobHome_.path(), bobLog);
    qunsetenv("PULSE_SERVER");
    ASSERT_TRUE(alice->signIn(QStringLiteral("alice")));
    ASSERT_TRUE(bob->signIn(QStringLiteral("bob")));

    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("ending"));
    expectSound(*alice, QStringLiteral("ending.wav"), false);

    for (const QString& log : {aliceLog, bobLog}) {
        QFile written(log);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << qPrintable(log);
        const QString text = QString::fromUtf8(written.readAll());
        EXPECT_EQ(text.count(QStringLiteral("Call sounds are off: no audio output")), 1) << qPrintable(text);
        EXPECT_LE(text.count(QStringLiteral("pa_context_connect() failed")), 1) << qPrintable(text);
    }
}

// A call alice gives up on while it rings: his conversation has it as a
// missed incoming call, hers as her canceled call.
TEST_F(CallUiTest, ACallNobodyAnsweredIsMissedInTheCalleesConversation)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(bob->openChatWith(QStringLiteral("Alice")));
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
    entryShows(*alice, kOutgoing, QStringLiteral("Canceled"), false);
    entryShows(*bob, kIncoming, QStringLiteral("Missed"), true);

    // He calls back from the entry by keyboard: back from the editor past
    // the attach button to the list, whose keys are on the entry, and
    // Enter, held a moment: one call, no second one from the key's repeats.
    ASSERT_TRUE(bob->click(QStringLiteral("messageEditor")));
    bob->key(QStringLiteral("Shift+Tab"));
    bob->key(QStringLiteral("Shift+Tab"));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callEntry"), QStringLiteral("keyCurrent"), QStringLiteral("true"), 5000))
        << qPrintable(bob->focus());
    const int calls = deployment_.calls().size();
    bob->holdKey(QStringLiteral("Return"));
    ASSERT_TRUE(bob->waitCallWindow(true));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming));
    EXPECT_EQ(deployment_.calls().size(), calls + 1);
    EXPECT_NE(bob->prop(QStringLiteral("callWarning"), QStringLiteral("text")), QStringLiteral("Another call in progress!"));
    ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
}

// A tone at alice's microphone plays at bob's speaker while the call is
// connected, and stops there when she mutes.
TEST_F(CallUiTest, AToneAtAlicesMicrophoneIsHeardAtBobsSpeakerUntilSheMutes)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    alice->tone(true);
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    // Nothing flows before he accepts.
    EXPECT_LT(bob->audioLevel(), 0.01);
    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));

    // The tone's level is 0.3 / sqrt(2); the codec keeps it near.
    double level = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (level = bob->audioLevel()) > 0.1; }, 15000)) << level;
    EXPECT_LT(alice->audioLevel(), 0.01);

    ASSERT_TRUE(alice->click(QStringLiteral("callMute")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (level = bob->audioLevel()) < 0.01; }, 10000)) << level;
    ASSERT_TRUE(alice->click(QStringLiteral("callMute")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (level = bob->audioLevel()) > 0.1; }, 10000)) << level;

    ASSERT_TRUE(bob->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
}

// Alice's line to the call server breaks in a connected call: her window
// says so over the reconnecting sound, and the call goes on once her client
// is back.
TEST_F(CallUiTest, ABrokenLineReconnectsAndTheCallGoesOn)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
    const QList<LoopbackDeployment::Call> calls = deployment_.calls();
    ASSERT_EQ(calls.size(), 1);

    deployment_.callServer()->closeConnection(calls[0].callerLoginKey);
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), QStringLiteral("Restore connection")));
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("reconnecting"));
    EXPECT_EQ(alice->prop(QStringLiteral("callTime"), QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
    EXPECT_EQ(alice->prop(QStringLiteral("callSound"), QStringLiteral("name")), QString());

    ASSERT_TRUE(bob->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
}

// Carol calls bob while he talks to alice: she hears busy.
TEST_F(CallUiTest, ACallToSomebodyInACallIsBusy)
{
    auto bob = signedIn(bobHome_, "bob");
    auto alice = signedIn(aliceHome_, "alice");
    auto carol = signedIn(carolHome_, "carol");
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    ASSERT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));

    ASSERT_TRUE(carol->openChatWith(QStringLiteral("Bob")));
    ASSERT_TRUE(carol->clickWhenVisible(QStringLiteral("headerCall")));
    ASSERT_TRUE(carol->waitCallWindow(true));
    EXPECT_TRUE(carol->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kEnded));
    EXPECT_EQ(carol->prop(QStringLiteral("callReason"), QStringLiteral("text")), QStringLiteral("Busy"));
    EXPECT_EQ(carol->prop(QStringLiteral("callSound"), QStringLiteral("name")), QStringLiteral("busy"));
    // Bob's call goes on.
    EXPECT_EQ(bob->prop(QStringLiteral("callPhase"), QStringLiteral("text")), kInProgress);
    EXPECT_TRUE(carol->waitCallWindow(false, 10000));
    listShows(*carol, QStringLiteral("Bob"), QStringLiteral("Declined"), false);

    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    bothEnd(*alice, QString(), *bob, QString());
}

// Alice calls her group of three from its header; bob and carol join, and
// each window has a tile for every other member in the call. Carol hangs up
// and her tile leaves the others' windows; bob goes, then alice ends it.
TEST_F(CallUiTest, AGroupCallOfThreeShowsItsMembersAsTheyJoinAndLeave)
{
    auto alice = signedIn(aliceHome_, "alice");
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("newGroup")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("newGroupDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    alice->type(QStringLiteral("Team"));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("groupContact:Bob")));
    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("groupContact:Carol")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("newGroupCreate"), QStringLiteral("enabled"), QStringLiteral("true")));
    ASSERT_TRUE(alice->click(QStringLiteral("newGroupCreate")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Team")));
    // Signed in after the group was made, both have it in their lists.
    auto bob = signedIn(bobHome_, "bob");
    auto carol = signedIn(carolHome_, "carol");
    for (CallClient* other : {bob.get(), carol.get()})
        ASSERT_TRUE(other->waitVisible(QStringLiteral("chatRow:Team"))) << qPrintable(other->items(QStringLiteral("chatRow")));

    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("headerCall")));
    ASSERT_TRUE(alice->waitCallWindow(true));
    // The group's row says the call started, as a notice, with no sender
    // before it.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("chatRow:Team"), QStringLiteral("secondLine"),
                                QStringLiteral("Alice started a conference call")))
        << qPrintable(alice->prop(QStringLiteral("chatRow:Team"), QStringLiteral("secondLine")));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("chats_group_call")),
                                          QStringLiteral("chats_group_call_started")));
    // She is in the call at once, waiting for the others.
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), QStringLiteral("Establishing connection")))
        << qPrintable(alice->prop(QStringLiteral("callPhase"), QStringLiteral("text")));
    EXPECT_EQ(alice->prop(QStringLiteral("callPeerName"), QStringLiteral("text")), QStringLiteral("Team"));
    EXPECT_EQ(alice->tiles(), QStringList());
    for (CallClient* other : {bob.get(), carol.get()}) {
        ASSERT_TRUE(other->waitCallWindow(true));
        EXPECT_TRUE(other->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kIncoming))
            << qPrintable(other->prop(QStringLiteral("callPhase"), QStringLiteral("text")));
        EXPECT_TRUE(other->waitProp(QStringLiteral("callPeerName"), QStringLiteral("text"), QStringLiteral("Team")))
            << qPrintable(other->prop(QStringLiteral("callPeerName"), QStringLiteral("text")));
    }

    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    for (CallClient* side : {alice.get(), bob.get()})
        EXPECT_TRUE(side->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
    EXPECT_TRUE(alice->waitTiles({QStringLiteral("Bob")})) << qPrintable(alice->tiles().join(','));
    EXPECT_TRUE(bob->waitTiles({QStringLiteral("Alice")})) << qPrintable(bob->tiles().join(','));

    ASSERT_TRUE(carol->click(QStringLiteral("callAccept")));
    EXPECT_TRUE(carol->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
    EXPECT_TRUE(alice->waitTiles({QStringLiteral("Bob"), QStringLiteral("Carol")})) << qPrintable(alice->tiles().join(','));
    EXPECT_TRUE(bob->waitTiles({QStringLiteral("Alice"), QStringLiteral("Carol")})) << qPrintable(bob->tiles().join(','));
    EXPECT_TRUE(carol->waitTiles({QStringLiteral("Alice"), QStringLiteral("Bob")})) << qPrintable(carol->tiles().join(','));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("group"), true), QStringLiteral("call_group")));
    alice->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(qmlgrab::matchesReference(alice->grab(QStringLiteral("group_dark"), true), QStringLiteral("call_group_dark")));

    // Carol's tile leaves; the call goes on for the two others.
    ASSERT_TRUE(carol->click(QStringLiteral("callHangup")));
    EXPECT_TRUE(carol->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kEnded));
    EXPECT_TRUE(alice->waitTiles({QStringLiteral("Bob")})) << qPrintable(alice->tiles().join(','));
    EXPECT_TRUE(bob->waitTiles({QStringLiteral("Alice")})) << qPrintable(bob->tiles().join(','));
    EXPECT_EQ(alice->prop(QStringLiteral("callPhase"), QStringLiteral("text")), kInProgress);
    EXPECT_EQ(bob->prop(QStringLiteral("callPhase"), QStringLiteral("text")), kInProgress);
    EXPECT_TRUE(carol->waitCallWindow(false, 10000));

    ASSERT_TRUE(bob->click(QStringLiteral("callHangup")));
    EXPECT_TRUE(bob->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kEnded));
    EXPECT_TRUE(alice->waitTiles(QStringList())) << qPrintable(alice->tiles().join(','));
    EXPECT_EQ(alice->prop(QStringLiteral("callPhase"), QStringLiteral("text")), kInProgress);
    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kEnded));
    for (CallClient* side : {alice.get(), bob.get()})
        EXPECT_TRUE(side->waitCallWindow(false, 10000));
}

}  // namespace

namespace {

// A machine without audio devices: a voice message recorded, a call started
// and a call answered there each say so, in English and in Russian, and none
// of them goes on over silence. Each language has a person of its own (Carol,
// then Alice), so that no earlier call shows in the pictures.
TEST_F(CallUiTest, WithoutAMicrophoneOrSpeakerCallsAndRecordingsSaySoInBothLanguages)
{
    const struct
    {
        const char* locale;
        const char* suffix;
        const char* login;
        QString name;
        QString record;
        QString call;
        QString answer;
        QString play;
    } languages[] = {
        {"C.UTF-8", "en", "carol", QStringLiteral("Carol"), QStringLiteral("Can't record a voice message. No microphone found."),
         QStringLiteral("Can't make call. No microphone or speaker found."),
         QStringLiteral("Can't answer the call. No microphone or speaker found."),
         QStringLiteral("Can't play the voice message. No speaker found.")},
        {"ru_RU.UTF-8", "ru", "alice", QStringLiteral("Alice"),
         QStringLiteral("Не удалось записать голосовое сообщение. Микрофон не найден."),
         QStringLiteral("Не удалось позвонить. Нет ни микрофона, ни динамика."),
         QStringLiteral("Не удалось ответить на звонок. Нет ни микрофона, ни динамика."),
         QStringLiteral("Не удалось воспроизвести голосовое сообщение. Динамик не найден.")},
    };
    auto bob = signedIn(bobHome_, "bob");
    int calls = 0;
    for (const auto& language : languages) {
        SCOPED_TRACE(language.suffix);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        qputenv("LC_ALL", language.locale);
        qputenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES", "none");
        auto person = signedIn(home, language.login);
        qunsetenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES");
        qunsetenv("LC_ALL");
        ASSERT_TRUE(person);
        const QString suffix = QLatin1String(language.suffix);
        ASSERT_TRUE(person->openChatWith(QStringLiteral("Bob")));

        // A voice message: the notice over the editor, and no recorder.
        ASSERT_TRUE(person->clickWhenVisible(QStringLiteral("voiceRecordButton")));
        EXPECT_TRUE(person->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), language.record))
            << qPrintable(person->prop(QStringLiteral("currentToast"), QStringLiteral("text")));
        // No tool tip in the picture: the pointer goes to the inert header.
        ASSERT_TRUE(person->click(QStringLiteral("chatsHeader")));
        EXPECT_TRUE(qmlgrab::matchesReference(person->grab(QStringLiteral("nodevice_record_") + suffix),
                                              QStringLiteral("nodevice_record_") + suffix));
        EXPECT_EQ(person->prop(QStringLiteral("voiceRecordTime"), QStringLiteral("visible")), QStringLiteral("<none>"));
        ASSERT_TRUE(person->waitProp(QStringLiteral("editorToasts"), QStringLiteral("count"), QStringLiteral("0")));

        // A call: the notice, and no call at all.
        ASSERT_TRUE(person->clickWhenVisible(QStringLiteral("headerCall")));
        EXPECT_TRUE(person->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), language.call))
            << qPrintable(person->prop(QStringLiteral("currentToast"), QStringLiteral("text")));
        ASSERT_TRUE(person->click(QStringLiteral("chatsHeader")));
        EXPECT_TRUE(qmlgrab::matchesReference(person->grab(QStringLiteral("nodevice_call_") + suffix),
                                              QStringLiteral("nodevice_call_") + suffix));
        EXPECT_NE(person->callWindow().value(QStringLiteral("visible")), QStringLiteral("1"));
        EXPECT_EQ(deployment_.calls().size(), calls);

        // Bob's call rings there; the answer is the notice in the call
        // window, which goes on ringing until it is declined.
        ASSERT_TRUE(bob->openChatWith(language.name));
        ASSERT_TRUE(bob->clickWhenVisible(QStringLiteral("headerCall")));
        ASSERT_TRUE(person->waitCallWindow(true));
        ASSERT_TRUE(person->clickWhenVisible(QStringLiteral("callAccept")));
        EXPECT_TRUE(person->waitProp(QStringLiteral("callWarning"), QStringLiteral("text"), language.answer))
            << qPrintable(person->prop(QStringLiteral("callWarning"), QStringLiteral("text")));
        EXPECT_TRUE(qmlgrab::matchesReference(person->grab(QStringLiteral("nodevice_answer_") + suffix, true),
                                              QStringLiteral("nodevice_answer_") + suffix));
        ASSERT_EQ(deployment_.calls().size(), ++calls);
        EXPECT_FALSE(deployment_.calls().last().accepted);
        ASSERT_TRUE(person->click(QStringLiteral("callDecline")));
        EXPECT_TRUE(person->waitCallWindow(false, 10000));
        EXPECT_TRUE(bob->waitCallWindow(false, 10000));

        // Bob's voice message: its play button gives the notice, and it
        // does not go on over silence.
        ASSERT_TRUE(bob->recordAndSend(1));
        QString voice;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                voice = person->items(QStringLiteral("voicePlay:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts).value(0);
                return !voice.isEmpty();
            },
            60000));
        ASSERT_TRUE(person->clickWhenVisible(voice));
        EXPECT_TRUE(person->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), language.play))
            << qPrintable(person->prop(QStringLiteral("currentToast"), QStringLiteral("text")));
        // The notice is the answer to the click: it is not playing then.
        EXPECT_NE(person->prop(voice, QStringLiteral("playing")), QStringLiteral("true"));

        // In the smallest window the conversation is narrower than these
        // notices: they wrap within it and keep their margins at both sides,
        // above the editor, so that what is being written stays in sight.
        // The call's notice among them: it comes from outside the editor.
        ASSERT_TRUE(person->resize(800, 500));
        for (const auto& [button, text] : {std::pair(voice, language.play),
                                           std::pair(QStringLiteral("voiceRecordButton"), language.record),
                                           std::pair(QStringLiteral("headerCall"), language.call)}) {
            ASSERT_TRUE(person->waitProp(QStringLiteral("editorToasts"), QStringLiteral("count"), QStringLiteral("0")));
            ASSERT_TRUE(person->clickWhenVisible(button));
            ASSERT_TRUE(person->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), text));
            // Above the whole pane: its bars over the text field too.
            const QRect pane = person->place(QStringLiteral("messageEditorPane"));
            const QRect toast = person->place(QStringLiteral("currentToast"));
            ASSERT_FALSE(pane.isEmpty());
            ASSERT_FALSE(toast.isEmpty());
            EXPECT_GE(toast.left() - pane.left(), kToastMargin) << qPrintable(text);
            EXPECT_GE(pane.right() - toast.right(), kToastMargin) << qPrintable(text);
            EXPECT_LT(toast.bottom(), pane.top()) << qPrintable(text);
        }
        // Call pressed again while its notice shows says it once; the
        // recorder's answer comes next, not behind the repeats. From no
        // notice: one that had shown a while could go between the presses.
        ASSERT_TRUE(person->waitProp(QStringLiteral("editorToasts"), QStringLiteral("count"), QStringLiteral("0")));
        ASSERT_TRUE(person->click(QStringLiteral("headerCall")));
        ASSERT_TRUE(person->click(QStringLiteral("headerCall")));
        ASSERT_TRUE(person->click(QStringLiteral("voiceRecordButton")));
        EXPECT_TRUE(person->waitProp(QStringLiteral("editorToasts"), QStringLiteral("count"), QStringLiteral("2"), 2000))
            << qPrintable(person->prop(QStringLiteral("editorToasts"), QStringLiteral("count")));
        EXPECT_EQ(person->prop(QStringLiteral("currentToast"), QStringLiteral("text")), language.call);
        ASSERT_TRUE(person->resize(1000, 750));
    }
}

// Call pressed again just before its notice would go: the notice stays its
// whole time from that press, long past the first one's, and then goes.
TEST_F(CallUiTest, CallPressedAgainAsItsNoticeEndsShowsTheNoticeItsWholeTimeAgain)
{
    // How long a notice shows.
    constexpr int kNoticeMs = 4000;
    qputenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES", "none");
    auto alice = signedIn(aliceHome_, "alice");
    qunsetenv("ZORVEK_SHELL_TEST_AUDIO_DEVICES");
    ASSERT_TRUE(alice->openChatWith(QStringLiteral("Bob")));
    const QString call = QStringLiteral("Can't make call. No microphone or speaker found.");

    ASSERT_TRUE(alice->clickWhenVisible(QStringLiteral("headerCall")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), call, 10000));
    QElapsedTimer shown;
    shown.start();
    // A second before it goes.
    QTest::qWait(kNoticeMs - 1000 - int(shown.elapsed()));
    ASSERT_TRUE(alice->click(QStringLiteral("headerCall")));
    // A second after the first one's time, two before the repeat's.
    QTest::qWait(kNoticeMs + 1000 - int(shown.elapsed()));
    EXPECT_EQ(alice->prop(QStringLiteral("currentToast"), QStringLiteral("text")).toStdString(), call.toStdString())
        << shown.elapsed() << " ms";
    EXPECT_EQ(alice->prop(QStringLiteral("editorToasts"), QStringLiteral("count")).toStdString(), "1");
    EXPECT_TRUE(alice->waitProp(QStringLiteral("editorToasts"), QStringLiteral("count"), QStringLiteral("0"), kNoticeMs + 5000));
    EXPECT_EQ(deployment_.calls().size(), 0);
}

}  // namespace

namespace {

// A PulseAudio server of the test's own with a null sink as the machine's
// speaker and its monitor as the microphone, on a private socket; what the
// sink plays is read back from its monitor. Empty skipReason() when it runs.
class CallUiSoundServer
{
public:
    CallUiSoundServer()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        parec_ = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (pulseaudio.isEmpty() || parec_.isEmpty()) {
            skip_ = QStringLiteral("no sound server: pulseaudio and parec (Debian packages pulseaudio and "
                                   "pulseaudio-utils, which scripts/install-deps.sh installs) are not on the PATH");
            return;
        }
        if (!dir_.isValid()) {
            skip_ = QStringLiteral("no directory for the sound server");
            return;
        }
        QFile config(dir_.filePath(QStringLiteral("default.pa")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("load-module module-null-sink sink_name=zorvek_test_sink\n"
                     "set-default-sink zorvek_test_sink\n"
                     "set-default-source zorvek_test_sink.monitor\n"
                     "load-module module-native-protocol-unix\n");
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(pulseaudio, {QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
                                   QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                   QStringLiteral("--disable-shm=yes")});
        const QString socket = dir_.filePath(QStringLiteral("native"));
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket) || server_.state() == QProcess::NotRunning; }, 10000)
            || !QFileInfo::exists(socket)) {
            skip_ = QStringLiteral("the sound server did not start: ") + QString::fromLocal8Bit(server_.readAll()).trimmed();
            return;
        }
        address_ = QStringLiteral("unix:") + socket;
    }

    ~CallUiSoundServer()
    {
        server_.kill();
        server_.waitForFinished(5000);
    }

    QString skipReason() const { return skip_; }
    // PULSE_SERVER for the programs that are to play through it.
    QString address() const { return address_; }

    // The loudest 20 ms (RMS of 16-bit mono at 16 kHz, 0 to 1) of what the
    // sink plays during the next `ms` milliseconds of audio.
    double loudestPlayed(int ms)
    {
        QProcess recorder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address_);
        recorder.setProcessEnvironment(environment);
        recorder.start(parec_, {QStringLiteral("-d"), QStringLiteral("zorvek_test_sink.monitor"), QStringLiteral("--raw"),
                                QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                QStringLiteral("--channels=1")});
        QByteArray bytes;
        const int wanted = ms * 32;
        const bool whole = QTest::qWaitFor(
            [&] {
                bytes += recorder.readAllStandardOutput();
                return bytes.size() >= wanted || recorder.state() == QProcess::NotRunning;
            },
            ms + 10000);
        Q_UNUSED(whole)  // what came is measured
        recorder.kill();
        recorder.waitForFinished(5000);
        double loudest = 0;
        const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
        const int count = bytes.size() / 2;
        for (int start = 0; start + 320 <= count; start += 320) {
            double sum = 0;
            for (int i = start; i < start + 320; ++i)
                sum += double(samples[i]) * samples[i];
            loudest = std::max(loudest, std::sqrt(sum / 320) / 32768.0);
        }
        return loudest;
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QString parec_;
    QString address_;
    QString skip_;
};

}  // namespace

// Bob's client plays through the machine's sound system, here a sound
// server of the test's own: the ringing of alice's call until he answers,
// her tone in the call, then her voice message, reach its speaker as sound,
// and silence is what it plays before and between.
TEST_F(CallUiTest, ACallAndAVoiceMessageAreHeardThroughTheSoundServer)
{
    CallUiSoundServer sound;
    if (!sound.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(sound.skipReason());
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    qputenv("ZORVEK_SHELL_TEST_SYSTEM_AUDIO", "1");
    auto bob = signedIn(bobHome_, "bob");
    qunsetenv("ZORVEK_SHELL_TEST_SYSTEM_AUDIO");
    qunsetenv("PULSE_SERVER");
    auto alice = signedIn(aliceHome_, "alice");
    EXPECT_LT(sound.loudestPlayed(300), 0.01);

    ASSERT_NO_FATAL_FAILURE(aliceCallsBob(*alice, *bob));
    double loudest = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (loudest = sound.loudestPlayed(500)) > 0.05; }, 20000)) << loudest;
    ASSERT_TRUE(bob->click(QStringLiteral("callAccept")));
    for (CallClient* side : {alice.get(), bob.get()})
        ASSERT_TRUE(side->waitProp(QStringLiteral("callPhase"), QStringLiteral("text"), kInProgress));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (loudest = sound.loudestPlayed(300)) < 0.01; }, 10000)) << loudest;
    alice->tone(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (loudest = sound.loudestPlayed(500)) > 0.05; }, 20000)) << loudest;
    alice->tone(false);
    ASSERT_TRUE(alice->click(QStringLiteral("callHangup")));
    EXPECT_TRUE(alice->waitCallWindow(false, 10000));
    EXPECT_TRUE(bob->waitCallWindow(false, 10000));

    // Two seconds of the tone, recorded by alice, played by bob.
    alice->tone(true);
    ASSERT_TRUE(alice->recordAndSend(2));
    // The recording ends: her editor is back in place of the recorder.
    EXPECT_TRUE(alice->waitVisible(QStringLiteral("messageEditor")))
        << qPrintable(alice->items(QStringLiteral("voiceRecord")));
    alice->tone(false);
    ASSERT_TRUE(bob->openChatWith(QStringLiteral("Alice")));
    QString voice;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            voice = bob->items(QStringLiteral("voiceMessage:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts).value(0);
            return !voice.isEmpty();
        },
        60000))
        << qPrintable(bob->items(QStringLiteral("message"))) << " / " << qPrintable(alice->items(QStringLiteral("message")));
    const QString play = QStringLiteral("voicePlay:") + voice.mid(voice.indexOf(QLatin1Char(':')) + 1);
    ASSERT_TRUE(bob->clickWhenVisible(play));
    loudest = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (loudest = sound.loudestPlayed(500)) > 0.05; }, 15000)) << loudest;
}
