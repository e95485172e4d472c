/*
 * Requests SVG icons and other addresses from AppAccessManager and compares the replies byte for
 * byte with results the test works out itself. definitions() and recolouredProbe() build the
 * expected icon from a stored file and a copy of the palettes, while fetch() takes the actual one
 * through the manager. The Design object in the fixture holds the theme they all depend on and
 * starts out dark. Further tests cover failures, the moment finished is emitted, refused remote
 * addresses, and a manager living on another thread.
 */
#include "qmlscene.h"

#include "core/utils/blockingqueuedcall.h"
#include "appaccessmanager.h"
#include "design.h"
#include "networkreplydevicewrapper.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>

namespace {

// The numbered slots of design.json's palettes, in slot order.
const QStringList kLightSlots = {
    "#0071ad", "#005f92", "#64677a", "#ffffff", "#000000", "#020202", "#3a6d94", "#e6f4ff", "#eff3f6",
    "#cbe8ff", "#b6cbdb", "#1565c0", "#c62828", "#1fe77b", "#ffffff", "#9598b0", "#000000", "#181d24",
    "#262d35", "#a52019", "#13cb68", "#8fdeff", "#0071ad", "#3a3d42", "#3a6d94"};
// Entry i is slot i + 1, so slot 3 is "#b8c3d2" here. A palette colour changed in design.json has
// to be changed here too, or the comparisons fail.
const QStringList kDarkSlots = {
    "#009fe3", "#33b5ec", "#b8c3d2", "#181d24", "#000000", "#ffffff", "#009fe3", "#1e4f68", "#262d35",
    "#091c25", "#090b0e", "#9ccaff", "#ffa69d", "#1fe77b", "#181d24", "#434a54", "#000000", "#181d24",
    "#262d35", "#ff8a80", "#13cb68", "#0071ad", "#ffffff", "#ffffff", "#ffffff"};

// Writes one gradient per slot, with the slot number as its id. The list is taken by value, so an
// override changes only this copy, and slot 0 means no override.
QByteArray definitions(QStringList colours, int overriddenSlot = 0, const QString& colour = QString())
{
    if (overriddenSlot > 0)
        colours[overriddenSlot - 1] = colour;
    QByteArray result;
    for (int i = 0; i < colours.size(); ++i)
        result += QStringLiteral(R"(<linearGradient id="%1"><stop stop-color="%2"/></linearGradient>)")
                      .arg(i + 1)
                      .arg(colours[i])
                      .toLatin1();
    return result;
}

// A path that can't be opened gives empty bytes and no test failure of its own.
QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the stored probe becomes: the key colour (upper case only) turned into
// the gradient of slot 3, the definitions right after the opening tag.
std::string recolouredProbe(const QByteArray& defs)
{
    QByteArray bytes = resource(QStringLiteral(":/accessmanagertest/probe_light.svg"));
    // The replacement runs before the palette is inserted, so it can touch only the file's own
    // colours. It is case-sensitive, which leaves a lower-case "#9598b0" as it was.
    bytes.replace("#9598B0", "url(#3)");
    bytes.insert(bytes.indexOf('>') + 1, defs);
    return bytes.toStdString();
}

class AppAccessManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlscene::prepareProcess();
        // Set explicitly so that the expected dark palette doesn't depend on the theme Design
        // starts with.
        design.setTheme(QStringLiteral("dark"));
    }

    // As text, so that a difference shows readably.
    std::string fetch(AppAccessManager& manager, const QString& url)
    {
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
        // Read straight after get(), without an event loop: the manager has to deliver the content
        // with the reply, before finished is emitted.
        return reply->readAll().toStdString();
    }

    Design design;
};

// No file has this exact name; the stored one is probe_light.svg. Each request for it therefore
// goes through the "_light" fallback.
const QString kProbe = QStringLiteral("icon:///accessmanagertest/probe.svg");

TEST_F(AppAccessManagerTest, ServesTheLightFileRecolouredForTheCurrentTheme)
{
    AppAccessManager manager(&design);
    const std::string expected = recolouredProbe(definitions(kDarkSlots));
    EXPECT_EQ(fetch(manager, kProbe + QStringLiteral("?theme=dark")), expected);
    // The theme in the URL only keeps cached images apart; the file and the
    // palette follow Design.
    EXPECT_EQ(fetch(manager, kProbe + QStringLiteral("?theme=light")), expected);
    // A lower-case key colour is not the key.
    EXPECT_NE(expected.find("fill=\"#9598b0\""), std::string::npos);
}

TEST_F(AppAccessManagerTest, SlotOverridesTakeAnotherPaletteKey)
{
    AppAccessManager manager(&design);
    struct Case
    {
        const char* query;
        std::string expected;
    };
    // "3=13" gives slot 3 the colour of slot 13, "#ffa69d". When a slot is named twice the last
    // entry wins, so "shadow" beats 15. Keys may be names as well as numbers. An unknown key
    // leaves the colour empty, and slot 30 lies beyond the 25 slots and changes nothing.
    const Case cases[] = {
        {"?theme=dark&3=13", recolouredProbe(definitions(kDarkSlots, 3, "#ffa69d"))},
        {"?theme=dark&3=15&3=shadow", recolouredProbe(definitions(kDarkSlots, 3, "#000000"))},
        {"?theme=dark&1=other-2", recolouredProbe(definitions(kDarkSlots, 1, "#e1b33e"))},
        {"?theme=dark&3=nosuchkey", recolouredProbe(definitions(kDarkSlots, 3, ""))},
        {"?theme=dark&30=13", recolouredProbe(definitions(kDarkSlots))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetch(manager, kProbe + QLatin1String(c.query)), c.expected) << c.query;
}

TEST_F(AppAccessManagerTest, AFileUnderItsOwnNameIsServedWithoutFallback)
{
    AppAccessManager manager(&design);
    const std::string bytes = fetch(manager, QStringLiteral("icon:///accessmanagertest/own.svg"));
    // The key colour has been turned into the slot 3 gradient, so a file found under its own name
    // is recoloured as well.
    EXPECT_NE(bytes.find("<path fill=\"url(#3)\""), std::string::npos);
    EXPECT_EQ(bytes.find("<rect"), std::string::npos);
    // Bytes that do not begin with "<svg" are passed through untouched.
    EXPECT_EQ(fetch(manager, QStringLiteral("icon:///accessmanagertest/declared.svg")),
              resource(QStringLiteral(":/accessmanagertest/declared.svg")).toStdString());
}

TEST_F(AppAccessManagerTest, WithoutDesignServesTheStoredBytes)
{
    AppAccessManager manager(nullptr);
    // The override in the query has no effect either, because there is no palette to take slot 13
    // from.
    EXPECT_EQ(fetch(manager, QStringLiteral("icon:///accessmanagertest/own.svg?3=13")),
              resource(QStringLiteral(":/accessmanagertest/own.svg")).toStdString());
    // No "_light" fallback either.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(kProbe))));
    // The same address succeeds with a Design; here it fails because only the "_light" file
    // exists.
    EXPECT_EQ(reply->error(), QNetworkReply::UnknownContentError);
}

TEST_F(AppAccessManagerTest, AMissingResourceFailsWithTheContentError)
{
    AppAccessManager manager(&design);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(QStringLiteral("icon:///nope/missing%20one.svg")))));
    // Attached after get() has returned and still in time, because finished is emitted later from
    // the event loop.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // 299 is the number of QNetworkReply::UnknownContentError.
    EXPECT_EQ(int(reply->error()), 299);
    // The message shows the decoded path: "%20" in the address has become a blank.
    EXPECT_EQ(reply->errorString(), QStringLiteral("Can not open resource file: /nope/missing one.svg"));
    EXPECT_EQ(reply->readAll(), QByteArray());
    // The engine's image loader waits for finished: it comes for a failure too.
    EXPECT_TRUE(finished.wait(5000));
}

TEST_F(AppAccessManagerTest, FinishedComesAfterTheRequestReturned)
{
    AppAccessManager manager(&design);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(kProbe))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A caller can connect to the reply only after get() returns, so a signal emitted inside get()
    // would be lost to it.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 1);
    // Nothing was read before, so size() still covers the whole recoloured icon.
    EXPECT_EQ(size_t(reply->size()), recolouredProbe(definitions(kDarkSlots)).size());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
}

TEST_F(AppAccessManagerTest, OtherOperationsAndSchemesTakeTheStandardPath)
{
    AppAccessManager manager(&design);
    std::unique_ptr<QNetworkReply> post(manager.post(QNetworkRequest(QUrl(kProbe)), QByteArray("x")));
    // The type of the reply tells which path was taken: the wrapper appears for a GET of an icon:
    // address, but not for a POST to it or for another scheme.
    EXPECT_EQ(qobject_cast<NetworkReplyDeviceWrapper*>(post.get()), nullptr);
    std::unique_ptr<QNetworkReply> other(manager.get(QNetworkRequest(QUrl(QStringLiteral("qrc:///accessmanagertest/own.svg")))));
    EXPECT_EQ(qobject_cast<NetworkReplyDeviceWrapper*>(other.get()), nullptr);
    std::unique_ptr<QNetworkReply> icon(manager.get(QNetworkRequest(QUrl(kProbe))));
    EXPECT_NE(qobject_cast<NetworkReplyDeviceWrapper*>(icon.get()), nullptr);
}

// An address in someone's name or text (an <img> the engine would load) is
// never fetched: the reply fails at once and the listener behind the address
// sees no connection. Local resources still load.
TEST_F(AppAccessManagerTest, RemoteAddressesAreRefusedWithoutAConnection)
{
    // A real server on a free local port, so that an attempted connection could actually be seen.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    // Begins with "//" because each case puts its own scheme in front.
    const QString base = QStringLiteral("//127.0.0.1:%1/p.png").arg(listener.serverPort());
    AppAccessManager manager(&design);
    // The upper-case scheme and the POST and HEAD rows make sure the refusal depends on neither
    // the spelling nor the operation.
    const QList<QPair<const char*, QNetworkAccessManager::Operation>> cases{
        {"http:", QNetworkAccessManager::GetOperation},  {"https:", QNetworkAccessManager::GetOperation},
        {"HTTP:", QNetworkAccessManager::GetOperation},  {"ftp:", QNetworkAccessManager::GetOperation},
        {"http:", QNetworkAccessManager::PostOperation}, {"http:", QNetworkAccessManager::HeadOperation},
    };
    for (const auto& c : cases) {
        const QNetworkRequest request(QUrl(QLatin1String(c.first) + base));
        std::unique_ptr<QNetworkReply> reply(c.second == QNetworkAccessManager::PostOperation ? manager.post(request, QByteArray("x"))
                                             : c.second == QNetworkAccessManager::HeadOperation ? manager.head(request)
                                                                                                : manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The refusal also has to end with finished, or whoever waits for the reply would hang.
        EXPECT_TRUE(finished.wait(5000)) << c.first << " " << int(c.second);
        EXPECT_EQ(reply->error(), QNetworkReply::ContentAccessDenied) << c.first << " " << int(c.second);
        EXPECT_EQ(reply->readAll(), QByteArray());
    }
    // Lets the listener handle a connection that may have come in; without this the check below
    // could pass merely because nobody had looked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.hasPendingConnections());

    // The engine's own resources, and a local file, as before.
    std::unique_ptr<QNetworkReply> icon(manager.get(QNetworkRequest(QUrl(kProbe))));
    EXPECT_EQ(icon->error(), QNetworkReply::NoError);
    std::unique_ptr<QNetworkReply> local(manager.get(QNetworkRequest(QUrl(QStringLiteral("qrc:///accessmanagertest/own.svg")))));
    QSignalSpy localFinished(local.get(), &QNetworkReply::finished);
    // This reply may have finished before the spy was attached. Waiting for a signal already gone
    // would time out, so the state is asked first.
    EXPECT_TRUE(local->isFinished() || localFinished.wait(5000));
    EXPECT_EQ(local->error(), QNetworkReply::NoError);
    EXPECT_EQ(local->readAll(), resource(QStringLiteral(":/accessmanagertest/own.svg")));
}

TEST_F(AppAccessManagerTest, AManagerOnAnotherThreadServesTheNewPaletteAfterAThemeChange)
{
    QThread thread;
    thread.start();
    AppAccessManager* manager = nullptr;
    // An object living on the other thread, used as the target that brings each call there. The
    // calls block until they are done, so capturing local variables by reference is fine.
    QObject context;
    context.moveToThread(&thread);
    auto onThread = [&](auto&& call) { invokeBlockingQueued(&context, call); };
    std::string before, after;
    onThread([&] {
        // Created on the worker thread, because a QObject belongs to the thread that makes it.
        manager = new AppAccessManager(&design);
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(kProbe))));
        before = reply->readAll().toStdString();
    });
    // Changed from the test's thread while the manager lives on the other one, so the news has to
    // cross threads.
    design.setTheme(QStringLiteral("light"));
    // The rebuild is queued to the manager's thread ahead of this request.
    onThread([&] {
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(kProbe + QStringLiteral("?theme=light")))));
        after = reply->readAll().toStdString();
        // The reply goes before the manager that made it, and both are deleted on their own thread
        // while it is still running.
        reply.reset();
        delete manager;
    });
    thread.quit();
    // The thread must have ended before its QThread object and the context object are destroyed at
    // the end of the test.
    thread.wait();
    EXPECT_EQ(before, recolouredProbe(definitions(kDarkSlots)));
    EXPECT_EQ(after, recolouredProbe(definitions(kLightSlots)));
}

}  // namespace
