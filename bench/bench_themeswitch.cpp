// The theme switch in the real client (its main with the test hook) with
// 10,000 chats, against the loopback deployment: from the theme setting
// written, as its control in the settings writes it, to the swap of the
// first frame from which on the side bar and the chats panel with its rows
// are drawn as they settle in the new colours. Beside it in the same run,
// the reference: the same main view torn down and loaded again (its QML
// from the engine's cache, its chat list fetched from the core again), to
// the first frame from which on they are as they settle with every row
// back. The hook reads that part of each frame back before its swap and
// compares the pictures pixel by pixel; medians and 90th percentiles of
// BENCH_THEMESWITCH_ROUNDS switches and reloads (10), taken in turns.
// Needs an X display with OpenGL (xvfb-run -a build/bench/bench_themeswitch).
#include "benchenvironment.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "benchshellchat.h"
#endif

#include <QApplication>
#include <QDateTime>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

#ifdef ZORVEK_SHELL_PROGRAM

// The figures of one "changeframes" answer.
struct ChangeFrames
{
    int frames = 0;
    double firstChangedMs = -1;
    double settledMs = -1;
    bool sameAsBefore = false;
    double readBackMs = 0;
    double plainFrameMs = 0;
    double changeTookMs = 0;
};

bool changeFramesOf(ShellClient& client, const QString& change, ChangeFrames* figures, QString* error)
{
    const QString answer = client.command(QStringLiteral("changeframes ") + change, QStringLiteral("changeframes "), 120000);
    const QStringList words = answer.split(QLatin1Char(' '));
    if (words.size() != 8 || words.at(1) == QLatin1String("failed")) {
        *error = answer.isEmpty() ? QStringLiteral("no answer to changeframes ") + change : answer;
        return false;
    }
    figures->frames = words.at(1).toInt();
    figures->firstChangedMs = words.at(2).toDouble();
    figures->settledMs = words.at(3).toDouble();
    figures->sameAsBefore = words.at(4) == QLatin1String("1");
    figures->readBackMs = words.at(5).toDouble();
    figures->plainFrameMs = words.at(6).toDouble();
    figures->changeTookMs = words.at(7).toDouble();
    return true;
}

// 10,000 group chats of alice and bob, each with one text from bob, newest
// first, some unread: what a busy account's list shows.
bool fillThemeSwitchChats(BenchShellChat& profile, int chats)
{
    BenchShellStorage alice(profile);
    ConversationStorage& storage = alice.storage;
    if (!storage.isOpen()) {
        profile.error = QStringLiteral("container not open");
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    storage.begin();
    QSqlQuery chat(storage.database());
    chat.prepare(QStringLiteral("INSERT INTO Chats(idOnServer, chatName, type, properties, unreadMessagesCount) "
                                "VALUES(?, ?, 1, 0, ?)"));
    for (int i = 1; i <= chats; ++i) {
        chat.addBindValue(7000000 + i);
        chat.addBindValue(QStringLiteral("Chat number %1").arg(i));
        chat.addBindValue(i % 5);
        if (!chat.exec()) {
            profile.error = QStringLiteral("chat not stored");
            return false;
        }
        const qint64 chatId = chat.lastInsertId().toLongLong();
        ConversationStorage::Message m;
        m.contactId = alice.bob;
        m.senderHash = alice.bobHash;
        m.text = QStringLiteral("See you tomorrow at ten");
        m.dateTime = now.addSecs(-60 * i);
        m.statuses = {3, 0};
        if (!storage.exec(QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES(?, ?, 0), (?, ?, 1)"),
                          {chatId, alice.sent.contactId, chatId, alice.bob})
            || !storage.insert(chatId, m, 100000 + i)) {
            profile.error = storage.error();
            return false;
        }
    }
    return storage.commit();
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

int runThemeSwitch()
{
    const int chats = benchSizeFromEnvironment("BENCH_THEMESWITCH_CHATS", 10000);
    const int rounds = benchSizeFromEnvironment("BENCH_THEMESWITCH_ROUNDS", 10);
    BenchShellChat profile;
    if (!profile.error.isEmpty() || !fillThemeSwitchChats(profile, chats)) {
        std::fprintf(stderr, "no profile: %s\n", qPrintable(profile.error));
        return 1;
    }
    // The search field has the focus: its cursor stays on, or the window
    // would never be still.
    qputenv("ZORVEK_SHELL_TEST_STEADY_CURSOR", "1");
    ShellClient alice(profile.deployment, profile.aliceHome.path());
    // Every chat in the list: the placeholder row, bob's chat and the filled
    // ones.
    if (!alice.reachesMainView()
        || !alice.waitProp(QStringLiteral("chatList"), QStringLiteral("count"), QString::number(chats + 2), 120000)) {
        std::fprintf(stderr, "the main view did not show the chats: %s\n",
                     qPrintable(alice.prop(QStringLiteral("chatList"), QStringLiteral("count"))));
        return 1;
    }
    alice.set(QStringLiteral("theme"), QStringLiteral("light"));

    std::vector<double> switched, switchChanged, reloaded, reloadChanged, plainFrames, switchTook, reloadTook;
    double readBack = 0;
    int frames = 0;
    QString error;
    for (int round = 0; round < rounds; ++round) {
        ChangeFrames theme;
        ChangeFrames reload;
        const QString name = round % 2 == 0 ? QStringLiteral("dark") : QStringLiteral("light");
        if (!changeFramesOf(alice, QStringLiteral("theme ") + name, &theme, &error)
            || !changeFramesOf(alice, QStringLiteral("reload"), &reload, &error)) {
            std::fprintf(stderr, "round %d: %s\n", round, qPrintable(error));
            return 1;
        }
        if (theme.sameAsBefore || theme.firstChangedMs < 0)
            std::fprintf(stderr, "round %d: the switch to %s left the window as it was\n", round, qPrintable(name));
        if (!reload.sameAsBefore)
            std::fprintf(stderr, "round %d: the reloaded view settled in another picture\n", round);
        std::printf("round %2d  switch to %-5s %8.1f ms (first change %7.1f ms, %d frames)   reload %8.1f ms "
                    "(first change %7.1f ms, %d frames)\n",
                    round, qPrintable(name), theme.settledMs, theme.firstChangedMs, theme.frames, reload.settledMs,
                    reload.firstChangedMs, reload.frames);
        switched.push_back(theme.settledMs);
        switchChanged.push_back(theme.firstChangedMs);
        reloaded.push_back(reload.settledMs);
        reloadChanged.push_back(reload.firstChangedMs);
        switchTook.push_back(theme.changeTookMs);
        reloadTook.push_back(reload.changeTookMs);
        plainFrames.push_back(theme.plainFrameMs);
        plainFrames.push_back(reload.plainFrameMs);
        readBack += theme.readBackMs * theme.frames + reload.readBackMs * reload.frames;
        frames += theme.frames + reload.frames;
    }
    const double switchMedian = percentile(switched, 0.5);
    const double reloadMedian = percentile(reloaded, 0.5);
    std::printf("%d chats, %d rounds; a frame of the unchanged window: median %.1f ms, of it read-back %.2f ms\n",
                chats, rounds, percentile(plainFrames, 0.5), frames ? readBack / frames : 0.0);
    std::printf("theme switch to the recoloured window:  median %8.1f ms  p90 %8.1f ms  (first changed frame: "
                "median %.1f ms; the setting's write on the GUI thread: median %.1f ms)\n",
                switchMedian, percentile(switched, 0.9), percentile(switchChanged, 0.5), percentile(switchTook, 0.5));
    std::printf("reload of the main view to its frame:   median %8.1f ms  p90 %8.1f ms  (first changed frame: "
                "median %.1f ms; unload and load on the GUI thread: median %.1f ms)\n",
                reloadMedian, percentile(reloaded, 0.9), percentile(reloadChanged, 0.5), percentile(reloadTook, 0.5));
    std::printf("ratio switch / reload: median %.2f\n", reloadMedian > 0 ? switchMedian / reloadMedian : 0.0);
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef ZORVEK_SHELL_PROGRAM
    return runThemeSwitch();
#else
    std::fprintf(stderr, "built without the shell program\n");
    return 1;
#endif
}
