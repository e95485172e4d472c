// The resident memory of the real client (its main with the test hook)
// against the loopback deployment, idle in its main view on a large profile
// and after opening chats, beside a bare engine's window of the same size
// measured in the same run; with where the resident pages lie (the process's
// mappings sorted into heap, anonymous pages, libraries, the GL driver,
// fonts, thread stacks). Needs an X display.
//
// The profile is benchmanychats.h's (10,000 chats, 10,000 contacts,
// 1,000,000 messages; BENCH_CHATS, BENCH_CONTACTS, BENCH_MESSAGES set
// others). BENCH_IDLE_HEAPTRACK=<file> runs the first client
// under heaptrack's preload library, writing its raw data to the file
// (heaptrack_interpret < file | gzip > file.gz; heaptrack_print file.gz).
// BENCH_IDLE_RUNS sets the client's runs (3); BENCH_IDLE_BEFORE_RUN is a
// command run before each with the run's number appended, e.g. to put
// another build of the program in its place for interleaved runs.
#include "benchenvironment.h"
#include "ratioreporter.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "benchmanychats.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

// Resident kB of a process by where its pages lie.
struct ResidentSplit
{
    QMap<QString, long> kb;
    // By the file mapped, for the libraries' share.
    QMap<QString, long> fileKb;
    long total = 0;
};

// The kind of a mapping from its smaps header line.
QString mappingKind(const QByteArray& header, bool arenaAligned, long sizeKb)
{
    const QList<QByteArray> fields = header.simplified().split(' ');
    const QString path = fields.size() >= 6 ? QString::fromLocal8Bit(fields.mid(5).join(' ')) : QString();
    if (path == QLatin1String("[heap]"))
        return QStringLiteral("heap (brk)");
    if (path == QLatin1String("[stack]"))
        return QStringLiteral("main thread stack");
    if (path.startsWith(QLatin1Char('[')))
        return QStringLiteral("kernel ([vdso], [vvar])");
    if (path.isEmpty()) {
        // glibc's secondary arenas are 64 MB aligned; a thread's stack is
        // its default 8 MB (less the guard page).
        if (arenaAligned)
            return QStringLiteral("anonymous: malloc arenas of threads");
        if (sizeKb == 8192 || sizeKb == 8188)
            return QStringLiteral("anonymous: thread stacks (8 MB)");
        return QStringLiteral("anonymous: other (large allocations, JS heap, GL buffers)");
    }
    if (path.startsWith(QLatin1String("/memfd:JSGCHeap")))
        return QStringLiteral("QML JS heap");
    if (path.startsWith(QLatin1String("/dev/dri")) || path.contains(QLatin1String("mesa")))
        return QStringLiteral("GL driver (Mesa)");
    if (path.startsWith(QLatin1String("/dev/shm")) || path.startsWith(QLatin1String("/memfd:"))
        || path.startsWith(QLatin1String("/SYSV")))
        return QStringLiteral("shared memory (X images)");
    if (path.endsWith(QLatin1String(".ttf")) || path.endsWith(QLatin1String(".otf"))
        || path.endsWith(QLatin1String(".ttc")) || path.contains(QLatin1String("fontconfig")))
        return QStringLiteral("fonts and their caches");
    if (path.contains(QLatin1String(".so"))) {
        const QString name = path.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1String("libLLVM")) || name.startsWith(QLatin1String("libgallium"))
            || name.contains(QLatin1String("dri")) || name.startsWith(QLatin1String("libGL"))
            || name.startsWith(QLatin1String("libEGL")) || name.startsWith(QLatin1String("libglapi")))
            return QStringLiteral("GL driver (Mesa)");
        if (name.startsWith(QLatin1String("libQt5")))
            return QStringLiteral("libraries: Qt");
        if (name.startsWith(QLatin1String("libicu")))
            return QStringLiteral("libraries: ICU");
        if (name.startsWith(QLatin1String("libav")) || name.startsWith(QLatin1String("libsw"))
            || name.startsWith(QLatin1String("libx26")) || name.startsWith(QLatin1String("libcodec2")))
            return QStringLiteral("libraries: FFmpeg and codecs");
        return QStringLiteral("libraries: other");
    }
#ifdef ZORVEK_SHELL_PROGRAM
    if (path == QLatin1String(ZORVEK_SHELL_PROGRAM))
        return QStringLiteral("the program's own code");
#endif
    return QStringLiteral("other files");
}

ResidentSplit residentSplit(qint64 pid)
{
    ResidentSplit split;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return split;
    QByteArray header;
    bool arenaAligned = false;
    long sizeKb = 0;
    QString kind;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const bool isHeader = line.contains('-') && !line.endsWith("kB") && !line.startsWith("VmFlags")
                              && !line.startsWith("THPeligible") && !line.startsWith("ProtectionKey");
        if (isHeader) {
            header = line;
            const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
            const quint64 start = range.value(0).toULongLong(nullptr, 16);
            const quint64 end = range.value(1).toULongLong(nullptr, 16);
            sizeKb = long((end - start) / 1024);
            arenaAligned = start % (quint64(64) << 20) == 0;
            kind.clear();
            continue;
        }
        if (line.startsWith("Size:"))
            sizeKb = line.mid(5).trimmed().split(' ').first().toLong();
        if (line.startsWith("Rss:")) {
            const long rss = line.mid(4).trimmed().split(' ').first().toLong();
            if (kind.isEmpty())
                kind = mappingKind(header, arenaAligned, sizeKb);
            split.kb[kind] += rss;
            const int path = header.indexOf('/');
            if (path > 0)
                split.fileKb[QString::fromLocal8Bit(header.mid(path)).section(QLatin1Char('/'), -1)] += rss;
            split.total += rss;
        }
    }
    return split;
}

// Waits until the resident size holds within 1 MB over three seconds (or a
// minute has passed); the size then.
long settledResidentKb(qint64 pid)
{
    long last = benchResidentKb(pid);
    int steady = 0;
    QElapsedTimer timer;
    timer.start();
    while (steady < 3 && timer.elapsed() < 60000) {
        QTest::qWait(1000);
        const long now = benchResidentKb(pid);
        steady = std::abs(now - last) < 1024 ? steady + 1 : 0;
        last = now;
    }
    return last;
}

std::vector<long> gBareKb;
std::vector<long> gIdleKb;
std::vector<long> gOpenedKb;
int gChatsOpened = 0;
ResidentSplit gBareSplit;
ResidentSplit gIdleSplit;
ResidentSplit gOpenedSplit;

// The reference: a bare engine showing a window of one rectangle, of the
// client's size.
void BM_BareEngineIdleResident(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess window;
        window.start(QStringLiteral(ZORVEK_BENCH_BARE_WINDOW), QStringList());
        const bool framed = QTest::qWaitFor(
            [&] { return window.canReadLine() && window.readLine().startsWith("frame"); }, 60000);
        if (!framed) {
            state.SkipWithError("no frame");
            break;
        }
        const long kb = settledResidentKb(window.processId());
        gBareSplit = residentSplit(window.processId());
        gBareKb.push_back(kb);
        state.SetIterationTime(double(kb) / 1024);
        window.kill();
        window.waitForFinished(10000);
    }
}
BENCHMARK(BM_BareEngineIdleResident)->UseManualTime()->Iterations(3);

#ifdef ZORVEK_SHELL_PROGRAM

BenchManyChats& benchIdleProfile()
{
    static BenchManyChats profile;
    return profile;
}

// The chat's row wholly inside the chat list's view, the list turned down by
// the wheel until it is; false when it never comes.
bool rowInView(ShellClient& client, const QString& row)
{
    if (!client.waitVisible(row, 30000))
        return false;
    const QString list = QStringLiteral("chatList");
    for (int turn = 0; turn < 60; ++turn) {
        const double top = client.prop(row, QStringLiteral("y")).toDouble();
        const double height = client.prop(row, QStringLiteral("height")).toDouble();
        const double shown = client.prop(list, QStringLiteral("contentY")).toDouble();
        const double viewHeight = client.prop(list, QStringLiteral("height")).toDouble();
        if (top >= shown && top + height <= shown + viewHeight)
            return true;
        client.wheel(list, top < shown ? 120 : -120);
        QTest::qWait(100);
    }
    return false;
}

// Idle in the main view after the start on the profile, then after opening
// 20 chats.
void BM_ClientIdleResident(benchmark::State& state)
{
    BenchManyChats& profile = benchIdleProfile();
    if (!profile.error.isEmpty()) {
        state.SkipWithError(qPrintable(profile.error));
        return;
    }
    bool first = true;
    int run = 0;
    for (auto _ : state) {
        const QByteArray beforeRun = qgetenv("BENCH_IDLE_BEFORE_RUN");
        if (!beforeRun.isEmpty() && std::system((beforeRun + ' ' + QByteArray::number(run)).constData()) != 0) {
            state.SkipWithError("BENCH_IDLE_BEFORE_RUN failed");
            break;
        }
        ++run;
        const QByteArray heaptrack = qgetenv("BENCH_IDLE_HEAPTRACK");
        const bool traced = first && !heaptrack.isEmpty();
        if (traced) {
            qputenv("LD_PRELOAD", "/usr/lib/heaptrack/libheaptrack_preload.so");
            qputenv("DUMP_HEAPTRACK_OUTPUT", heaptrack);
        }
        first = false;
        ShellClient alice(profile.deployment, profile.aliceHome.path());
        qunsetenv("LD_PRELOAD");
        qunsetenv("DUMP_HEAPTRACK_OUTPUT");
        if (!alice.reachesMainView() || !alice.waitVisible(QStringLiteral("chatRow:Bob"), 60000)) {
            state.SkipWithError("no main view");
            break;
        }
        const qint64 pid = alice.process().processId();
        // A traced run's figures hold the tracer's own pages: left out.
        const long idle = settledResidentKb(pid);
        if (!traced) {
            gIdleSplit = residentSplit(pid);
            gIdleKb.push_back(idle);
        } else {
            // Ended here without its exit's frees: what the tracer counts
            // as leaked is then what the idle client holds.
            ::kill(pid, SIGKILL);
            alice.process().waitForExit(10000);
            std::printf("client (traced): idle %.1f MB\n", idle / 1024.0);
            continue;
        }

        // The 20 chats on top of the list after Bob's, each to its newest
        // message, then back to Bob's.
        int opened = 0;
        int newest = 0;
        for (int r = 0; r < 20 && profile.recentChat(r) > 0; ++r) {
            const int chat = profile.recentChat(r);
            // Open once its messages show; whether the view came to the
            // newest one is counted apart, for the chat's opening is not
            // what this measures.
            const QString row = QStringLiteral("chatRow:") + profile.chatName(chat);
            const char* failed = nullptr;
            if (!rowInView(alice, row))
                failed = "its row never came into view";
            else if (!alice.click(row))
                failed = "its row took no click";
            else if (alice.waitProp(QStringLiteral("message:") + profile.newestText(chat), QStringLiteral("inView"),
                                    QStringLiteral("true"), 10000))
                ++newest;
            else if (!alice.waitVisible(QStringLiteral("messageList"), 1000))
                failed = "its messages did not show";
            else
                std::fprintf(stderr, "%s: its newest message did not show\n", qPrintable(row));
            if (failed)
                std::fprintf(stderr, "%s not opened: %s\n", qPrintable(row), failed);
            else
                ++opened;
        }
        if (rowInView(alice, QStringLiteral("chatRow:Bob")))
            alice.click(QStringLiteral("chatRow:Bob"));
        gChatsOpened = opened;
        const long afterChats = settledResidentKb(pid);
        if (!traced) {
            gOpenedKb.push_back(afterChats);
            gOpenedSplit = residentSplit(pid);
        }
        std::printf("client%s: idle %.1f MB, after opening %d chats (%d to their newest message) %.1f MB\n",
                    traced ? " (traced)" : "", idle / 1024.0, opened, newest, afterChats / 1024.0);
        std::fflush(stdout);
        state.SetIterationTime(double(idle) / 1024);
    }
}
BENCHMARK(BM_ClientIdleResident)->UseManualTime()->Iterations(benchSizeFromEnvironment("BENCH_IDLE_RUNS", 3));

#endif

QString kbRange(std::vector<long> values)
{
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1-%2 MB").arg(values.front() / 1024.0, 0, 'f', 1).arg(values.back() / 1024.0, 0, 'f', 1);
}

void printSplit(const char* title, const ResidentSplit& split, const ResidentSplit& reference)
{
    std::printf("%s: %.1f MB resident (bare engine %.1f MB)\n", title, split.total / 1024.0, reference.total / 1024.0);
    QList<QPair<long, QString>> rows;
    for (auto it = split.kb.begin(); it != split.kb.end(); ++it)
        rows << qMakePair(it.value(), it.key());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& row : rows)
        std::printf("  %7.1f MB  (bare %6.1f)  %s\n", row.first / 1024.0, reference.kb.value(row.second) / 1024.0,
                    qPrintable(row.second));
    QList<QPair<long, QString>> files;
    for (auto it = split.fileKb.begin(); it != split.fileKb.end(); ++it)
        files << qMakePair(it.value(), it.key());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("  the files mapped most:\n");
    for (const auto& file : files.mid(0, 16))
        std::printf("  %7.1f MB  (bare %6.1f)  %s\n", file.first / 1024.0, reference.fileKb.value(file.second) / 1024.0,
                    qPrintable(file.second));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("bare engine, one window idle: %s\n", qPrintable(kbRange(gBareKb)));
    std::printf("client idle in its main view: %s (goal: under 180 MB)\n", qPrintable(kbRange(gIdleKb)));
    std::printf("client after opening %d chats: %s\n", gChatsOpened, qPrintable(kbRange(gOpenedKb)));
    if (!gBareKb.empty() && !gIdleKb.empty())
        std::printf("ratio of the idle client to the bare engine: %.2f\n",
                    double(*std::min_element(gIdleKb.begin(), gIdleKb.end()))
                        / double(*std::min_element(gBareKb.begin(), gBareKb.end())));
    if (gIdleSplit.total > 0)
        printSplit("where the idle client's pages lie", gIdleSplit, gBareSplit);
    if (gOpenedSplit.total > 0)
        printSplit("after opening the chats", gOpenedSplit, gBareSplit);
    return 0;
}
