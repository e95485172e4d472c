// The test hook of the shell program: the program's own main, with a command
// channel on the standard streams for the tests that run it as a real
// process on their X display, against the loopback deployment. Test code: it
// never ships.
//
// Environment: ZORVEK_SHELL_TEST_CA names the PEM file of the deployment's
// CA, pinned in place of the product's before the core exists;
// ZORVEK_SHELL_TEST_SERVICE_CA the message service's, trusted for the block
// addresses it hands out, which lie outside the product's domains. Without
// them it trusts what the program's build pinned. ZORVEK_SHELL_TEST_AUDIO_DEVICES
// tells the program which audio devices the machine has ("none", "input",
// "output"; both when unset); ZORVEK_SHELL_TEST_SYSTEM_AUDIO leaves it the
// machine's sound system in place of the hook's tone and meter.
//
// Reports on stdout, one line each:
//   "window"                   the main window exists
//   "view <objectName>"        a top-level view was loaded ("view -" for none)
//   "frame <objectName>"       the first frame with that view is on the screen
//   "grabbed <path>"           a picture of the window was saved
//   "state <key>=<value>..."   the answer to "state"
//   "openedurl <url>"          a link the program handed to the desktop
//                              to open (web and mail links)
// Commands on stdin, one a line:
//   destination <n>            sets the navigation destination; the commands
//                              after it run once its view is made
//   signin <login> <password>  signs in as the sign-in screen does
//                              ("signinsent", "signinerror <text>")
//   grab <path>                saves the window's picture once its images
//                              have loaded
//   state                      visible, x, y, width, height, autoplace (1
//                              while the window manager may place the
//                              window), screen (the window's screen:
//                              x,y,w,h), view, viewsize
//                              (<w>x<h>), destination,
//                              tray (1 when a tray presenter exists), inTray,
//                              panel (the central panel's width)
//   close                      the window's close button
//   quitkey                    the Quit key sequence on the window
//   geometry <x> <y> <w> <h>   moves and resizes the window
//   resize <w> <h>
//   set <setting> <value>      an application setting (its property name)
//   drag <name> <dx> [<dy>]    drags the item with that objectName by dx, dy
//   wheel <name> <dy>          turns the mouse wheel over the item's middle
//                              by dy eighths of a degree ("wheeled <name>")
//   rightclick <name>          a right click in the item's middle
//                              ("rightclicked <name>")
//   together <n>               the n lines after it run in one turn of the
//                              event loop once all of them have come, each
//                              answered as alone: nothing changes between
//                              them (a window that closes by itself)
// The screens as a person uses them; <name> is an objectName (percent-encoded
// when it holds blanks), the first visible item of that name counts
// ("noitem <name>" when there is none); the commands that point at an item
// look for it once its window has shown a frame after the last change; the
// commands that send keys first make the main window the one that holds the
// keyboard focus, as a person's keys reach only that one:
//   click <name>               a left click in the item's middle ("clicked <name>")
//   type <text>                the text's keys to the focused item ("typed")
//   typeframe <text>|-         the text's keys (- a Backspace) to the focused
//                              item, then waits for the next frame on the
//                              screen: "typeframe <ms from the keys to that
//                              frame> <rows of chatList> <rows of
//                              contactResults>" (-1 for a list not shown)
//   key <key>                  one key as QKeySequence spells it, e.g. Return,
//                              Tab, Shift+Tab, Ctrl+A ("keyed <key>")
//   holdkey <key>              the key held: pressed, two repeats of the
//                              keyboard's auto-repeat, released ("held <key>")
//   prop <name> <property>     "prop <name> <property>=<value>"
//   place <name>               "place <name> <x> <y> <width> <height> in
//                              <window width> <window height>" (scene pixels)
//   setprop <name> <property> <value>
//                              sets a text property, e.g. the registration's
//                              step, for pictures of a state ("setprop <name>")
//   focus                      "focus <objectName of the focused item>"
//   accessible <name>          what an assistive tool tells of the item:
//                              "accessible <name> <role> <name it reads>"
//   accessibleinside <name>    "accessibleinside <name> <names>": the names
//                              it reads inside the item, depth first, each
//                              percent-encoded, "|" between them; hidden
//                              items and what they hold are left out
//   modelrows <name> <role> [<key>]
//                              the role's value of every row of the model
//                              of the item (a list view), or the key's value
//                              when the role holds a map, joined by "|"
//                              ("modelrows <n> <a>|<b>...")
//   frametimes start|stop      records the times between frames; stop
//                              answers "frametimes <n> <median ms> <p99 ms>"
//   census [<n> [<prefix>]]    the live objects made since the start, the
//                              n most numerous classes (10): "census <all>
//                              <class>=<count>... [<prefix>:placed=<items with
//                              a parent item>,loose=<without>,gone=<delegates
//                              whose row left their model>]" for the item
//                              classes named with the prefix; with
//                              ZORVEK_SHELL_TEST_CENSUS set only ("census -")
//   gc                         the QML engine's garbage collected and the
//                              heap's free memory handed back ("gc")
//   turns start|stop           records how long the GUI thread works between
//                              its waits for events; stop answers "turns
//                              <turns over 16 ms> <longest ms>"
//   changeframes theme <name>  sets the theme as its setting's control does,
//   changeframes reload        or tears the view down and loads it again,
//                              and reads the side bar and the chats panel
//                              of every frame back until the window is
//                              still (and, on a reload, the chat list holds
//                              as many rows as before): "changeframes
//                              <frames> <ms to the first changed frame> <ms
//                              to the first frame as the settled one> <the
//                              settled frame as before 0|1> <read-back ms>
//                              <ms of a frame of the window as it was>
//                              <ms the change took on the GUI thread>"
//                              ("changeframes failed <why>")
//   items <prefix>             the objectNames of the visible items that
//                              start with the prefix ("items <a>,<b>...")
//   containerpassword <pw>     changes the container's password from the
//                              default one ("containerpassword ok|failed")
// The paths of grab, grabwindow, grabscreen, attach, clipboard, drop, choose,
// choosetyped and xchoose travel percent-encoded as names do: one with blanks
// is one word, and one with "%" stays as it is.
//   clipboard image <path>     puts the image file's picture on the clipboard
//   clipboard files <path>...  puts the files' URLs on the clipboard
//   clipboard text <path>      puts the UTF-8 text of the file on it
//                              ("clipboard <n>": the formats put there)
//   drop <name> <path>...      drags the files from outside onto the item's
//                              middle and drops them ("dropped <name>
//                              accepted|refused")
//   choose <path>...           types the paths into the open file or folder
//                              dialog and accepts it ("chose", "nodialog")
//   choosetyped <path>         types the file's whole path into the open
//                              file dialog's name field key by key, as a
//                              person does (the dialog's completion list
//                              opens on the way and takes the keys while
//                              open), the dialog left in the folder it
//                              shows, and presses Return ("chose",
//                              "nodialog")
// The file or folder dialog as a person sees it:
//   chooserfolder              "chooserfolder <path>": the folder the open
//                              dialog shows ("nodialog")
//   choosername                "choosername <text>": what its name field
//                              offers ("nodialog")
// The X server's own input, as from a person's mouse (XTest), so that its
// grabs and focus take part as they do on a desktop ("noxinput" without it):
//   xclick <name>              moves the pointer to the item's middle and
//                              clicks there ("xclicked <name>")
//   xchoose <path>             puts the file into the open file dialog's name
//                              field and clicks its accept button ("xchose",
//                              "nodialog")
//   xchoose <path> double      double-clicks the file in the dialog's view
//                              of its folder ("nofile <path>")
//   xkey <keysym>              presses and releases the key of that X name,
//                              e.g. Return, wherever the X focus is ("xkeyed")
// Items are looked for in the main window first, then in the other visible
// windows of the program (the call window):
//   grabwindow <name> <path>   saves the picture of the window of that
//                              objectName ("grabbed <path>")
//   grabscreen <path>          saves the picture of the whole screen, the
//                              system dialogs and their popups on it
//                              ("grabbed <path>")
//   openwindows                "openwindows <window>...": every window of
//                              the program on the screen, a widget's by its
//                              class, any other by its objectName, each
//                              percent-encoded, "+popup" after one that holds
//                              the mouse and keys while open (a completion
//                              list, a menu)
//   windowinfo <name>          "windowinfo <name> visible=<0|1> x=.. y=..
//                              ontop=<0|1> transient=<objectName|-> active=<0|1>"
//   movewindow <name> <x> <y>  moves that window ("moved <name>")
// The audio device has endpoints of the hook's own, on a real-time clock:
//   tone on|off                the microphone hears a 440 Hz tone, or silence
//                              ("tone on|off")
//   audiolevel                 "audiolevel <rms>": the loudest 10 ms of what
//                              the speaker played in the last half second
//   armsound                   forgets when the speaker last began to sound
//                              ("armed")
//   firstsound                 "firstsound <ms>": the wall-clock time of the
//                              first period played aloud since "armsound",
//                              0 while none was
//   lastclick                  "lastclick <ms>": the wall-clock time of the
//                              last click command
//   popuptexts                 "popuptexts <title>,<text>...": the title and
//                              the message text of every popup on the
//                              screen, each percent-encoded
// ZORVEK_SHELL_TEST_TONE set starts the program with the tone on;
// ZORVEK_SHELL_TEST_STEADY_CURSOR set keeps text cursors from blinking, so
// that a window with a focused text field comes to rest ("changeframes").
//   clickat <name> <fx> <fy>   a left click at that fraction of the item's
//                              width and height ("clicked <name>")
//   invoke <name> <method> <a> <b>
//                              calls a QML function of the item with two
//                              text arguments, as a delegate's handler does
//                              ("invoked <name>")
// The core's answers held back, as a busy core holds them:
//   holdcore                   the core's own thread waits, at most 10 s,
//                              once it has done what was asked of it before
//                              ("heldcore" then), until
//   releasecore                ("releasedcore")
// Test data, as the editor's attachment would send it:
//   attach <chatId> <path>     imports the local file into the chat, as an
//                              image when it is one, sends it and reports
//                              "attached <messageId>" ("attachfailed ...")
#include "app/client.h"
#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "services/coreservice.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "applicationsettings.h"
#include "core/network/serverendpoint.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/accountservice.h"
#include "services/containerfileservice.h"
#include "services/containerservice.h"
#include "services/ichatservice.h"
#include "services/registrationservice.h"
#include "support/desktop/quicksettle.h"
#include "programs/shell/shellchangeframes.h"
#include "ui/itraypresenter.h"
#include "ui/uiservice_qml.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAbstractItemModel>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QVector>
#include <QWheelEvent>
#include <QWindow>
#include <private/qquickwindow_p.h>
#include <private/qwindow_p.h>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <unistd.h>

QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace {

void shellSay(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Every QObject made after the hook is installed, while it lives.
struct ShellCensus
{
    std::mutex mutex;
    std::unordered_set<QObject*> live;
    // The hook table's slots for objects made and destroyed.
    static constexpr int kAddObject = 3;
    static constexpr int kRemoveObject = 4;

    static ShellCensus& instance()
    {
        static ShellCensus* census = new ShellCensus;
        return *census;
    }
    static void added(QObject* object)
    {
        ShellCensus& c = instance();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.live.insert(object);
    }
    static void removed(QObject* object)
    {
        ShellCensus& c = instance();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.live.erase(object);
    }
    static void install()
    {
        instance();
        qtHookData[kAddObject] = reinterpret_cast<quintptr>(&ShellCensus::added);
        qtHookData[kRemoveObject] = reinterpret_cast<quintptr>(&ShellCensus::removed);
    }
    // With a class prefix, its items apart: those with a parent item, those
    // without, and the delegates whose row has left their model.
    QString report(int classes, const QString& prefix)
    {
        QHash<QString, int> counts;
        size_t all = 0;
        int placed = 0;
        int loose = 0;
        QList<QQuickItem*> matching;
        {
            std::lock_guard<std::mutex> lock(mutex);
            all = live.size();
            for (QObject* object : live) {
                const QString name = QString::fromLatin1(object->metaObject()->className());
                ++counts[name];
                if (!prefix.isEmpty() && name.startsWith(prefix))
                    if (auto* item = qobject_cast<QQuickItem*>(object))
                        matching << item;
            }
        }
        // Items live on this thread: they stay while they are looked at.
        // A delegate whose row has left its model reads index -1.
        int gone = 0;
        for (QQuickItem* item : matching) {
            ++(item->parentItem() ? placed : loose);
            const QQmlContext* context = qmlContext(item);
            const QVariant index = context ? context->contextProperty(QStringLiteral("index")) : QVariant();
            if (index.isValid() && index.toInt() < 0)
                ++gone;
        }
        QVector<QPair<int, QString>> sorted;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList line{QString::number(all)};
        for (int i = 0; i < sorted.size() && i < classes; ++i)
            line << sorted.at(i).second + QLatin1Char('=') + QString::number(sorted.at(i).first);
        if (!prefix.isEmpty())
            line << QStringLiteral("%1:placed=%2,loose=%3,gone=%4").arg(prefix).arg(placed).arg(loose).arg(gone);
        return line.join(QLatin1Char(' '));
    }
};

// Paced like a real device; a tone for the microphone when asked, and the
// level of each period the speaker played.
class ShellToneAudioBackend : public CoreApi::SilentAudioBackend
{
public:
    void setTone(bool on) { tone_.store(on); }
    // The machine's devices as the program is told of them: both, or only
    // those ZORVEK_SHELL_TEST_AUDIO_DEVICES names ("none", "input", "output").
    CoreApi::AudioDevicePresence presence() const override
    {
        const QString devices = qEnvironmentVariable("ZORVEK_SHELL_TEST_AUDIO_DEVICES");
        CoreApi::AudioDevicePresence presence;
        if (!devices.isEmpty()) {
            presence.input = devices == QLatin1String("input");
            presence.output = devices == QLatin1String("output");
        }
        return presence;
    }
    void arm() { firstSoundMs_.store(0); }
    qint64 firstSoundMs() const { return firstSoundMs_.load(); }

    double recentLevel() const
    {
        std::lock_guard<std::mutex> lock(levelMutex_);
        double loudest = 0;
        for (const double level : levels_)
            loudest = std::max(loudest, level);
        return loudest;
    }

protected:
    void captureSamples(float* interleaved, int frames, int channels, long long firstFrame) override
    {
        const bool tone = tone_.load();
        for (int i = 0; i < frames; ++i) {
            const float sample = tone ? float(0.3 * std::sin(2 * M_PI * 440.0 * double(firstFrame + i) / 16000.0)) : 0.0f;
            for (int c = 0; c < channels; ++c)
                interleaved[i * channels + c] = sample;
        }
    }

    void renderedSamples(const float* interleaved, int frames, int channels, bool silent) override
    {
        double sum = 0;
        const int count = frames * channels;
        for (int i = 0; !silent && i < count; ++i)
            sum += double(interleaved[i]) * interleaved[i];
        const double level = silent || count == 0 ? 0.0 : std::sqrt(sum / count);
        qint64 unset = 0;
        if (level > kAloud)
            firstSoundMs_.compare_exchange_strong(unset, QDateTime::currentMSecsSinceEpoch());
        std::lock_guard<std::mutex> lock(levelMutex_);
        levels_.push_back(level);
        // Half a second of 10 ms periods.
        while (levels_.size() > 50)
            levels_.pop_front();
    }

private:
    // Well below the tone, well above the codec's noise.
    static constexpr double kAloud = 0.02;
    std::atomic<bool> tone_{false};
    std::atomic<qint64> firstSoundMs_{0};
    mutable std::mutex levelMutex_;
    std::deque<double> levels_;
};

std::shared_ptr<ShellToneAudioBackend>& shellAudio()
{
    static std::shared_ptr<ShellToneAudioBackend> backend;
    return backend;
}

// Which window of the process holds the X server's keyboard focus, as Qt
// has handled the server's events so far. Qt's own active window lags: it
// stays active for a while after a focus-out, in case a focus-in follows, and
// keys sent to it then go astray once it gives up.
class XFocusWatch : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        // The core protocol's FocusIn (9) and FocusOut (10): a detail byte,
        // then the window at offset 4. NotifyPointer (5) is no focus change,
        // as Qt too ignores it.
        const auto* event = static_cast<const unsigned char*>(message);
        const unsigned kind = event[0] & 0x7f;
        if ((kind != 9 && kind != 10) || event[1] == 5)
            return false;
        quint32 window = 0;
        std::memcpy(&window, event + 4, sizeof window);
        if (kind == 9)
            focused_ = window;
        else if (focused_ == window)
            focused_ = 0;
        return false;
    }

    bool holds(const QWindow* w) const { return focused_ != 0 && focused_ == quint32(w->winId()); }

private:
    quint32 focused_ = 0;
};

class ShellHook : public QObject
{
    Q_OBJECT

public:
    ShellHook()
        : QObject(QCoreApplication::instance())
        , input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        wheelClock_.start();
        // What would go to the browser or the mail program is reported.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "reportOpenedUrl");
        connect(&input_, &QSocketNotifier::activated, this, &ShellHook::readCommand);
        // The main window is shown while the UI service loads it, before
        // its first view: from here on every view it loads is reported.
        QCoreApplication::instance()->installEventFilter(this);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            xFocus_ = std::make_unique<XFocusWatch>();
            QCoreApplication::instance()->installNativeEventFilter(xFocus_.get());
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !window_ && watched->objectName() == QLatin1String("mainWindow")) {
            if (auto* w = qobject_cast<QQuickWindow*>(watched)) {
                window_ = w;
                // Before its views make their text fields.
                if (qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_STEADY_CURSOR"))
                    QGuiApplication::styleHints()->setCursorFlashTime(0);
                shellSay(QStringLiteral("window"));
                if (!qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_IDLE_TIMER"))
                    keepUserAtWork();
                if (QQuickItem* l = loader())
                    connect(l, SIGNAL(itemChanged()), this, SLOT(reportView()));
                // A frame counts for a view only when it was synchronised
                // after the view was loaded: a frame of the view before it
                // (a busy indicator's, say) can be swapped while the next
                // view is being made. Both signals come on the render thread.
                connect(
                    w, &QQuickWindow::afterSynchronizing, this,
                    [this] { syncedView_.store(loadedView_.load()); }, Qt::DirectConnection);
                connect(
                    w, &QQuickWindow::frameSwapped, this,
                    [this] {
                        const int view = syncedView_.load();
                        QMetaObject::invokeMethod(this, [this, view] { reportFrame(view); }, Qt::QueuedConnection);
                    },
                    Qt::DirectConnection);
                if (viewName() != QLatin1String("-"))
                    reportView();
            }
        }
        // The UI service counts a focus loss of the window as the user gone.
        if (event->type() == QEvent::FocusOut && watched == window_)
            awayByFocus_ = true;
        return false;
    }

private:
    // ZORVEK_SHELL_TEST_IDLE_TIMER unset: a test's client does not go idle
    // 3 s after its last input (a loaded machine can take longer than that
    // between a test's last click and its check of a read mark), only when
    // its window loses the focus.
    void keepUserAtWork()
    {
        Client* client = Client::instance();
        AccountService* account = client ? client->accountService() : nullptr;
        if (!account)
            return;
        const QPointer<AccountService> held(account);
        connect(account, &AccountService::userIdleChanged, this, [this, held](bool idle) {
            if (!idle) {
                awayByFocus_ = false;
                return;
            }
            if (awayByFocus_)
                return;
            // After every receiver has had this change.
            QMetaObject::invokeMethod(
                this,
                [this, held] {
                    if (held && held->userIdle() && !awayByFocus_)
                        QMetaObject::invokeMethod(held, "setUserIdle", Q_ARG(bool, false));
                },
                Qt::QueuedConnection);
        });
    }

    UiService_QML* uiService() const
    {
        Client* client = Client::instance();
        return client ? qobject_cast<UiService_QML*>(client->uiService()) : nullptr;
    }

    QQuickWindow* window() const { return window_; }

    QQuickItem* loader() const
    {
        QQuickWindow* w = window();
        return w ? w->findChild<QQuickItem*>(QStringLiteral("viewLoader")) : nullptr;
    }

    QString viewName() const
    {
        QQuickItem* l = loader();
        QQuickItem* item = l ? l->property("item").value<QQuickItem*>() : nullptr;
        return item ? item->objectName() : QStringLiteral("-");
    }

private slots:
    void reportOpenedUrl(const QUrl& url) { shellSay(QStringLiteral("openedurl ") + url.toString()); }

    void reportView()
    {
        const QString name = viewName();
        if (name == lastView_ && reported_)
            return;
        reported_ = true;
        lastView_ = name;
        frameReported_ = false;
        loadedView_.fetch_add(1);
        shellSay(QStringLiteral("view ") + name);
    }

    // The first frame of each view: one synchronised with it loaded.
    void reportFrame(int view)
    {
        if (frameReported_ || !reported_ || view != loadedView_.load())
            return;
        frameReported_ = true;
        shellSay(QStringLiteral("frame ") + lastView_);
    }

private:
    void readCommand()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input_.setEnabled(false);
            return;
        }
        pending_.append(buffer, int(n));
        // Not from within the notifier's activation: the event loop that a
        // command spins (every QTest click and key does) would then hand Qt's
        // other socket notifiers a stale activation, and the file dialog's
        // folder watcher blocks for good in reading what a nested turn of
        // the loop already read.
        QMetaObject::invokeMethod(this, &ShellHook::runPending, Qt::QueuedConnection);
    }

    // A "together" line stays until the lines it holds together have come.
    void runPending()
    {
        int end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
            if (line.startsWith(QLatin1String("together ")) && pending_.count('\n') <= line.mid(9).toInt())
                return;
            pending_.remove(0, end + 1);
            if (line.startsWith(QLatin1String("together ")))
                continue;
            if (holding_)
                held_.append(line);
            else
                runLine(line);
        }
    }

    void runLine(const QString& line)
    {
        if (line.startsWith(QLatin1String("type ")))
            typeText(line.mid(5));
        else if (line.startsWith(QLatin1String("typeposted ")))
            postText(line.mid(11));
        else if (line.startsWith(QLatin1String("typeframe ")))
            typeUntilFrame(line.mid(10));
        else
            run(decodedWords(line));
    }

    // Making a destination's view may wait on the core while the GUI thread's
    // events flow (the registration view asks for the container's state):
    // the commands that arrive meanwhile run once the view is there, in order.
    void setDestination(int destination)
    {
        holding_ = true;
        uiService()->navigation()->setDestination(destination);
        holding_ = false;
        while (!held_.isEmpty())
            runLine(held_.takeFirst());
    }

    // A name with blanks travels percent-encoded, as one word.
    static QStringList decodedWords(const QString& line)
    {
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2)
            words[1] = QUrl::fromPercentEncoding(words.at(1).toUtf8());
        return words;
    }

    // Paths travel percent-encoded too, one word each; the second word is
    // decoded already (grab's and xchoose's path).
    static QStringList decodedFrom(const QStringList& words, int first)
    {
        QStringList decoded;
        for (int i = first; i < words.size(); ++i)
            decoded << (i == 1 ? words.at(i) : QUrl::fromPercentEncoding(words.at(i).toUtf8()));
        return decoded;
    }

    void run(const QStringList& words)
    {
        if (words.isEmpty())
            return;
        const QString& command = words.first();
        QQuickWindow* w = window();
        if (command == QLatin1String("destination") && words.size() == 2 && uiService()) {
            setDestination(words.at(1).toInt());
        } else if (command == QLatin1String("signin") && words.size() == 3 && Client::instance()) {
            signIn(words.at(1), words.at(2));
        } else if (command == QLatin1String("grab") && words.size() == 2 && w) {
            grab(w, words.at(1));
        } else if (command == QLatin1String("state")) {
            reportState(w);
        } else if (command == QLatin1String("close") && w) {
            w->close();
        } else if (command == QLatin1String("quitkey") && w) {
            const QKeySequence quit(QKeySequence::Quit);
            QTest::keyClick(w, Qt::Key(quit[0] & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(quit[0] & Qt::KeyboardModifierMask));
        } else if (command == QLatin1String("geometry") && words.size() == 5 && w) {
            w->setGeometry(words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt());
        } else if (command == QLatin1String("resize") && words.size() == 3 && w) {
            w->resize(words.at(1).toInt(), words.at(2).toInt());
        } else if (command == QLatin1String("set") && words.size() == 3 && Client::instance()
                   && Client::instance()->applicationSettings()) {
            Client::instance()->applicationSettings()->setProperty(words.at(1).toUtf8(), words.at(2));
            shellSay(QStringLiteral("set ") + words.at(1));
        } else if (command == QLatin1String("drag") && (words.size() == 3 || words.size() == 4) && w) {
            drag(w, words.at(1), QPoint(words.at(2).toInt(), words.size() == 4 ? words.at(3).toInt() : 0));
        } else if (command == QLatin1String("wheel") && words.size() == 3 && w) {
            wheel(w, words.at(1), words.at(2).toInt());
        } else if (command == QLatin1String("click") && words.size() == 2 && w) {
            click(w, words.at(1));
        } else if (command == QLatin1String("rightclick") && words.size() == 2 && w) {
            click(w, words.at(1), Qt::RightButton);
        } else if (command == QLatin1String("key") && words.size() == 2 && w) {
            key(w, words.at(1));
        } else if (command == QLatin1String("holdkey") && words.size() == 2 && w) {
            holdKey(w, words.at(1));
        } else if (command == QLatin1String("prop") && words.size() == 3 && w) {
            QObject* object = visibleItemOrPopup(w, words.at(1));
            if (object)
                shellSay(QStringLiteral("prop %1 %2=%3").arg(words.at(1), words.at(2),
                                                            object->property(words.at(2).toUtf8()).toString()));
            else
                shellSay(QStringLiteral("noitem ") + words.at(1));
        } else if (command == QLatin1String("place") && words.size() == 2 && w) {
            place(w, words.at(1));
        } else if (command == QLatin1String("setprop") && words.size() == 4 && w) {
            QQuickItem* item = visibleItem(w, words.at(1));
            if (item && item->setProperty(words.at(2).toUtf8(), words.at(3)))
                shellSay(QStringLiteral("setprop ") + words.at(1));
            else
                shellSay(QStringLiteral("noitem ") + words.at(1));
        } else if (command == QLatin1String("items") && words.size() == 2 && w) {
            QStringList names;
            for (QQuickItem* item : itemsNamed(w, words.at(1), true)) {
                if (item->isVisible())
                    names << item->objectName();
            }
            shellSay(QStringLiteral("items ") + names.join(QLatin1Char(',')));
        } else if (command == QLatin1String("modelrows") && (words.size() == 3 || words.size() == 4) && w) {
            modelRows(w, words);
        } else if (command == QLatin1String("frametimes") && words.size() == 2 && w) {
            frameTimes(w, words.at(1) == QLatin1String("start"));
        } else if (command == QLatin1String("census")) {
            if (!qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_CENSUS"))
                shellSay(QStringLiteral("census -"));
            else
                shellSay(QStringLiteral("census ") + ShellCensus::instance().report(words.size() > 1 ? words.at(1).toInt() : 10,
                                                                                        words.size() > 2 ? words.at(2) : QString()));
        } else if (command == QLatin1String("gc") && w) {
            if (QQmlEngine* engine = qmlEngine(w) ? qmlEngine(w) : qmlEngine(w->contentItem()))
                engine->collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            malloc_trim(0);
            shellSay(QStringLiteral("gc"));
        } else if (command == QLatin1String("turns") && words.size() == 2) {
            turns(words.at(1) == QLatin1String("start"));
        } else if (command == QLatin1String("changeframes") && words.size() >= 2 && w) {
            changeFrames(w, words);
        } else if (command == QLatin1String("focus") && w) {
            QQuickItem* item = w->activeFocusItem();
            shellSay(QStringLiteral("focus ") + (item ? item->objectName() : QStringLiteral("-")));
        } else if (command == QLatin1String("focusaccessible") && w) {
            // What an assistive tool tells of the item with the keys: its
            // role (QAccessible::Role) and name.
            QQuickItem* item = w->activeFocusItem();
            QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            shellSay(face ? QStringLiteral("focusaccessible %1 %2").arg(int(face->role())).arg(face->text(QAccessible::Name))
                          : QStringLiteral("focusaccessible -"));
        } else if (command == QLatin1String("holdcore") && Client::instance() && Client::instance()->coreService()) {
            holdCore();
        } else if (command == QLatin1String("releasecore")) {
            releaseCore();
        } else if (command == QLatin1String("accessible") && words.size() == 2 && w) {
            QQuickItem* item = visibleItem(w, words.at(1));
            QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            shellSay(face ? QStringLiteral("accessible %1 %2 %3").arg(words.at(1)).arg(int(face->role())).arg(face->text(QAccessible::Name))
                          : QStringLiteral("noitem ") + words.at(1));
        } else if (command == QLatin1String("focusaccessibleinside") && w) {
            // The names an assistive tool finds inside the item with the
            // keys, depth first: what it reads after the item's own.
            QQuickItem* item = w->activeFocusItem();
            shellSay(item ? QStringLiteral("focusaccessibleinside ") + accessibleNamesInside(item) : QStringLiteral("noitem -"));
        } else if (command == QLatin1String("accessibleinside") && words.size() == 2 && w) {
            QQuickItem* item = visibleItem(w, words.at(1));
            shellSay(item ? QStringLiteral("accessibleinside %1 %2").arg(words.at(1), accessibleNamesInside(item))
                          : QStringLiteral("noitem ") + words.at(1));
        } else if (command == QLatin1String("popups")) {
            reportPopups();
        } else if (command == QLatin1String("openwindows")) {
            reportOpenWindows();
        } else if (command == QLatin1String("popuptexts")) {
            reportPopupTexts();
        } else if (command == QLatin1String("deactivate") && w) {
            deactivate(w);
        } else if (command == QLatin1String("grabwindow") && words.size() == 3) {
            const QString path = decodedFrom(words, 2).first();
            if (QQuickWindow* other = windowNamed(words.at(1)))
                grab(other, path);
            else
                shellSay(QStringLiteral("grabfailed ") + path);
        } else if (command == QLatin1String("grabscreen") && words.size() == 2) {
            grabScreen(decodedFrom(words, 1).first());
        } else if (command == QLatin1String("windowinfo") && words.size() == 2) {
            reportWindow(words.at(1));
        } else if (command == QLatin1String("movewindow") && words.size() == 4) {
            if (QQuickWindow* other = windowNamed(words.at(1))) {
                other->setPosition(words.at(2).toInt(), words.at(3).toInt());
                shellSay(QStringLiteral("moved ") + words.at(1));
            } else {
                shellSay(QStringLiteral("nowindow ") + words.at(1));
            }
        } else if (command == QLatin1String("tone") && words.size() == 2 && shellAudio()) {
            shellAudio()->setTone(words.at(1) == QLatin1String("on"));
            shellSay(QStringLiteral("tone ") + words.at(1));
        } else if (command == QLatin1String("armsound") && shellAudio()) {
            shellAudio()->arm();
            shellSay(QStringLiteral("armed"));
        } else if (command == QLatin1String("firstsound") && shellAudio()) {
            shellSay(QStringLiteral("firstsound %1").arg(shellAudio()->firstSoundMs()));
        } else if (command == QLatin1String("lastclick")) {
            shellSay(QStringLiteral("lastclick %1").arg(lastClickMs_));
        } else if (command == QLatin1String("audiolevel") && shellAudio()) {
            shellSay(QStringLiteral("audiolevel %1").arg(shellAudio()->recentLevel(), 0, 'f', 4));
        } else if (command == QLatin1String("containerpassword") && words.size() == 2 && Client::instance()) {
            setContainerPassword(words.at(1));
        } else if (command == QLatin1String("hover") && words.size() == 2 && w) {
            hover(w, words.at(1));
        } else if (command == QLatin1String("markup") && words.size() == 2 && w) {
            reportMarkup(w, words.at(1));
        } else if (command == QLatin1String("clickat") && words.size() == 4 && w) {
            clickAt(w, words.at(1), words.at(2).toDouble(), words.at(3).toDouble());
        } else if (command == QLatin1String("invoke") && words.size() == 5 && w) {
            invoke(w, words.at(1), words.at(2), words.at(3), words.at(4));
        } else if (command == QLatin1String("attach") && words.size() == 3 && Client::instance()) {
            attach(words.at(1).toLongLong(), decodedFrom(words, 2).first());
        } else if (command == QLatin1String("clipboard") && words.size() >= 3) {
            fillClipboard(words.at(1), decodedFrom(words, 2));
        } else if (command == QLatin1String("drop") && words.size() >= 3 && w) {
            dropFiles(w, words.at(1), decodedFrom(words, 2));
        } else if (command == QLatin1String("choose") && words.size() >= 2) {
            choose(decodedFrom(words, 1));
        } else if (command == QLatin1String("choosetyped") && words.size() == 2) {
            chooseTyped(decodedFrom(words, 1).first());
        } else if (runChooserCommand(words)) {
        } else {
            shellSay(QStringLiteral("unknown ") + words.join(QLatin1Char(' ')));
        }
    }

    // As the sign-in screen does: the registration makes and opens the
    // container, and the credentials go once it is open.
    void signIn(const QString& login, const QString& password)
    {
        RegistrationService* registration = Client::instance()->registrationService();
        ContainerService* container = Client::instance()->containerService();
        if (!registration || !container) {
            shellSay(QStringLiteral("signinfailed no registration"));
            return;
        }
        connect(registration, &RegistrationService::errorOccurred, this, [](const QVariantMap& error) {
            shellSay(QStringLiteral("signinerror ") + error.value(QStringLiteral("text")).toString());
        }, Qt::UniqueConnection);
        registration->activate();
        const bool opened = QTest::qWaitFor(
            [container] { return (container->containerState() & ContainerService::ContainerOpened) != 0; }, 60000);
        if (!opened) {
            shellSay(QStringLiteral("signinfailed container not open"));
            return;
        }
        registration->signIn(login, password);
        shellSay(QStringLiteral("signinsent"));
    }

    void reportState(QQuickWindow* w)
    {
        UiService_QML* service = uiService();
        ITrayPresenter* tray = service ? service->trayPresenter() : nullptr;
        QQuickItem* panel = w ? w->findChild<QQuickItem*>(QStringLiteral("centralPanel")) : nullptr;
        QStringList items{QStringLiteral("state")};
        items << QStringLiteral("visible=%1").arg(w && w->isVisible() ? 1 : 0);
        if (w) {
            items << QStringLiteral("x=%1").arg(w->x()) << QStringLiteral("y=%1").arg(w->y())
                  << QStringLiteral("width=%1").arg(w->width()) << QStringLiteral("height=%1").arg(w->height());
            // 1 while the window manager may still choose the place.
            items << QStringLiteral("autoplace=%1").arg(QWindowPrivate::get(w)->positionAutomatic ? 1 : 0);
            if (const QScreen* screen = w->screen()) {
                const QRect g = screen->geometry();
                items << QStringLiteral("screen=%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
            }
        }
        items << QStringLiteral("view=") + viewName();
        QQuickItem* l = loader();
        QQuickItem* item = l ? l->property("item").value<QQuickItem*>() : nullptr;
        if (item)
            items << QStringLiteral("viewsize=%1x%2").arg(item->width()).arg(item->height());
        items << QStringLiteral("destination=%1").arg(service ? service->navigation()->destination() : -1);
        items << QStringLiteral("tray=%1").arg(tray ? 1 : 0);
        items << QStringLiteral("inTray=%1").arg(tray && tray->inTray() ? 1 : 0);
        items << QStringLiteral("panel=%1").arg(panel ? panel->width() : -1);
        shellSay(items.join(QLatin1Char(' ')));
    }

    void grab(QQuickWindow* w, const QString& path)
    {
        if (!quicksettle::settle(w)) {
            shellSay(QStringLiteral("grabfailed %1 loading %2")
                         .arg(path, quicksettle::loadingImages(w->contentItem()).join(QLatin1Char(' '))));
            return;
        }
        const QImage image = w->grabWindow();
        if (image.isNull()) {
            shellSay(QStringLiteral("grabfailed %1 nothing grabbed").arg(path));
            return;
        }
        shellSay((image.save(path) ? QStringLiteral("grabbed ") : QStringLiteral("grabfailed ")) + path);
    }

    // The whole screen as the X server shows it: every window of the
    // program on it, the system dialogs and their popups too.
    static void grabScreen(const QString& path)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
        shellSay((!picture.isNull() && picture.save(path) ? QStringLiteral("grabbed ") : QStringLiteral("grabfailed ")) + path);
    }

    // Where a person sees the item: its rectangle in its window, and that
    // window's size, so that a test can tell text that runs to the edge.
    void place(QQuickWindow* w, const QString& name)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item || !item->window()) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        shellSay(QStringLiteral("place %1 %2 %3 %4 %5 in %6 %7")
                     .arg(name)
                     .arg(qRound(rect.x()))
                     .arg(qRound(rect.y()))
                     .arg(qRound(rect.width()))
                     .arg(qRound(rect.height()))
                     .arg(item->window()->width())
                     .arg(item->window()->height()));
    }

    void drag(QQuickWindow* w, const QString& name, QPoint by)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // In steps, as a hand moves: a flickable takes over a drag only
        // once it has gone past the drag threshold.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(w, from + by * step / 4);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + by);
        shellSay(QStringLiteral("dragged ") + name);
    }

    // Every item of the scene by the visual tree: list delegates and popup
    // contents have no QObject parent in it.
    static void collectItems(QQuickItem* item, QList<QQuickItem*>* items)
    {
        items->append(item);
        for (QQuickItem* child : item->childItems())
            collectItems(child, items);
    }
    // The main window, then the program's other visible windows.
    static QList<QQuickWindow*> windowsFrom(QQuickWindow* w)
    {
        QList<QQuickWindow*> windows{w};
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick != w && quick->isVisible())
                windows.append(quick);
        }
        return windows;
    }
    static QQuickWindow* windowNamed(const QString& name)
    {
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick->objectName() == name)
                return quick;
        }
        return nullptr;
    }
    static void reportWindow(const QString& name)
    {
        QQuickWindow* w = windowNamed(name);
        if (!w) {
            shellSay(QStringLiteral("windowinfo %1 visible=0").arg(name));
            return;
        }
        QWindow* transient = w->transientParent();
        shellSay(QStringLiteral("windowinfo %1 visible=%2 x=%3 y=%4 ontop=%5 transient=%6 active=%7")
                     .arg(name)
                     .arg(w->isVisible() ? 1 : 0)
                     .arg(w->x())
                     .arg(w->y())
                     .arg(w->flags().testFlag(Qt::WindowStaysOnTopHint) ? 1 : 0)
                     .arg(transient && !transient->objectName().isEmpty() ? transient->objectName() : QStringLiteral("-"))
                     .arg(w->isActive() ? 1 : 0));
    }
    static QList<QQuickItem*> itemsNamed(QQuickWindow* w, const QString& name, bool prefix = false)
    {
        QList<QQuickItem*> all;
        for (QQuickWindow* window : windowsFrom(w))
            collectItems(window->contentItem(), &all);
        QList<QQuickItem*> named;
        for (QQuickItem* item : all) {
            if (prefix ? item->objectName().startsWith(name) : item->objectName() == name)
                named.append(item);
        }
        return named;
    }

    // A visible item of the name, else an object of the name that is no item
    // (a popup or dialog, which is not in the item tree).
    static QObject* visibleItemOrPopup(QQuickWindow* w, const QString& name)
    {
        if (QQuickItem* item = visibleItem(w, name))
            return item;
        for (QQuickWindow* window : windowsFrom(w)) {
            for (QObject* object : window->findChildren<QObject*>(name)) {
                if (!qobject_cast<QQuickItem*>(object))
                    return object;
            }
        }
        // Popups of items that a view made (a repeater's, a list's) hang
        // below those items only.
        QList<QQuickItem*> all;
        collectItems(w->contentItem(), &all);
        for (QQuickItem* item : all) {
            for (QObject* object : item->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly)) {
                if (!qobject_cast<QQuickItem*>(object))
                    return object;
            }
        }
        return nullptr;
    }

    // The first visible item of the name that has a size.
    static QQuickItem* visibleItem(QQuickWindow* w, const QString& name)
    {
        for (QQuickItem* item : itemsNamed(w, name)) {
            if (item->isVisible() && item->width() > 0 && item->height() > 0)
                return item;
        }
        return nullptr;
    }

    // Returns once the window's frames hold the last change (a frame
    // synchronised since it is shown, or the last one was synchronised with
    // it): what the last commands changed is then laid out and placed (a
    // list's rows, a popup that opened without a transition and is placed
    // at the next polish), as a person sees it before pointing at it. A
    // window that shows nothing is taken as it is.
    static void awaitFrame(QQuickWindow* w)
    {
        if (!w || !w->isExposed() || showsItsItems(w))
            return;
        QEventLoop loop;
        bool synced = false;
        // Both come on the render thread; queued, they reach the loop in
        // their order, and a frame synchronised before the call is not
        // counted (no sync runs while this thread is here).
        const QMetaObject::Connection syncs = QObject::connect(
            w, &QQuickWindow::afterSynchronizing, &loop, [&synced] { synced = true; }, Qt::QueuedConnection);
        const QMetaObject::Connection swaps = QObject::connect(
            w, &QQuickWindow::frameSwapped, &loop,
            [&synced, &loop] {
                if (synced)
                    loop.quit();
            },
            Qt::QueuedConnection);
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        // A frame even when nothing changed.
        w->update();
        QTimer::singleShot(kFrameTimeoutMs, &loop, &QEventLoop::quit);
        // New commands wait for this one's end.
        loop.exec(QEventLoop::ExcludeSocketNotifiers);
        QObject::disconnect(syncs);
        QObject::disconnect(swaps);
    }

    // Nothing changed since the window's last frame was synchronised: no
    // update is asked for and no item waits to be laid out. (Every change of
    // an item asks for one.)
    static bool showsItsItems(QQuickWindow* w)
    {
        return !QWindowPrivate::get(w)->updateRequestPending && QQuickWindowPrivate::get(w)->itemsToPolish.isEmpty();
    }

    // The first visible item of the name with a size, once the windows have
    // shown it where it is.
    static QQuickItem* shownItem(QQuickWindow* w, const QString& name)
    {
        awaitFrame(w);
        QQuickItem* item = visibleItem(w, name);
        if (item && item->window() != w) {
            awaitFrame(item->window());
            item = visibleItem(w, name);
        }
        return item;
    }

    void click(QQuickWindow* w, const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        lastClickMs_ = QDateTime::currentMSecsSinceEpoch();
        QTest::mouseClick(item->window() ? item->window() : w, button, Qt::NoModifier, at);
        shellSay((button == Qt::LeftButton ? QStringLiteral("clicked ") : QStringLiteral("rightclicked ")) + name);
    }

    void frameTimes(QQuickWindow* w, bool start)
    {
        if (start) {
            {
                std::lock_guard<std::mutex> lock(frameMutex_);
                frameIntervals_.clear();
                frameClock_.invalidate();
            }
            // Runs on the render thread, and may still run there after the
            // disconnect below.
            frameConnection_ = connect(w, &QQuickWindow::frameSwapped, this, [this] {
                std::lock_guard<std::mutex> lock(frameMutex_);
                if (frameClock_.isValid())
                    frameIntervals_.append(frameClock_.nsecsElapsed() / 1e6);
                frameClock_.start();
            }, Qt::DirectConnection);
            shellSay(QStringLiteral("frametimes started"));
            return;
        }
        disconnect(frameConnection_);
        QVector<double> intervals;
        {
            std::lock_guard<std::mutex> lock(frameMutex_);
            intervals = frameIntervals_;
        }
        std::sort(intervals.begin(), intervals.end());
        const int n = intervals.size();
        const double median = n ? intervals.at(n / 2) : 0;
        const double p99 = n ? intervals.at(std::min(n - 1, int(n * 0.99))) : 0;
        shellSay(QStringLiteral("frametimes %1 %2 %3").arg(n).arg(median, 0, 'f', 2).arg(p99, 0, 'f', 2));
    }

    void turns(bool start)
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (start && dispatcher) {
            longestTurnMs_ = 0;
            longTurns_ = 0;
            turnClock_.invalidate();
            turnConnections_ << connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
                if (!turnClock_.isValid())
                    turnClock_.start();
            });
            turnConnections_ << connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (!turnClock_.isValid())
                    return;
                const double ms = turnClock_.nsecsElapsed() / 1e6;
                turnClock_.invalidate();
                longestTurnMs_ = std::max(longestTurnMs_, ms);
                if (ms > 16)
                    ++longTurns_;
            });
            shellSay(QStringLiteral("turns started"));
            return;
        }
        for (const QMetaObject::Connection& connection : qAsConst(turnConnections_))
            disconnect(connection);
        turnConnections_.clear();
        shellSay(QStringLiteral("turns %1 %2").arg(longTurns_).arg(longestTurnMs_, 0, 'f', 1));
    }

    void changeFrames(QQuickWindow* w, const QStringList& words)
    {
        const bool theme = words.at(1) == QLatin1String("theme") && words.size() == 3;
        const bool reload = words.at(1) == QLatin1String("reload") && words.size() == 2;
        ApplicationSettings* settings = Client::instance() ? Client::instance()->applicationSettings() : nullptr;
        QQuickItem* l = loader();
        if ((!theme && !reload) || !settings || !l || (changeFrames_ && changeFrames_->busy())) {
            shellSay(QStringLiteral("changeframes failed ") + words.join(QLatin1Char(' ')));
            return;
        }
        if (!changeFrames_)
            changeFrames_ = std::make_unique<ShellChangeFrames>(w);
        const auto chatRows = [w] {
            QQuickItem* list = visibleItem(w, QStringLiteral("chatList"));
            return list ? list->property("count").toInt() : -1;
        };
        const int rows = chatRows();
        std::function<void()> change;
        if (theme) {
            change = [settings, name = words.at(2)] { settings->setProperty("theme", name); };
        } else {
            change = [l] {
                l->setProperty("active", false);
                l->setProperty("active", true);
            };
        }
        // The side bar and the chats panel with its rows.
        QRect area;
        for (const char* name : {"sideBar", "centralPanel"}) {
            if (QQuickItem* item = visibleItem(w, QLatin1String(name)))
                area |= item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        }
        if (area.isEmpty()) {
            shellSay(QStringLiteral("changeframes failed no main view"));
            return;
        }
        changeFrames_->record(
            area, change, [chatRows, rows] { return chatRows() == rows; },
            [](const QString& answer) { shellSay(QStringLiteral("changeframes ") + answer); });
    }

    void modelRows(QQuickWindow* w, const QStringList& words)
    {
        QQuickItem* item = visibleItem(w, words.at(1));
        auto* model = item ? item->property("model").value<QAbstractItemModel*>() : nullptr;
        if (!model) {
            shellSay(QStringLiteral("noitem ") + words.at(1));
            return;
        }
        const int role = model->roleNames().key(words.at(2).toUtf8(), -1);
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant value = model->data(model->index(row, 0), role);
            values << (words.size() == 4 ? value.toMap().value(words.at(3)).toString() : value.toString());
        }
        shellSay(QStringLiteral("modelrows %1 %2").arg(values.size()).arg(values.join(QLatin1Char('|'))));
    }

    void wheel(QQuickWindow* w, const QString& name, int dy)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // Notches of a mouse wheel, each with its own time, as a person's.
        const QPoint global = w->mapToGlobal(at.toPoint());
        for (int turned = 0; turned < std::abs(dy); turned += 120) {
            const int notch = (dy > 0 ? 1 : -1) * std::min(120, std::abs(dy) - turned);
            QWheelEvent event(at, global, QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            event.setTimestamp(ulong(wheelClock_.elapsed()) + 1);
            QCoreApplication::sendEvent(w, &event);
            QTest::qWait(30);
        }
        shellSay(QStringLiteral("wheeled ") + name);
    }

    void clickAt(QQuickWindow* w, const QString& name, double fx, double fy)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        const QPoint at = item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        shellSay(QStringLiteral("clicked ") + name);
    }

    void hover(QQuickWindow* w, const QString& name)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        QTest::mouseMove(item->window() ? item->window() : w,
                         item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        shellSay(QStringLiteral("hovered ") + name);
    }

    // What a reader of each visible text item sees: its text as it stands
    // when shown plain (a plain format, or an automatic one that finds no
    // tag), else the text its markup renders to.
    static void reportMarkup(QQuickWindow* w, const QString& needle)
    {
        QList<QQuickItem*> all;
        for (QQuickWindow* window : windowsFrom(w))
            collectItems(window->contentItem(), &all);
        int shown = 0;
        QStringList rendered;
        for (QQuickItem* item : all) {
            const bool edit = item->inherits("QQuickTextEdit");
            if (!item->isVisible() || !(edit || item->inherits("QQuickText")))
                continue;
            const QString text = item->property("text").toString();
            // Text: PlainText 0, RichText 1, AutoText 2, MarkdownText 3,
            // StyledText 4; a text edit has the first four.
            const int format = item->property("textFormat").toInt();
            const bool plain = format == 0 || (format == 2 && !Qt::mightBeRichText(text));
            QString seen = text;
            if (!plain) {
                QTextDocument document;
                if (format == 3)
                    document.setMarkdown(text);
                else
                    document.setHtml(text);
                seen = document.toPlainText();
            }
            if (seen.contains(needle)) {
                ++shown;
            } else if (text.contains(needle)) {
                QQuickItem* named = item;
                while (named && named->objectName().isEmpty())
                    named = named->parentItem();
                rendered << QString::fromLatin1(QUrl::toPercentEncoding(named ? named->objectName() : QStringLiteral("-")));
            }
        }
        shellSay(QStringLiteral("markup %1 %2 %3").arg(shown).arg(rendered.size()).arg(rendered.join(QLatin1Char(','))));
    }

    void invoke(QQuickWindow* w, const QString& name, const QString& method, const QString& a, const QString& b)
    {
        QObject* object = visibleItemOrPopup(w, name);
        const bool ok = object && QMetaObject::invokeMethod(object, method.toUtf8().constData(),
                                                            Q_ARG(QVariant, QVariant(a)), Q_ARG(QVariant, QVariant(b)));
        shellSay((ok ? QStringLiteral("invoked ") : QStringLiteral("noitem ")) + name);
    }

    // Imported into the chat's directory, then sent as the editor sends an
    // attachment; the message id comes with the repository's announcement.
    void attach(qint64 chatId, const QString& path)
    {
        ContainerFileService* files = Client::instance()->containerFileService();
        IChatService* chats = Client::instance()->chatService();
        const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
        if (!files || !chats || !messages || chatId == 0) {
            shellSay(QStringLiteral("attachfailed no services"));
            return;
        }
        const bool asImage = !QImageReader::imageFormat(path).isEmpty();
        auto* context = new QObject(this);
        auto taskId = std::make_shared<qint64>(0);
        connect(files, &IContainerFileService::importError, context, [context, taskId](qint64 id) {
            if (id != *taskId)
                return;
            shellSay(QStringLiteral("attachfailed import"));
            context->deleteLater();
        });
        connect(files, &IContainerFileService::importFinished, context,
                [context, taskId, chats, messages, chatId, asImage](qint64 id, const QString& containerPath) {
                    if (id != *taskId)
                        return;
                    connect(messages.get(), &IMessageRepository::messageAdded, context,
                            [context, chatId](qlonglong addedChat, qlonglong messageId) {
                                if (addedChat != chatId)
                                    return;
                                shellSay(QStringLiteral("attached %1").arg(messageId));
                                context->deleteLater();
                            });
                    if (asImage)
                        chats->sendMessageWithImage(chatId, containerPath, QString(), 0);
                    else
                        chats->sendMessageWithFile(chatId, containerPath, QString(), 0);
                });
        *taskId = files->importFile({QByteArray(), QString(), path}, {chatId, QString()}, 0, asImage);
        if (*taskId == 0) {
            shellSay(QStringLiteral("attachfailed refused"));
            context->deleteLater();
        }
    }

    // The text of each key that types the text: one character each, a
    // character beyond the basic plane with both of its halves, as a
    // keyboard gives it (a half alone is no character the editor takes).
    static QStringList keyTexts(const QString& text)
    {
        QStringList keys;
        for (int i = 0; i < text.size(); ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            keys << text.mid(i, pair ? 2 : 1);
            if (pair)
                ++i;
        }
        return keys;
    }

    static void typeKeys(QWindow* w, const QString& text)
    {
        for (const QString& key : keyTexts(text)) {
            const QChar c = key.at(0);
            const Qt::Key code = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                                                         : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, w, code, key, Qt::NoModifier);
        }
    }

    void typeText(const QString& text)
    {
        if (QQuickWindow* w = window()) {
            takeKeys(w);
            typeKeys(w, text);
        }
        shellSay(QStringLiteral("typed"));
    }

    void typeUntilFrame(const QString& text)
    {
        QQuickWindow* w = window();
        if (!w) {
            shellSay(QStringLiteral("typeframe failed"));
            return;
        }
        takeKeys(w);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        if (text == QLatin1String("-"))
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_Backspace, QString(), Qt::NoModifier);
        else
            typeKeys(w, text);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(w, &QQuickWindow::frameSwapped, this, [w, clock, connection] {
            disconnect(*connection);
            const auto rows = [w](const char* name) {
                QQuickItem* list = visibleItem(w, QLatin1String(name));
                return list ? list->property("count").toInt() : -1;
            };
            shellSay(QStringLiteral("typeframe %1 %2 %3")
                         .arg(clock->nsecsElapsed() / 1e6, 0, 'f', 1)
                         .arg(rows("chatList"))
                         .arg(rows("contactResults")));
        }, Qt::QueuedConnection);
        w->update();
    }

    // Every key of the text posted at once, as a fast typist or a typing
    // tool fills the queue: they all arrive in one turn of the event loop,
    // after the answer.
    void postText(const QString& text)
    {
        if (QQuickWindow* w = window()) {
            takeKeys(w);
            for (const QString& key : keyTexts(text)) {
                const QChar c = key.at(0);
                const Qt::Key code = c == QLatin1Char(' ') ? Qt::Key_Space
                                     : c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                                                                 : Qt::Key_unknown;
                QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, key));
                QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, key));
            }
        }
        shellSay(QStringLiteral("typedposted"));
    }

    // The key a name spells, with the window holding the keys; false (and
    // said so) for a name that spells none.
    bool keyNamed(QQuickWindow* w, const QString& name, Qt::Key& code, Qt::KeyboardModifiers& modifiers)
    {
        const QKeySequence sequence = QKeySequence::fromString(name);
        if (sequence.isEmpty()) {
            shellSay(QStringLiteral("unknown key ") + name);
            return false;
        }
        takeKeys(w);
        code = Qt::Key(sequence[0] & ~Qt::KeyboardModifierMask);
        modifiers = Qt::KeyboardModifiers(sequence[0] & Qt::KeyboardModifierMask);
        return true;
    }

    // The calls controller lives on the core's execution thread: a function
    // posted to it holds every later request of the desktop there.
    void holdCore()
    {
        const auto calls = Client::instance()->coreService()->callsManager();
        if (!calls) {
            shellSay(QStringLiteral("heldcore -"));
            return;
        }
        auto gate = std::make_shared<CoreGate>();
        coreGate_ = gate;
        QPointer<ShellHook> self(this);
        postFunc(calls.get(), [gate, self] {
            const auto say = [self] {
                QMetaObject::invokeMethod(qApp, [self] {
                    if (self)
                        shellSay(QStringLiteral("heldcore"));
                }, Qt::QueuedConnection);
            };
            // By way of the UI-interchange thread, where the core makes the
            // lists it hands the desktop: those asked for before the hold
            // have reached the GUI when the answer does.
            const auto* here = qobject_cast<CoreThread*>(QThread::currentThread());
            const std::shared_ptr<CoreThread> interchange =
                here && here->pool() ? here->pool()->getThread(CoreThreadPool::UIInterchangeThread) : nullptr;
            if (interchange)
                postFunc(interchange, say);
            else
                say();
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->open.wait_for(lock, std::chrono::seconds(10), [&] { return gate->released; });
        });
    }
    void releaseCore()
    {
        if (const auto gate = std::move(coreGate_)) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->released = true;
            gate->open.notify_all();
        }
        shellSay(QStringLiteral("releasedcore"));
    }

    // The names an assistive tool reads inside the item, depth first, each
    // percent-encoded and "|" between them: a name is outside input and may
    // hold either or a line break. What is hidden it does not read, nor
    // anything inside that.
    static QString accessibleNamesInside(QQuickItem* item)
    {
        QStringList names;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
            for (int i = 0; face && i < face->childCount() && names.size() < 500; ++i) {
                QAccessibleInterface* child = face->child(i);
                if (!child || child->state().invisible)
                    continue;
                names << QString::fromUtf8(QUrl::toPercentEncoding(child->text(QAccessible::Name)));
                walk(child);
            }
        };
        walk(item ? QAccessible::queryAccessibleInterface(item) : nullptr);
        return names.join(QLatin1Char('|'));
    }

    void key(QQuickWindow* w, const QString& name)
    {
        Qt::Key code;
        Qt::KeyboardModifiers modifiers;
        if (!keyNamed(w, name, code, modifiers))
            return;
        // A keyboard's Shift+Tab reaches the program as Backtab (the X
        // server's ISO_Left_Tab); a Tab with Shift held never comes, and
        // KeyNavigation would take it for a Tab.
        if (code == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))
            code = Qt::Key_Backtab;
        QTest::keyClick(w, code, modifiers);
        shellSay(QStringLiteral("keyed ") + name);
    }

    void holdKey(QQuickWindow* w, const QString& name)
    {
        Qt::Key code;
        Qt::KeyboardModifiers modifiers;
        if (!keyNamed(w, name, code, modifiers))
            return;
        const QString text = code == Qt::Key_Space ? QStringLiteral(" ")
                             : code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r")
                                                                                 : QString();
        // As X delivers a held key: the repeats come as presses marked so.
        for (const bool repeat : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, code, modifiers, text, repeat);
            QCoreApplication::sendEvent(w, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(w, &release);
        shellSay(QStringLiteral("held ") + name);
    }

    // The popup notifications on the screen, each as x,y,width,height, after
    // the screen's own size.
    void reportPopups()
    {
        QStringList items{QStringLiteral("popups")};
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        items << QStringLiteral("screen=%1x%2").arg(area.width()).arg(area.height());
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* view = qobject_cast<QQuickView*>(window);
            if (!view || !view->isVisible() || !view->rootObject()
                || view->rootObject()->objectName() != QLatin1String("notificationPopup"))
                continue;
            const QRect g = view->geometry();
            items << QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        }
        shellSay(items.join(QLatin1Char(' ')));
    }

    // Every window of the program on the screen: a widget's by its class,
    // "+popup" for one that takes the mouse and keys until it closes (a
    // menu, a completion list), any other by its objectName.
    static void reportOpenWindows()
    {
        QStringList items{QStringLiteral("openwindows")};
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible())
                continue;
            QString name = window->objectName();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->windowHandle() == window)
                    name = QString::fromLatin1(widget->metaObject()->className());
            }
            if (name.isEmpty())
                name = QString::fromLatin1(window->metaObject()->className());
            items << QString::fromLatin1(QUrl::toPercentEncoding(name))
                         + (window->type() == Qt::Popup ? QStringLiteral("+popup") : QString());
        }
        shellSay(items.join(QLatin1Char(' ')));
    }

    void reportPopupTexts()
    {
        QStringList items{QStringLiteral("popuptexts")};
        const auto textOf = [](QObject* root, const char* name) {
            QObject* item = root->findChild<QObject*>(QLatin1String(name));
            return item ? QString::fromLatin1(QUrl::toPercentEncoding(item->property("text").toString())) : QString();
        };
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* view = qobject_cast<QQuickView*>(window);
            if (!view || !view->isVisible() || !view->rootObject()
                || view->rootObject()->objectName() != QLatin1String("notificationPopup"))
                continue;
            items << textOf(view->rootObject(), "title") + QLatin1Char(',') + textOf(view->rootObject(), "messageText");
        }
        shellSay(items.join(QLatin1Char(' ')));
    }

    // A person's keys go to the window that holds the keyboard focus, and
    // window shortcuts need it active: a display without a window manager
    // leaves that to us. Keys sent while the X focus is elsewhere are lost
    // as soon as Qt takes the window's activation back.
    bool holdsKeys(QWindow* w) const { return w->isActive() && (!xFocus_ || xFocus_->holds(w)); }

    void takeKeys(QWindow* w)
    {
        if (holdsKeys(w))
            return;
        takeFocusNow(w);
        if (!QTest::qWaitFor([this, w] { return holdsKeys(w); }, 5000))
            shellSay(QStringLiteral("inactive"));
    }

    // Asks for the focus with the X server's time of now. Qt asks with the
    // time of the last event this process received; when a window of
    // another process took the focus later (the other client of a test, a
    // focus thief), the server drops that request and the wait for the
    // activation ran out every time.
    static void takeFocusNow(QWindow* w)
    {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (native && QGuiApplication::platformName() == QLatin1String("xcb")) {
            using SetAppTime = void (*)(QScreen*, quint32);
            // Qt hands the function out under a generic type.
            const auto setAppTime = reinterpret_cast<SetAppTime>(
                reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime")));
            const auto now = static_cast<quint32>(
                reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", w->screen())));
            if (setAppTime && now)
                setAppTime(w->screen(), now);
        }
        w->requestActivate();
    }

    // Another window of the process takes the focus, as when the user turns
    // to another program: the main window is no longer the active one.
    void deactivate(QQuickWindow* w)
    {
        if (!focusThief_) {
            focusThief_ = new QWindow;
            focusThief_->setGeometry(0, 0, 1, 1);
        }
        focusThief_->show();
        takeFocusNow(focusThief_);
        const bool inactive = QTest::qWaitFor([w] { return !w->isActive(); }, 5000);
        shellSay(inactive ? QStringLiteral("deactivated") : QStringLiteral("deactivated failed"));
    }

    void fillClipboard(const QString& kind, const QStringList& paths)
    {
        auto* data = new QMimeData;
        if (kind == QLatin1String("image")) {
            data->setImageData(QImage(paths.first()));
        } else if (kind == QLatin1String("text")) {
            QFile file(paths.first());
            if (file.open(QIODevice::ReadOnly))
                data->setText(QString::fromUtf8(file.readAll()));
        } else {
            QList<QUrl> urls;
            for (const QString& path : paths)
                urls << QUrl::fromLocalFile(path);
            data->setUrls(urls);
        }
        const int formats = data->formats().size();
        QGuiApplication::clipboard()->setMimeData(data);
        shellSay(QStringLiteral("clipboard %1").arg(formats));
    }

    // As a file manager's drag does it: enter, a move over the item, drop.
    void dropFiles(QQuickWindow* w, const QString& name, const QStringList& paths)
    {
        QQuickItem* item = shownItem(w, name);
        if (!item) {
            shellSay(QStringLiteral("noitem ") + name);
            return;
        }
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QDragMoveEvent move(at + QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        QDropEvent drop(at + QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        shellSay(QStringLiteral("dropped %1 %2").arg(name, drop.isAccepted() ? QStringLiteral("accepted")
                                                                              : QStringLiteral("refused")));
    }

    void setContainerPassword(const QString& password)
    {
        ContainerService* container = Client::instance()->containerService();
        if (!container) {
            shellSay(QStringLiteral("containerpassword failed"));
            return;
        }
        container->changePassword(ContainerService::defaultPassword(), password,
                                  PasswordChangeDelegate(this, [](bool ok) {
                                      shellSay(QStringLiteral("containerpassword ") +
                                               (ok ? QStringLiteral("ok") : QStringLiteral("failed")));
                                  }));
    }

    // The system dialog of the QML is Qt's own file dialog on a display
    // without a desktop: its name field takes what a person would type, a
    // folder's path or the quoted names of files in one folder.
    void choose(const QStringList& paths)
    {
        QFileDialog* dialog = shownFileDialog();
        QLineEdit* nameField = clearedNameField(dialog);
        if (!nameField) {
            shellSay(QStringLiteral("nodialog"));
            return;
        }
        const bool folder = dialog->fileMode() == QFileDialog::Directory;
        if (folder) {
            dialog->setDirectory(paths.first());
            nameField->setText(paths.first());
        } else {
            dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
            QStringList names;
            for (const QString& path : paths)
                names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
            nameField->setText(paths.size() == 1 ? QFileInfo(paths.first()).fileName() : names.join(QLatin1Char(' ')));
        }
        // Return in the name field, as a person ends the typing.
        QTest::keyClick(nameField, Qt::Key_Return);
        shellSay(QStringLiteral("chose"));
    }

    // The file's whole path in the name field, as a person types it who
    // does not walk the dialog to the file's folder first.
    void chooseTyped(const QString& path)
    {
        QLineEdit* nameField = clearedNameField(shownFileDialog());
        if (!nameField) {
            shellSay(QStringLiteral("nodialog"));
            return;
        }
        QWindow* w = nameField->window()->windowHandle();
        takeKeys(w);
        nameField->setFocus(Qt::MouseFocusReason);
        nameField->clear();
        typeKeys(w, path);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_Return, QString(), Qt::NoModifier);
        shellSay(QStringLiteral("chose"));
    }

    // The dialog's name field, with nothing selected in its views: a dialog
    // opened again in the same folder keeps the files chosen last time
    // selected, and the typed names deselect them only while the name field
    // holds the keys, so that a second choice could answer with the first
    // one's files.
    static QLineEdit* clearedNameField(QFileDialog* dialog)
    {
        auto* nameField = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!nameField)
            return nullptr;
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            if (view->selectionModel())
                view->selectionModel()->clearSelection();
        }
        return nameField;
    }

    // The file dialog's own commands; false for any other.
    bool runChooserCommand(const QStringList& words)
    {
        const QString& command = words.first();
        if (command == QLatin1String("chooserfolder") && words.size() == 1) {
            QFileDialog* dialog = shownFileDialog();
            shellSay(dialog ? QStringLiteral("chooserfolder ") + dialog->directory().absolutePath()
                            : QStringLiteral("nodialog"));
            return true;
        }
        if (command == QLatin1String("choosername") && words.size() == 1) {
            QFileDialog* dialog = shownFileDialog();
            auto* nameField = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            shellSay(nameField ? QStringLiteral("choosername ") + nameField->text() : QStringLiteral("nodialog"));
            return true;
        }
        // "xclick <name> <ms>": a double click, its second press that long
        // after the first release.
        if (command == QLatin1String("xclick") && (words.size() == 2 || words.size() == 3) && window()) {
            QQuickItem* item = shownItem(window(), words.at(1));
            if (!item || !item->window()) {
                shellSay(QStringLiteral("noitem ") + words.at(1));
                return true;
            }
            const QPoint at = item->window()->mapToGlobal(
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            const bool clicked = words.size() == 3 ? xInput_.click(at, 2, words.at(2).toInt()) : xInput_.click(at);
            shellSay(clicked ? QStringLiteral("xclicked ") + words.at(1) : QStringLiteral("noxinput"));
            return true;
        }
        if (command == QLatin1String("xchoose") && words.size() == 3 && words.at(2) == QLatin1String("double")) {
            QFileDialog* dialog = shownFileDialog();
            // The list or the detail view, whichever the dialog shows.
            QAbstractItemView* list = nullptr;
            for (QAbstractItemView* view : dialog ? dialog->findChildren<QAbstractItemView*>() : QList<QAbstractItemView*>()) {
                if ((view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
                    && view->isVisible())
                    list = view;
            }
            if (!list) {
                shellSay(QStringLiteral("nodialog"));
                return true;
            }
            dialog->setDirectory(QFileInfo(words.at(1)).absolutePath());
            // The folder's files come from the dialog's own thread.
            QModelIndex row;
            const bool listed = QTest::qWaitFor(
                [&] {
                    QAbstractItemModel* model = list->model();
                    for (int i = 0; model && i < model->rowCount(list->rootIndex()); ++i) {
                        const QModelIndex index = model->index(i, 0, list->rootIndex());
                        if (index.data().toString() == QFileInfo(words.at(1)).fileName())
                            row = index;
                    }
                    return row.isValid();
                },
                5000);
            if (!listed) {
                shellSay(QStringLiteral("nofile ") + words.at(1));
                return true;
            }
            list->scrollTo(row);
            const QPoint at = list->viewport()->mapToGlobal(list->visualRect(row).center());
            shellSay(xInput_.click(at, 2) ? QStringLiteral("xchose") : QStringLiteral("noxinput"));
            return true;
        }
        if (command == QLatin1String("xkey") && words.size() == 2) {
            shellSay(xInput_.key(words.at(1).toLatin1()) ? QStringLiteral("xkeyed") : QStringLiteral("noxinput"));
            return true;
        }
        if (command == QLatin1String("xchoose") && words.size() == 2) {
            QFileDialog* dialog = shownFileDialog();
            auto* nameField = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
            QPushButton* accept = nullptr;
            for (QAbstractButton* button : buttons ? buttons->buttons() : QList<QAbstractButton*>()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    accept = qobject_cast<QPushButton*>(button);
            }
            if (!nameField || !accept) {
                shellSay(QStringLiteral("nodialog"));
                return true;
            }
            dialog->setDirectory(QFileInfo(words.at(1)).absolutePath());
            nameField->setText(QFileInfo(words.at(1)).fileName());
            const QPoint at = accept->mapToGlobal(accept->rect().center());
            shellSay(xInput_.click(at) ? QStringLiteral("xchose") : QStringLiteral("noxinput"));
            return true;
        }
        return false;
    }

    // Pointer input through the X server's test extension, on a connection
    // of its own; the libraries come with the X client libraries of the
    // desktop (libXtst with the sound server's).
    class XInput
    {
    public:
        ~XInput()
        {
            if (display_)
                closeDisplay_(display_);
        }
        // Moves there, presses and releases the first button, each a little
        // after the last, as a hand does.
        bool click(QPoint global, int times = 1, int gapMs = 40)
        {
            if (!open())
                return false;
            motion_(display_, -1, global.x(), global.y(), 0);
            for (int i = 0; i < times; ++i) {
                button_(display_, 1, 1, i == 0 ? 40 : gapMs);
                button_(display_, 1, 0, 60);
            }
            flush_(display_);
            return true;
        }

        bool key(const QByteArray& name)
        {
            if (!open())
                return false;
            const unsigned long keysym = stringToKeysym_(name.constData());
            const unsigned char code = keysym ? keysymToKeycode_(display_, keysym) : 0;
            if (code == 0)
                return false;
            key_(display_, code, 1, 20);
            key_(display_, code, 0, 40);
            flush_(display_);
            return true;
        }

    private:
        bool open()
        {
            if (display_)
                return true;
            void* x11 = dlopen("libX11.so.6", RTLD_NOW);
            void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
            if (!x11 || !xtst)
                return false;
            auto openDisplay = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
            closeDisplay_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
            flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
            motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
            button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
            stringToKeysym_ = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(x11, "XStringToKeysym"));
            keysymToKeycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
            key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
            if (!openDisplay || !closeDisplay_ || !flush_ || !motion_ || !button_ || !stringToKeysym_
                || !keysymToKeycode_ || !key_)
                return false;
            display_ = openDisplay(nullptr);
            return display_ != nullptr;
        }

        void* display_ = nullptr;
        int (*closeDisplay_)(void*) = nullptr;
        int (*flush_)(void*) = nullptr;
        int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
        int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
        unsigned long (*stringToKeysym_)(const char*) = nullptr;
        unsigned char (*keysymToKeycode_)(void*, unsigned long) = nullptr;
        int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    };

    static QFileDialog* shownFileDialog()
    {
        QFileDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                dialog = found;
        }
        return dialog;
    }

    // A window that never shows the frame asked for (taken off the screen
    // meanwhile) ends the wait.
    static constexpr int kFrameTimeoutMs = 10000;

    XInput xInput_;
    QSocketNotifier input_;
    QElapsedTimer wheelClock_;
    std::mutex frameMutex_;
    QElapsedTimer frameClock_;
    QVector<double> frameIntervals_;
    QMetaObject::Connection frameConnection_;
    QElapsedTimer turnClock_;
    double longestTurnMs_ = 0;
    int longTurns_ = 0;
    QList<QMetaObject::Connection> turnConnections_;
    std::unique_ptr<ShellChangeFrames> changeFrames_;
    QPointer<QQuickWindow> window_;
    QPointer<QWindow> focusThief_;
    std::unique_ptr<XFocusWatch> xFocus_;
    // The window lost the focus since the user's idle state last ended.
    bool awayByFocus_ = false;
    qint64 lastClickMs_ = 0;
    QString lastView_;
    bool reported_ = false;
    bool frameReported_ = false;
    // Views loaded so far, and that count as the render thread last
    // synchronised the scene.
    std::atomic<int> loadedView_{0};
    std::atomic<int> syncedView_{0};
    QByteArray pending_;
    bool holding_ = false;
    QStringList held_;
    struct CoreGate
    {
        std::mutex mutex;
        std::condition_variable open;
        bool released = false;
    };
    std::shared_ptr<CoreGate> coreGate_;
};

void installShellHook()
{
    if (qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_CENSUS"))
        ShellCensus::install();
    const QString caPath = qEnvironmentVariable("ZORVEK_SHELL_TEST_CA");
    if (!caPath.isEmpty()) {
        QFile file(caPath);
        if (file.open(QIODevice::ReadOnly))
            setPinnedCaCertificateForTesting(file.readAll());
    }
    const QString serviceCaPath = qEnvironmentVariable("ZORVEK_SHELL_TEST_SERVICE_CA");
    QFile serviceCa(serviceCaPath);
    if (!serviceCaPath.isEmpty() && serviceCa.open(QIODevice::ReadOnly)) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(configuration.caCertificates() +
                                        QSslCertificate::fromData(serviceCa.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // ZORVEK_SHELL_TEST_SYSTEM_AUDIO: the machine's sound system, as the
    // program has it outside the tests (a test's own sound server).
    if (!qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_SYSTEM_AUDIO")) {
        shellAudio() = std::make_shared<ShellToneAudioBackend>();
        CoreApi::AudioInputOutputWasapi::setBackendForTesting(shellAudio());
    }
    if (qEnvironmentVariableIsSet("ZORVEK_SHELL_TEST_TONE"))
        shellAudio()->setTone(true);
    new ShellHook;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installShellHook)

#include "shellhook.moc"
