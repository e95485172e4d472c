// The settings of the real client against the loopback deployment, used as a
// person uses them: opened from the side bar's menu, each control clicked or
// typed into by objectName, each change checked in the running window, after
// a restart, or on the server.
#include "../shell/shellprocess.h"

#include "../qml/qmlgrab.h"
#include "peers/frontpeercontactbytes.h"
#include "peers/loopbackaccountdirectory.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QtEndian>

#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

const QString kSettingsPassword = QStringLiteral("secret");

// RFC 6238 with the defaults of an authenticator's key URI (HMAC-SHA-1, 30 s,
// six digits), written here from the RFCs so that the test does not share a
// reading with the peer.
QByteArray settingsBase32Bytes(const QString& text)
{
    static const QByteArray alphabet = QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('=') || ch.isSpace())
            continue;
        const int value = alphabet.indexOf(char(ch.toUpper().toLatin1()));
        if (value < 0)
            return QByteArray();
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

QString settingsTotp(const QString& base32Key, qint64 unixSeconds)
{
    const QByteArray key = settingsBase32Bytes(base32Key);
    uchar counter[8];
    qToBigEndian(quint64(unixSeconds / 30), counter);
    uchar mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    if (key.isEmpty()
        || !HMAC(EVP_sha1(), key.constData(), key.size(), counter, sizeof counter, mac, &macSize) || macSize < 20)
        return QString();
    const int offset = mac[macSize - 1] & 0x0F;
    const quint32 truncated = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16)
                              | (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    return QStringLiteral("%1").arg(truncated % 1000000, 6, 10, QLatin1Char('0'));
}

// One client process and the steps of the settings on it.
class SettingsClient
{
public:
    SettingsClient(const LoopbackDeployment& deployment, const QString& home)
        : home_(home)
        , process_(deployment, home)
    {
    }

    ShellProcess& process() { return process_; }
    void set(const QString& setting, const QString& value)
    {
        process_.send(QStringLiteral("set %1 %2").arg(setting, value));
        process_.waitFor(QStringLiteral("set "));
    }

    bool windowShown()
    {
        return process_.started() && process_.waitFor(QStringLiteral("window")) == QLatin1String("window");
    }
    bool shows(const QString& view, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return process_.state().value(QStringLiteral("view")) == view; }, timeoutMs);
    }
    bool signIn(const QString& login)
    {
        if (!windowShown() || !shows(QStringLiteral("onboardingView")))
            return false;
        process_.send(QStringLiteral("signin %1 %2").arg(login, kSettingsPassword));
        return shows(QStringLiteral("mainWindowView"));
    }

    QString prop(const QString& name, const QString& property) { return process_.prop(name, property); }
    bool waitProp(const QString& name, const QString& property, const QString& value, int timeoutMs = 20000)
    {
        return process_.propBecomes(name, property, value, timeoutMs);
    }
    bool waitVisible(const QString& name, int timeoutMs = 20000)
    {
        return waitProp(name, QStringLiteral("visible"), QStringLiteral("true"), timeoutMs);
    }
    bool waitGone(const QString& name, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return prop(name, QStringLiteral("visible")) != QLatin1String("true"); },
                               timeoutMs);
    }
    bool click(const QString& name) { return waitVisible(name) && process_.click(name); }
    // A click and keys through the X server, as from a person's mouse and
    // keyboard: the keys go wherever the server's focus is.
    bool xclick(const QString& name)
    {
        if (!waitVisible(name))
            return false;
        process_.send(QStringLiteral("xclick ") + name);
        return process_.waitFor(QStringLiteral("xclicked ") + name, QStringLiteral("no"), 10000)
            .startsWith(QLatin1String("xclicked"));
    }
    bool xkey(const QString& keysym)
    {
        process_.send(QStringLiteral("xkey ") + keysym);
        return process_.waitFor(QStringLiteral("xkeyed"), QStringLiteral("noxinput"), 10000) == QLatin1String("xkeyed");
    }
    // Small letters and blanks, each its own key.
    bool xtype(const QString& text)
    {
        for (const QChar c : text) {
            if (!xkey(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c)))
                return false;
        }
        return true;
    }
    // Turns the wheel over a page until its end (its top) is in view.
    bool scrollToEnd(const QString& page, bool top = false)
    {
        process_.send(QStringLiteral("wheel %1 %2").arg(page).arg(top ? 2400 : -2400));
        return process_.waitFor(QStringLiteral("wheeled"), 10000).startsWith(QLatin1String("wheeled"));
    }
    // Clicks the field, then types into it.
    bool fill(const QString& name, const QString& text)
    {
        if (!click(name))
            return false;
        process_.type(text);
        return prop(name, QStringLiteral("text")) == text;
    }
    QString items(const QString& prefix)
    {
        process_.send(QStringLiteral("items ") + prefix);
        return process_.waitFor(QStringLiteral("items"), 10000);
    }

    // From the main view: the side bar's menu, then the page.
    bool openSettings(const QString& page)
    {
        if (prop(QStringLiteral("settingsDialog"), QStringLiteral("opened")) != QLatin1String("true")) {
            if (!click(QStringLiteral("mainMenuButton")) || !click(QStringLiteral("menuSettings"))
                || !waitProp(QStringLiteral("settingsDialog"), QStringLiteral("opened"), QStringLiteral("true")))
                return false;
        }
        return click(QStringLiteral("settingsPage:") + page) && waitVisible(page + QStringLiteral("SettingsPage"));
    }

    // From the contacts panel, the one-to-one chat with the contact.
    bool openChatWith(const QString& name)
    {
        return click(QStringLiteral("sideContacts")) && click(QStringLiteral("contactRow:") + name)
               && waitProp(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true"))
               && click(QStringLiteral("contactOpenChat")) && waitVisible(QStringLiteral("messageEditor"), 30000);
    }

    QImage grab(const QString& name) { return QImage(process_.grab(QDir(home_).filePath(name + QStringLiteral(".png")))); }

private:
    QString home_;
    ShellProcess process_;
};

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(otherHome_.isValid());
        auto& account = deployment_.addAccount(QStringLiteral("alice"), kSettingsPassword);
        account.vCard = FrontPeerContactBytes::vCard(QStringLiteral("Alice"), QString(), QByteArray(),
                                                     {{1, QStringLiteral("alice")}});
    }

    LoopbackAccountDirectory::Account& account(const char* login)
    {
        return *deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf(QLatin1String(login)));
    }

    std::unique_ptr<SettingsClient> signedIn(const QTemporaryDir& home, const char* login)
    {
        auto client = std::make_unique<SettingsClient>(deployment_, home.path());
        EXPECT_TRUE(client->signIn(QLatin1String(login)));
        return client;
    }

    void addBobKnowingAlice()
    {
        auto& bob = deployment_.addAccount(QStringLiteral("bob"), kSettingsPassword);
        bob.vCard = FrontPeerContactBytes::vCard(QStringLiteral("Bob"), QString(), QByteArray(), {{1, QStringLiteral("bob")}});
        bob.contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")));
    }

    // A client started with one variable of its environment set; the test's
    // own stays as it was.
    std::unique_ptr<SettingsClient> startedWith(const char* variable, const QByteArray& value, const QTemporaryDir& home)
    {
        const QByteArray saved = qgetenv(variable);
        qputenv(variable, value);
        auto client = std::make_unique<SettingsClient>(deployment_, home.path());
        if (saved.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, saved);
        return client;
    }

    std::unique_ptr<SettingsClient> restarted(std::unique_ptr<SettingsClient> client, const QTemporaryDir& home)
    {
        client.reset();
        auto again = std::make_unique<SettingsClient>(deployment_, home.path());
        EXPECT_TRUE(again->windowShown());
        return again;
    }

    QTemporaryDir home_;
    QTemporaryDir otherHome_;
    LoopbackDeployment deployment_;
};

const QStringList kSettingsPages{QStringLiteral("profile"),   QStringLiteral("notifications"),
                                 QStringLiteral("downloads"), QStringLiteral("appearance"),
                                 QStringLiteral("container"), QStringLiteral("devices"),
                                 QStringLiteral("technical"), QStringLiteral("blocked")};

// Every page, in both themes, as references; the theme chosen on its page
// restyles the running window, the font size the message text, and both and
// the popup corner hold after a restart.
TEST_F(SettingsTest, ThemeFontSizeAndPlacementTakeEffectAtOnceAndSurviveARestart)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        client->process().send(QStringLiteral("set theme ") + theme);
        client->process().waitFor(QStringLiteral("set "));
        for (const QString& page : kSettingsPages) {
            ASSERT_TRUE(client->openSettings(page)) << qPrintable(page);
            // The profile shows the account (name, login, picture) once it has read it.
            if (page == QLatin1String("profile")) {
                EXPECT_TRUE(client->waitProp(QStringLiteral("profileLogin"), QStringLiteral("text"),
                                             QStringLiteral("alice")));
            }
            EXPECT_TRUE(qmlgrab::matchesReference(client->grab(page + theme),
                                                  QStringLiteral("%1_%2").arg(page, theme)));
        }
    }

    // At the smallest window the dialog keeps within it and its page scrolls.
    client->process().send(QStringLiteral("resize 800 500"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->process().state().value(QStringLiteral("viewsize")) == QLatin1String("800x500"); }, 10000));
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    // Longer than its room, the page shows its scroll bar without being scrolled.
    EXPECT_TRUE(client->waitVisible(QStringLiteral("settingsScrollBar")));
    EXPECT_EQ(client->prop(QStringLiteral("settingsScrollBar"), QStringLiteral("policy")), QStringLiteral("2"));
    EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("small")), QStringLiteral("notifications_dark_800")));
    // Its controls below the fold come into view as the keys reach them.
    ASSERT_TRUE(client->process().tabTo(QStringLiteral("placement:3")));
    EXPECT_TRUE(client->process().showsWhole(QStringLiteral("notificationsSettingsPage"), QStringLiteral("placement:3")));
    // On round to the page's first control, back at its top.
    ASSERT_TRUE(client->process().tabTo(QStringLiteral("showNotifications")));
    EXPECT_TRUE(client->process().showsWhole(QStringLiteral("notificationsSettingsPage"), QStringLiteral("showNotifications")));
    // The list of pages is one stop: Tab from it goes on to the page, and
    // the arrows choose the page, the ring showing the keys. A click on a
    // page shows no ring.
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    EXPECT_EQ(client->prop(QStringLiteral("settingsPageFocusRing"), QStringLiteral("visible")), QStringLiteral("<none>"));
    client->process().key(QStringLiteral("Tab"));
    EXPECT_EQ(client->process().focus().toStdString(), "showNotifications");
    client->process().key(QStringLiteral("Shift+Tab"));
    EXPECT_EQ(client->process().focus().toStdString(), "settingsPage:notifications");
    client->process().key(QStringLiteral("Up"));
    EXPECT_TRUE(client->waitVisible(QStringLiteral("profileSettingsPage")));
    EXPECT_EQ(client->prop(QStringLiteral("settingsPageFocusRing"), QStringLiteral("visible")), QStringLiteral("true"));
    client->process().send(QStringLiteral("resize 1000 750"));

    ASSERT_TRUE(client->openSettings(QStringLiteral("appearance")));
    const QString darkText = client->prop(QStringLiteral("fontSample"), QStringLiteral("color"));
    ASSERT_TRUE(client->click(QStringLiteral("theme:light")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("theme:light"), QStringLiteral("checked"), QStringLiteral("true")));
    EXPECT_NE(client->prop(QStringLiteral("fontSample"), QStringLiteral("color")), darkText);
    ASSERT_TRUE(client->click(QStringLiteral("theme:dark")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("fontSample"), QStringLiteral("color"), darkText));

    // The message text follows the size (16 by default).
    EXPECT_TRUE(client->prop(QStringLiteral("fontSample"), QStringLiteral("font")).contains(QLatin1String(",16,")));
    ASSERT_TRUE(client->click(QStringLiteral("fontSize:20")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return client->prop(QStringLiteral("fontSample"), QStringLiteral("font")).contains(QLatin1String(",20,")); },
        10000));
    EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("large")), QStringLiteral("appearance_dark_large")));

    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    // A click on a switch the page's top edge cuts, just inside that edge,
    // turns it and leaves it where it was: the press gives it the keys, but
    // the page scrolls only for the keyboard, not away from under the
    // pointer. Space turns it back.
    ASSERT_TRUE(client->scrollToEnd(QStringLiteral("notificationsSettingsPage")));
    const QRect pane = client->process().place(QStringLiteral("settingsScrollBar"));
    QString cut;
    QRect cutAt;
    for (const char* name : {"showNotifications", "playNotificationSound", "showAuthorInNotification",
                             "showPreviewInNotification", "stayInTray", "showNotificationInTray"}) {
        const QRect at = client->process().place(QString::fromLatin1(name));
        if (at.top() < pane.top() && at.bottom() > pane.top() + 4) {
            cut = QString::fromLatin1(name);
            cutAt = at;
        }
    }
    ASSERT_FALSE(cut.isEmpty()) << "no switch cut by the page's top at y " << pane.top();
    const QString was = client->prop(cut, QStringLiteral("checked"));
    const QString turned = was == QLatin1String("true") ? QStringLiteral("false") : QStringLiteral("true");
    client->process().send(
        QStringLiteral("clickat %1 0.5 %2").arg(cut).arg((pane.top() + 1.25 - cutAt.top()) / cutAt.height()));
    ASSERT_TRUE(client->process().waitFor(QStringLiteral("clicked ") + cut).startsWith(QLatin1String("clicked")));
    EXPECT_TRUE(client->waitProp(cut, QStringLiteral("checked"), turned)) << qPrintable(cut);
    EXPECT_EQ(client->process().place(cut).top(), cutAt.top()) << qPrintable(cut);
    client->process().key(QStringLiteral("Space"));
    EXPECT_TRUE(client->waitProp(cut, QStringLiteral("checked"), was)) << qPrintable(cut);
    ASSERT_TRUE(client->scrollToEnd(QStringLiteral("notificationsSettingsPage"), true));
    // Without popups the sound of a new message still plays: its switch
    // stays at hand, the popups' own do not.
    ASSERT_TRUE(client->click(QStringLiteral("showNotifications")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("showNotifications"), QStringLiteral("checked"), QStringLiteral("false")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("showPreviewInNotification"), QStringLiteral("enabled"), QStringLiteral("false")));
    EXPECT_EQ(client->prop(QStringLiteral("playNotificationSound"), QStringLiteral("enabled")), QStringLiteral("true"));
    // Return on a switch and on a choice sets them as a click does: the
    // popups' switches come back, and the corner holds after the restart.
    ASSERT_EQ(client->process().focus(), QStringLiteral("showNotifications"));
    client->process().key(QStringLiteral("Return"));
    ASSERT_TRUE(client->waitProp(QStringLiteral("showNotifications"), QStringLiteral("checked"), QStringLiteral("true")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("showPreviewInNotification"), QStringLiteral("enabled"), QStringLiteral("true")));
    ASSERT_TRUE(client->click(QStringLiteral("placement:1")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("placement:1"), QStringLiteral("checked"), QStringLiteral("true")));
    client->process().key(QStringLiteral("Shift+Tab"));
    ASSERT_EQ(client->process().focus(), QStringLiteral("placement:0"));
    client->process().key(QStringLiteral("Return"));
    EXPECT_TRUE(client->waitProp(QStringLiteral("placement:0"), QStringLiteral("checked"), QStringLiteral("true")));
    EXPECT_EQ(client->prop(QStringLiteral("placement:1"), QStringLiteral("checked")), QStringLiteral("false"));
    EXPECT_EQ(client->prop(QStringLiteral("placement:3"), QStringLiteral("checked")), QStringLiteral("false"));
    ASSERT_TRUE(client->click(QStringLiteral("playNotificationSound")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("playNotificationSound"), QStringLiteral("checked"), QStringLiteral("false")));
    // The count chosen from the keyboard in its open list.
    ASSERT_TRUE(client->click(QStringLiteral("notificationCount")));
    client->process().key(QStringLiteral("Up"));
    client->process().key(QStringLiteral("Return"));
    EXPECT_TRUE(client->waitProp(QStringLiteral("notificationCount"), QStringLiteral("currentText"), QStringLiteral("2")));

    client = restarted(std::move(client), home_);
    ASSERT_TRUE(client->shows(QStringLiteral("mainWindowView")));
    ASSERT_TRUE(client->openSettings(QStringLiteral("appearance")));
    EXPECT_EQ(client->prop(QStringLiteral("theme:dark"), QStringLiteral("checked")), QStringLiteral("true"));
    EXPECT_EQ(client->prop(QStringLiteral("fontSample"), QStringLiteral("color")), darkText);
    EXPECT_EQ(client->prop(QStringLiteral("fontSize:20"), QStringLiteral("checked")), QStringLiteral("true"));
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    EXPECT_EQ(client->prop(QStringLiteral("showNotifications"), QStringLiteral("checked")), QStringLiteral("true"));
    EXPECT_EQ(client->prop(QStringLiteral("placement:0"), QStringLiteral("checked")), QStringLiteral("true"));
    EXPECT_EQ(client->prop(QStringLiteral("playNotificationSound"), QStringLiteral("checked")), QStringLiteral("false"));
    EXPECT_EQ(client->prop(QStringLiteral("notificationCount"), QStringLiteral("currentText")), QStringLiteral("2"));
}

// The account's protections in one dialog from the profile page, in both
// themes: each shows its state, a password set from there counts at once,
// and the devices are one click away.
TEST_F(SettingsTest, TheSecurityOptionsShowEachProtectionAndChangeIt)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        client->process().send(QStringLiteral("set theme ") + theme);
        client->process().waitFor(QStringLiteral("set "));
        ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
        ASSERT_TRUE(client->click(QStringLiteral("securityOptions")));
        ASSERT_TRUE(client->waitProp(QStringLiteral("securityOptionsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        EXPECT_TRUE(client->waitProp(QStringLiteral("securityDevicesState"), QStringLiteral("text"),
                                     QStringLiteral("No other device is signed in")));
        EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("security") + theme),
                                              QStringLiteral("security_") + theme));
        ASSERT_TRUE(client->click(QStringLiteral("securityOptionsClose")));
        ASSERT_TRUE(client->waitProp(QStringLiteral("securityOptionsDialog"), QStringLiteral("opened"), QStringLiteral("false")));
    }

    ASSERT_TRUE(client->click(QStringLiteral("securityOptions")));
    EXPECT_EQ(client->prop(QStringLiteral("securityTwoFactorState"), QStringLiteral("text")), QStringLiteral("Off"));
    EXPECT_EQ(client->prop(QStringLiteral("securityContainerPasswordState"), QStringLiteral("text")), QStringLiteral("Not set"));
    EXPECT_EQ(client->prop(QStringLiteral("securityLevelCount"), QStringLiteral("text")), QStringLiteral("0 of 2 options on"));
    // Each step opens its own dialog over the options.
    for (const auto& [action, opened, cancel] :
         {std::tuple<const char*, const char*, const char*>{"securityChangeAccountPassword", "securityAccountPasswordDialog",
                                                            "accountPasswordCancel"},
          {"securityTwoFactorAction", "securityTwoFactorDialog", "twoFactorCancel"}}) {
        ASSERT_TRUE(client->click(QLatin1String(action)));
        EXPECT_TRUE(client->waitProp(QLatin1String(opened), QStringLiteral("opened"), QStringLiteral("true"))) << action;
        ASSERT_TRUE(client->click(QLatin1String(cancel)));
        EXPECT_TRUE(client->waitProp(QLatin1String(opened), QStringLiteral("opened"), QStringLiteral("false"))) << action;
    }
    ASSERT_TRUE(client->click(QStringLiteral("securityContainerPasswordAction")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("securityContainerPasswordDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerNewPassword"), QStringLiteral("first-Box-1")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerRepeatPassword"), QStringLiteral("first-Box-1")));
    ASSERT_TRUE(client->click(QStringLiteral("containerPasswordSave")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("securityContainerPasswordState"), QStringLiteral("text"), QStringLiteral("Set"), 30000));
    EXPECT_EQ(client->prop(QStringLiteral("securityLevelCount"), QStringLiteral("text")), QStringLiteral("1 of 2 options on"));
    EXPECT_EQ(client->prop(QStringLiteral("securityContainerPasswordAction"), QStringLiteral("text")), QStringLiteral("Change"));

    // "Show" leads to the devices; the data page tells of the password too.
    ASSERT_TRUE(client->click(QStringLiteral("securityShowDevices")));
    EXPECT_TRUE(client->waitVisible(QStringLiteral("devicesSettingsPage")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("securityOptionsDialog"), QStringLiteral("opened"), QStringLiteral("false")));
    ASSERT_TRUE(client->openSettings(QStringLiteral("container")));
    EXPECT_TRUE(client->waitVisible(QStringLiteral("changeContainerPassword")));
}

// A refused account password change tells why under the field concerned, in
// both themes; the dialog keeps its size and place, and the error goes when
// that field is edited.
TEST_F(SettingsTest, TheWrongCurrentPasswordIsToldUnderItsFieldAndTheDialogKeepsStill)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
    ASSERT_TRUE(client->click(QStringLiteral("securityOptions")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("securityOptionsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(client->click(QStringLiteral("securityChangeAccountPassword")));
    const QString dialog = QStringLiteral("securityAccountPasswordDialog");
    ASSERT_TRUE(client->waitProp(dialog, QStringLiteral("opened"), QStringLiteral("true")));
    const QString y = client->prop(dialog, QStringLiteral("y"));
    const QString height = client->prop(dialog, QStringLiteral("height"));
    ASSERT_TRUE(client->fill(QStringLiteral("accountCurrentPassword"), QStringLiteral("not-the-one")));
    ASSERT_TRUE(client->fill(QStringLiteral("accountNewPassword"), QStringLiteral("Another-Pass-12")));
    ASSERT_TRUE(client->fill(QStringLiteral("accountRepeatPassword"), QStringLiteral("Another-Pass-12")));
    ASSERT_TRUE(client->click(QStringLiteral("accountPasswordSave")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("accountCurrentPasswordError"), QStringLiteral("text"),
                                 QStringLiteral("The current password is wrong."), 30000));
    EXPECT_EQ(client->prop(QStringLiteral("accountRepeatPasswordError"), QStringLiteral("text")), QString());
    EXPECT_EQ(client->prop(QStringLiteral("accountPasswordError"), QStringLiteral("text")), QString());
    EXPECT_EQ(client->prop(QStringLiteral("accountCurrentPassword"), QStringLiteral("error")), QStringLiteral("true"));
    EXPECT_EQ(client->prop(dialog, QStringLiteral("y")), y);
    EXPECT_EQ(client->prop(dialog, QStringLiteral("height")), height);
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        client->set(QStringLiteral("theme"), theme);
        EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("password") + theme),
                                              QStringLiteral("password_error_") + theme));
    }
    client->set(QStringLiteral("theme"), QStringLiteral("light"));
    // Editing another field leaves it; editing the current one takes it away.
    ASSERT_TRUE(client->click(QStringLiteral("accountNewPassword")));
    client->process().type(QStringLiteral("3"));
    EXPECT_EQ(client->prop(QStringLiteral("accountCurrentPasswordError"), QStringLiteral("text")),
              QStringLiteral("The current password is wrong."));
    // The repeat differs now: that is told under the repeat.
    EXPECT_TRUE(client->waitProp(QStringLiteral("accountRepeatPasswordError"), QStringLiteral("text"),
                                 QStringLiteral("The passwords differ.")));
    ASSERT_TRUE(client->click(QStringLiteral("accountCurrentPassword")));
    client->process().type(QStringLiteral("x"));
    EXPECT_TRUE(client->waitProp(QStringLiteral("accountCurrentPasswordError"), QStringLiteral("text"), QString()));
    EXPECT_EQ(client->prop(QStringLiteral("accountCurrentPassword"), QStringLiteral("error")), QStringLiteral("false"));
    EXPECT_EQ(client->prop(dialog, QStringLiteral("y")), y);
    EXPECT_EQ(client->prop(dialog, QStringLiteral("height")), height);

    // By keyboard: Tab goes from field to field, and each field's eye is
    // reached going back; Space on it shows that field's password alone,
    // and Tab from it goes on to the next field.
    client->process().key(QStringLiteral("Tab"));
    EXPECT_EQ(client->process().focus(), QStringLiteral("accountNewPassword"));
    client->process().key(QStringLiteral("Tab"));
    EXPECT_EQ(client->process().focus(), QStringLiteral("accountRepeatPassword"));
    const QString hidden = QString::number(2);  // TextInput.Password
    const QString shown = QString::number(0);   // TextInput.Normal
    const struct
    {
        const char* field;
        const char* next;
    } eyes[] = {{"accountNewPassword", "accountRepeatPassword"}, {"accountCurrentPassword", "accountNewPassword"}};
    for (const auto& eye : eyes) {
        const QString field = QString::fromLatin1(eye.field);
        client->process().key(QStringLiteral("Shift+Tab"));
        EXPECT_EQ(client->process().focus(), QStringLiteral("passwordReveal")) << eye.field;
        EXPECT_EQ(client->prop(field, QStringLiteral("echoMode")), hidden) << eye.field;
        client->process().key(QStringLiteral("Space"));
        EXPECT_TRUE(client->waitProp(field, QStringLiteral("echoMode"), shown)) << eye.field;
        EXPECT_EQ(client->prop(QString::fromLatin1(eye.next), QStringLiteral("echoMode")), hidden) << eye.field;
        client->process().key(QStringLiteral("Space"));
        EXPECT_TRUE(client->waitProp(field, QStringLiteral("echoMode"), hidden)) << eye.field;
        client->process().key(QStringLiteral("Tab"));
        EXPECT_EQ(client->process().focus(), QString::fromLatin1(eye.next)) << eye.field;
        client->process().key(QStringLiteral("Shift+Tab"));
        client->process().key(QStringLiteral("Shift+Tab"));
        EXPECT_EQ(client->process().focus(), field) << eye.field;
    }
}

// With a tray to hide in, the stay-in-tray switch decides what closing the
// main window does: off, the program ends; on again after a restart, the
// window only hides and the program runs on.
TEST_F(SettingsTest, StayInTrayDecidesWhetherClosingEndsTheProgram)
{
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(trayer.waitForStarted(10000));
    const auto stopTrayer = qScopeGuard([&] {
        trayer.kill();
        trayer.waitForFinished(5000);
    });
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    ASSERT_TRUE(client->scrollToEnd(QStringLiteral("notificationsSettingsPage")));
    EXPECT_EQ(client->prop(QStringLiteral("stayInTray"), QStringLiteral("checked")), QStringLiteral("true"));
    ASSERT_TRUE(client->click(QStringLiteral("stayInTray")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("stayInTray"), QStringLiteral("checked"), QStringLiteral("false")));
    ASSERT_TRUE(client->click(QStringLiteral("settingsClose")));
    ASSERT_TRUE(client->waitGone(QStringLiteral("settingsPages")));
    client->process().send(QStringLiteral("close"));
    EXPECT_EQ(client->process().waitForExit(), 0);

    client = restarted(std::move(client), home_);
    ASSERT_TRUE(client->shows(QStringLiteral("mainWindowView")));
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    ASSERT_TRUE(client->scrollToEnd(QStringLiteral("notificationsSettingsPage")));
    EXPECT_EQ(client->prop(QStringLiteral("stayInTray"), QStringLiteral("checked")), QStringLiteral("false"));
    ASSERT_TRUE(client->click(QStringLiteral("stayInTray")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("stayInTray"), QStringLiteral("checked"), QStringLiteral("true")));
    ASSERT_TRUE(client->click(QStringLiteral("settingsClose")));
    ASSERT_TRUE(client->waitGone(QStringLiteral("settingsPages")));
    client->process().send(QStringLiteral("close"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return client->process().state().value(QStringLiteral("visible")) == QLatin1String("0"); }, 10000));
    EXPECT_EQ(client->process().state().value(QStringLiteral("inTray")), QStringLiteral("1"));
    EXPECT_TRUE(client->process().running());
}

// The popups of alice's client, as the hook lists them: the screen's size
// first, then each popup's geometry.
struct SettingsPopups
{
    QSize screen;
    QList<QRect> popups;
};

SettingsPopups settingsPopupsOf(ShellProcess& process)
{
    process.send(QStringLiteral("popups"));
    const QStringList words = process.waitFor(QStringLiteral("popups"), 10000).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    SettingsPopups result;
    for (const QString& word : words.mid(1)) {
        if (word.startsWith(QLatin1String("screen="))) {
            const QStringList size = word.mid(7).split(QLatin1Char('x'));
            result.screen = QSize(size.value(0).toInt(), size.value(1).toInt());
            continue;
        }
        const QStringList g = word.split(QLatin1Char(','));
        if (g.size() == 4)
            result.popups << QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    }
    return result;
}

// Bob writes to alice while her window is not the active one: her popup
// comes in the corner she chose, and in the other one once she changed it.
TEST_F(SettingsTest, ThePlacementChosenPutsTheNextPopupInThatCorner)
{
    addBobKnowingAlice();
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(home_, "alice");
    ASSERT_TRUE(alice->openSettings(QStringLiteral("notifications")));
    ASSERT_TRUE(alice->click(QStringLiteral("placement:0")));
    ASSERT_TRUE(alice->click(QStringLiteral("settingsClose")));

    auto sender = signedIn(otherHome_, "bob");
    ASSERT_TRUE(sender->openChatWith(QStringLiteral("Alice"))) << qPrintable(sender->items(QStringLiteral("contactRow")));

    for (const int placement : {0, 3}) {
        if (placement == 3) {
            ASSERT_TRUE(alice->openSettings(QStringLiteral("notifications")));
            ASSERT_TRUE(alice->click(QStringLiteral("placement:3")));
            ASSERT_TRUE(alice->click(QStringLiteral("settingsClose")));
        }
        alice->process().send(QStringLiteral("deactivate"));
        ASSERT_EQ(alice->process().waitFor(QStringLiteral("deactivated")), QStringLiteral("deactivated"));
        ASSERT_TRUE(sender->click(QStringLiteral("messageEditor")));
        sender->process().type(QStringLiteral("Popup %1").arg(placement));
        sender->process().key(QStringLiteral("Return"));
        // A popup of an earlier message may still be up in the other corner.
        const auto inCorner = [placement](const SettingsPopups& shown) {
            for (const QRect& popup : shown.popups) {
                const bool left = popup.center().x() < shown.screen.width() / 2;
                const bool top = popup.center().y() < shown.screen.height() / 2;
                if (placement == 0 ? left && top : !left && !top)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return inCorner(settingsPopupsOf(alice->process())); }, 30000))
            << "placement " << placement;
    }
}

// The title and the text of each of alice's popups, as the hook reads them.
QList<QPair<QString, QString>> settingsPopupTextsOf(ShellProcess& process)
{
    process.send(QStringLiteral("popuptexts"));
    const QStringList words =
        process.waitFor(QStringLiteral("popuptexts"), 10000).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<QPair<QString, QString>> result;
    for (const QString& word : words.mid(1)) {
        const QStringList parts = word.split(QLatin1Char(','));
        if (parts.size() == 2)
            result.append({QUrl::fromPercentEncoding(parts[0].toUtf8()), QUrl::fromPercentEncoding(parts[1].toUtf8())});
    }
    return result;
}

// Bob's first message comes up with his name and its text; once alice keeps
// his name out of her popups, his next one names the program and still
// shows its text; once she keeps the text out as well, the one after says
// only that a message came. One switch at a time, so that neither can do
// the other's job unnoticed; each popup is closed by its button, so that the
// next one can only be the next message's.
TEST_F(SettingsTest, TheSenderAndTextSettingsChangeTheNextPopup)
{
    addBobKnowingAlice();
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(home_, "alice");
    auto sender = signedIn(otherHome_, "bob");
    ASSERT_TRUE(sender->openChatWith(QStringLiteral("Alice"))) << qPrintable(sender->items(QStringLiteral("contactRow")));

    const auto send = [&](const QString& text) {
        alice->process().send(QStringLiteral("deactivate"));
        EXPECT_EQ(alice->process().waitFor(QStringLiteral("deactivated")), QStringLiteral("deactivated"));
        EXPECT_TRUE(sender->click(QStringLiteral("messageEditor")));
        sender->process().type(text);
        sender->process().key(QStringLiteral("Return"));
    };
    // The one popup on the screen once it has its text (and the title asked
    // for: a sender alice has never met is named once his card has come),
    // closed after.
    const auto nextPopup = [&](const QString& text, const QString& title = QString()) {
        QPair<QString, QString> shown;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto popups = settingsPopupTextsOf(alice->process());
                if (popups.size() == 1 && !popups.first().second.isEmpty())
                    shown = popups.first();
                return popups.size() == 1 && shown.second == text && (title.isEmpty() || shown.first == title);
            },
            30000))
            << qPrintable(shown.first) << " / " << qPrintable(shown.second);
        EXPECT_TRUE(alice->process().click(QStringLiteral("closeButton")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).isEmpty(); }, 10000));
        return shown;
    };
    const auto switchOff = [&](const QString& name) {
        ASSERT_TRUE(alice->openSettings(QStringLiteral("notifications")));
        ASSERT_TRUE(alice->click(name));
        ASSERT_TRUE(alice->waitProp(name, QStringLiteral("checked"), QStringLiteral("false")));
        ASSERT_TRUE(alice->click(QStringLiteral("settingsClose")));
        ASSERT_TRUE(alice->waitProp(QStringLiteral("settingsDialog"), QStringLiteral("opened"), QStringLiteral("false")));
    };

    send(QStringLiteral("Lunch at one"));
    EXPECT_EQ(nextPopup(QStringLiteral("Lunch at one"), QStringLiteral("Bob")).first.toStdString(), "Bob");

    switchOff(QStringLiteral("showAuthorInNotification"));
    send(QStringLiteral("Dinner at eight"));
    const std::string programName = nextPopup(QStringLiteral("Dinner at eight")).first.toStdString();
    EXPECT_FALSE(programName.empty());
    EXPECT_NE(programName, "Bob");

    switchOff(QStringLiteral("showPreviewInNotification"));
    send(QStringLiteral("Tea at five"));
    EXPECT_EQ(nextPopup(QStringLiteral("New message")).first.toStdString(), programName);

    // A click on a popup opens its chat, which she had not opened before.
    EXPECT_NE(alice->prop(QStringLiteral("workspaceTitle"), QStringLiteral("visible")), QStringLiteral("true"));
    send(QStringLiteral("Coffee at six"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).size() == 1; }, 30000));
    EXPECT_TRUE(alice->process().click(QStringLiteral("clickArea")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).isEmpty(); }, 10000));

    // She signs out while his next popup is up: it goes with her session,
    // not seconds later over the sign-in screen.
    ASSERT_TRUE(alice->openSettings(QStringLiteral("container")));
    send(QStringLiteral("See you tomorrow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).size() == 1; }, 30000));
    QElapsedTimer sinceShown;
    sinceShown.start();
    ASSERT_TRUE(alice->click(QStringLiteral("logout")));
    ASSERT_TRUE(alice->click(QStringLiteral("confirmationConfirm")));
    ASSERT_TRUE(alice->shows(QStringLiteral("onboardingView")));
    const qint64 elapsed = sinceShown.elapsed();
    EXPECT_TRUE(settingsPopupTextsOf(alice->process()).isEmpty())
        << "the signed-out account's popup is still up " << elapsed << " ms after it came";
}

// Whether the program's main window is the active one, as its hook reads it.
bool settingsMainWindowActive(ShellProcess& process)
{
    process.send(QStringLiteral("windowinfo mainWindow"));
    return process.waitFor(QStringLiteral("windowinfo"), 10000).endsWith(QLatin1String(" active=1"));
}

// A popup comes while alice is in another program (bob's window on the same
// display stands for it) and goes as it came: it takes no keys from that
// program, and none from her editor once she clicks it and writes on, while
// the popup shows and after it. Clicked, a popup opens its chat to write in.
// The keys and clicks are the X server's, as from a person's keyboard and
// mouse, so that any grab or focus the popup took would show.
TEST_F(SettingsTest, APopupTakesNoKeysFromTheEditorOrAnotherProgramAndAClickOpensItsChatToWrite)
{
    addBobKnowingAlice();
    auto& carol = deployment_.addAccount(QStringLiteral("carol"), kSettingsPassword);
    carol.vCard =
        FrontPeerContactBytes::vCard(QStringLiteral("Carol"), QString(), QByteArray(), {{1, QStringLiteral("carol")}});
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("carol")));
    ASSERT_TRUE(deployment_.start());
    auto alice = signedIn(home_, "alice");
    auto sender = signedIn(otherHome_, "bob");
    // Beside her window, so that a click on hers is not on his.
    sender->process().send(QStringLiteral("geometry 1020 0 800 500"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sender->process().state().value(QStringLiteral("x")) == QLatin1String("1020"); }, 10000));
    ASSERT_TRUE(sender->openChatWith(QStringLiteral("Alice"))) << qPrintable(sender->items(QStringLiteral("contactRow")));
    ASSERT_TRUE(alice->openChatWith(QStringLiteral("Carol"))) << qPrintable(alice->items(QStringLiteral("contactRow")));
    ASSERT_TRUE(alice->xclick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->xtype(QStringLiteral("dear carol")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("dear carol")));

    // Bob sends what his editor holds once her window is no longer the
    // active one (into an active window nothing pops up): the popup shows it.
    const auto bobSends = [&](const QString& text) {
        ASSERT_TRUE(sender->xclick(QStringLiteral("messageEditor")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !settingsMainWindowActive(alice->process()); }, 10000));
        ASSERT_TRUE(sender->xkey(QStringLiteral("Return")));
        const QList<QPair<QString, QString>> shown{{QStringLiteral("Bob"), text}};
        ASSERT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()) == shown; }, 30000));
    };
    ASSERT_TRUE(sender->xclick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(sender->xtype(QStringLiteral("ping")));
    ASSERT_NO_FATAL_FAILURE(bobSends(QStringLiteral("ping")));
    // Typing on in the other program: every key reaches it.
    ASSERT_TRUE(sender->xtype(QStringLiteral("still here")));
    EXPECT_TRUE(sender->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("still here")))
        << qPrintable(sender->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
    // Back in her window, while the popup shows.
    ASSERT_TRUE(alice->xclick(QStringLiteral("messageEditor")));
    ASSERT_TRUE(alice->xtype(QStringLiteral(" and")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("dear carol and")))
        << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
    EXPECT_EQ(settingsPopupTextsOf(alice->process()).size(), 1) << "the popup went before the keys were typed";
    // After it, gone by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).isEmpty(); }, 30000));
    ASSERT_TRUE(alice->xtype(QStringLiteral(" so")));
    EXPECT_TRUE(
        alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("dear carol and so")))
        << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));

    // A click on the next popup opens bob's chat, and what she types then
    // is for him.
    ASSERT_NO_FATAL_FAILURE(bobSends(QStringLiteral("still here")));
    ASSERT_TRUE(alice->xclick(QStringLiteral("clickArea")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsPopupTextsOf(alice->process()).isEmpty(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsMainWindowActive(alice->process()); }, 10000));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("activeFocus"), QStringLiteral("true")))
        << qPrintable(alice->process().focus());
    ASSERT_TRUE(alice->xtype(QStringLiteral("on my way")));
    EXPECT_TRUE(alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("on my way")))
        << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
    // Carol's chat kept what was typed for her.
    ASSERT_TRUE(alice->click(QStringLiteral("chatRow:Carol")));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Carol")));
    EXPECT_TRUE(
        alice->waitProp(QStringLiteral("messageEditor"), QStringLiteral("text"), QStringLiteral("dear carol and so")))
        << qPrintable(alice->prop(QStringLiteral("messageEditor"), QStringLiteral("text")));
}

// Bob's 2 MB file comes down by itself under alice's limit of 3 MB; once she
// lowered it to 1 MB, his next one of the same size waits for her click,
// while a smaller one after it comes down.
TEST_F(SettingsTest, TheAutomaticDownloadLimitDecidesForTheNextReceivedFile)
{
    // A blank and a "%" in the folder: each dropped path reaches the client whole.
    QTemporaryDir files(QDir::tempPath() + QStringLiteral("/drop 100%25-XXXXXX"));
    ASSERT_TRUE(files.isValid());
    QStringList paths;
    for (const auto& [name, kilobytes] : {std::pair<const char*, int>{"first.bin", 2048}, {"second.bin", 2048},
                                          {"small.bin", 512}}) {
        QFile file(QDir(files.path()).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024, '\0');
        for (int k = 0; k < kilobytes; ++k) {
            for (int i = 0; i < block.size(); ++i)
                block[i] = char(i * 13 + k + name[0]);
            file.write(block);
        }
        paths << file.fileName();
    }
    addBobKnowingAlice();
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    ASSERT_TRUE(deployment_.start());
    auto sender = signedIn(otherHome_, "bob");
    auto alice = signedIn(home_, "alice");
    ASSERT_TRUE(alice->openSettings(QStringLiteral("downloads")));
    EXPECT_EQ(alice->prop(QStringLiteral("autoDownloadFilesMb"), QStringLiteral("value")), QStringLiteral("3"));
    ASSERT_TRUE(alice->click(QStringLiteral("settingsClose")));
    ASSERT_TRUE(alice->openChatWith(QStringLiteral("Bob"))) << qPrintable(alice->items(QStringLiteral("contactRow")));
    ASSERT_TRUE(sender->openChatWith(QStringLiteral("Alice")));
    const auto send = [&](const QString& path) {
        sender->process().send(QStringLiteral("drop chatDropArea ") + ShellProcess::encoded(path));
        EXPECT_EQ(sender->process().waitFor(QStringLiteral("dropped chatDropArea"), 10000),
                  QStringLiteral("dropped chatDropArea accepted"));
        EXPECT_TRUE(sender->click(QStringLiteral("attachmentSend")));
    };
    // Available: downloaded (4), opened (7) or saved (10); waiting: 2.
    const auto stateOf = [&](const char* name) {
        return alice->prop(QStringLiteral("fileMessage:") + QLatin1String(name), QStringLiteral("contentState"));
    };
    const QStringList here{QStringLiteral("4"), QStringLiteral("7"), QStringLiteral("10")};

    send(paths[0]);
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("fileMessage:first.bin"), 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return here.contains(stateOf("first.bin")); }, 60000)) << qPrintable(stateOf("first.bin"));

    ASSERT_TRUE(alice->openSettings(QStringLiteral("downloads")));
    alice->process().send(QStringLiteral("clickat autoDownloadFilesMb 0 0.5"));
    ASSERT_TRUE(alice->waitProp(QStringLiteral("autoDownloadFilesMb"), QStringLiteral("value"), QStringLiteral("1")));
    ASSERT_TRUE(alice->click(QStringLiteral("settingsClose")));
    send(paths[1]);
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("fileMessage:second.bin"), 60000));
    send(paths[2]);
    ASSERT_TRUE(alice->waitVisible(QStringLiteral("fileMessage:small.bin"), 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return here.contains(stateOf("small.bin")); }, 60000)) << qPrintable(stateOf("small.bin"));
    EXPECT_EQ(stateOf("second.bin"), QStringLiteral("2"));
    EXPECT_TRUE(here.contains(stateOf("first.bin")));
}

// Two-factor authentication turned on with the code of the shown key (the
// server then holds that key), asked for at the next sign-in, and turned off
// with a current code.
TEST_F(SettingsTest, TwoFactorIsTurnedOnWithTheShownKeyAskedAtSignInAndTurnedOff)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
    // The page shows the account's login once it has read it.
    EXPECT_TRUE(client->waitProp(QStringLiteral("profileLogin"), QStringLiteral("text"), QStringLiteral("alice")))
        << qPrintable(client->prop(QStringLiteral("profileLogin"), QStringLiteral("text")));
    EXPECT_EQ(client->prop(QStringLiteral("twoFactorSwitch"), QStringLiteral("checked")), QStringLiteral("false"));

    ASSERT_TRUE(client->click(QStringLiteral("twoFactorSwitch")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("twoFactorDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    // Shown in groups of four for reading, once it is made.
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = client->prop(QStringLiteral("twoFactorSecret"), QStringLiteral("text"));
            return shown.contains(QLatin1Char(' ')) && shown != QString::fromUtf8("Making a key\u2026");
        },
        10000))
        << qPrintable(shown);
    const QString secret = QString(shown).remove(QLatin1Char(' '));
    EXPECT_EQ(shown.split(QLatin1Char(' ')).first().size(), 4);
    ASSERT_FALSE(settingsBase32Bytes(secret).isEmpty()) << qPrintable(shown);
    // The whole key is there to read off, none of it cut away.
    EXPECT_EQ(client->prop(QStringLiteral("twoFactorSecret"), QStringLiteral("truncated")), QStringLiteral("false"));
    // A wrong code is refused and says so; the right one turns it on.
    const QString right = settingsTotp(secret, QDateTime::currentSecsSinceEpoch());
    QString wrong = right;
    for (QChar& c : wrong)
        c = QChar('0' + (c.unicode() - '0' + 5) % 10);
    ASSERT_TRUE(client->fill(QStringLiteral("twoFactorCode"), wrong));
    const QString heightBefore = client->prop(QStringLiteral("twoFactorDialog"), QStringLiteral("height"));
    ASSERT_TRUE(client->click(QStringLiteral("twoFactorConfirm")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("twoFactorError"), QStringLiteral("text"),
                                 QStringLiteral("Invalid code. Try again.")));
    // The error takes the room kept for it: the dialog keeps its size.
    EXPECT_EQ(client->prop(QStringLiteral("twoFactorDialog"), QStringLiteral("height")), heightBefore);
    EXPECT_TRUE(account("alice").twoFactorKey.isEmpty());
    // The refused code is selected in the field, so the next one replaces it.
    EXPECT_TRUE(client->waitProp(QStringLiteral("twoFactorCode"), QStringLiteral("selectedText"), wrong));
    client->process().type(settingsTotp(secret, QDateTime::currentSecsSinceEpoch()));
    // The refusal was of the code typed before.
    EXPECT_TRUE(client->waitGone(QStringLiteral("twoFactorError")));
    ASSERT_TRUE(client->click(QStringLiteral("twoFactorConfirm")));
    ASSERT_TRUE(client->waitGone(QStringLiteral("twoFactorDialog")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("twoFactorSwitch"), QStringLiteral("checked"), QStringLiteral("true")));
    EXPECT_EQ(QString::fromLatin1(account("alice").twoFactorKey), secret);

    // Signed out, the next sign-in asks for a code.
    ASSERT_TRUE(client->openSettings(QStringLiteral("container")));
    ASSERT_TRUE(client->click(QStringLiteral("logout")));
    ASSERT_TRUE(client->click(QStringLiteral("confirmationConfirm")));
    ASSERT_TRUE(client->shows(QStringLiteral("onboardingView")));
    client->process().send(QStringLiteral("signin alice ") + kSettingsPassword);
    ASSERT_TRUE(client->waitVisible(QStringLiteral("twoFactorField"), 30000));
    client->process().type(settingsTotp(secret, QDateTime::currentSecsSinceEpoch()));
    client->process().key(QStringLiteral("Return"));
    ASSERT_TRUE(client->shows(QStringLiteral("mainWindowView")));

    ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("twoFactorSwitch"), QStringLiteral("checked"), QStringLiteral("true")));
    ASSERT_TRUE(client->click(QStringLiteral("twoFactorSwitch")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("twoFactorDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_NE(client->prop(QStringLiteral("twoFactorSecret"), QStringLiteral("visible")), QStringLiteral("true"));
    ASSERT_TRUE(client->fill(QStringLiteral("twoFactorCode"), settingsTotp(secret, QDateTime::currentSecsSinceEpoch())));
    ASSERT_TRUE(client->click(QStringLiteral("twoFactorConfirm")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("twoFactorSwitch"), QStringLiteral("checked"), QStringLiteral("false")));
    EXPECT_TRUE(account("alice").twoFactorKey.isEmpty());
}

// A password set and then changed in the settings is the one asked for at the
// next start: the old one is refused there.
TEST_F(SettingsTest, AContainerPasswordSetAndChangedIsTheOneTheNextStartTakes)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("container")));
    EXPECT_NE(client->prop(QStringLiteral("containerSizeValue"), QStringLiteral("text")), QStringLiteral("0 B"));
    ASSERT_TRUE(client->click(QStringLiteral("setContainerPassword")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerNewPassword"), QStringLiteral("first-Box-1")));
    EXPECT_EQ(client->prop(QStringLiteral("containerPasswordSave"), QStringLiteral("enabled")), QStringLiteral("false"));
    ASSERT_TRUE(client->fill(QStringLiteral("containerRepeatPassword"), QStringLiteral("first-Box-1")));
    ASSERT_TRUE(client->click(QStringLiteral("containerPasswordSave")));
    ASSERT_TRUE(client->waitGone(QStringLiteral("containerPasswordDialog"), 30000));

    ASSERT_TRUE(client->click(QStringLiteral("changeContainerPassword")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerCurrentPassword"), QStringLiteral("wrong")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerNewPassword"), QStringLiteral("second-Box-2")));
    ASSERT_TRUE(client->fill(QStringLiteral("containerRepeatPassword"), QStringLiteral("second-Box-2")));
    EXPECT_EQ(client->prop(QStringLiteral("passwordStrength"), QStringLiteral("text")), QStringLiteral("Strong password"));
    const QString heightBefore = client->prop(QStringLiteral("containerPasswordDialog"), QStringLiteral("height"));
    ASSERT_TRUE(client->click(QStringLiteral("containerPasswordSave")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("containerPasswordError"), QStringLiteral("text"),
                                 QStringLiteral("The current password is wrong."), 30000));
    EXPECT_EQ(client->prop(QStringLiteral("containerPasswordDialog"), QStringLiteral("height")), heightBefore);
    ASSERT_TRUE(client->click(QStringLiteral("containerCurrentPassword")));
    client->process().key(QStringLiteral("Ctrl+A"));
    client->process().type(QStringLiteral("first-Box-1"));
    // The refusal was of the value typed before, so it goes with it.
    EXPECT_TRUE(client->waitGone(QStringLiteral("containerPasswordError")));
    ASSERT_TRUE(client->click(QStringLiteral("containerPasswordSave")));
    ASSERT_TRUE(client->waitGone(QStringLiteral("containerPasswordDialog"), 30000));

    client = restarted(std::move(client), home_);
    ASSERT_TRUE(client->shows(QStringLiteral("openContainerView")));
    for (const QString& password : {QStringLiteral("first-Box-1"), QStringLiteral("second-Box-2")}) {
        ASSERT_TRUE(client->click(QStringLiteral("openContainerPassword")));
        client->process().key(QStringLiteral("Ctrl+A"));
        client->process().type(password);
        if (password.startsWith(QLatin1String("second"))) {
            EXPECT_TRUE(client->waitGone(QStringLiteral("openContainerError")));
        }
        client->process().key(QStringLiteral("Return"));
        if (password.startsWith(QLatin1String("first"))) {
            EXPECT_TRUE(client->waitProp(QStringLiteral("openContainerPassword"), QStringLiteral("selectedText"), password));
            EXPECT_EQ(client->process().state().value(QStringLiteral("view")), QStringLiteral("openContainerView"));
            EXPECT_TRUE(client->waitProp(QStringLiteral("openContainerError"), QStringLiteral("text"),
                                         QStringLiteral("Invalid container password")));
        }
    }
    EXPECT_TRUE(client->shows(QStringLiteral("mainWindowView")));
}

// The keys exported to a file under a password of its own are taken by
// alice's second computer with that password, and refused with another.
TEST_F(SettingsTest, ExportedKeysAreImportedOnAnotherComputerWithTheirPassword)
{
    ASSERT_TRUE(deployment_.start());
    const QString file = QDir(home_.path()).filePath(QStringLiteral("alice.backup"));
    {
        // A home without a documents folder, as a fresh account's may be.
        const QString userHome = QDir(home_.path()).filePath(QStringLiteral("user"));
        ASSERT_TRUE(QDir().mkpath(userHome));
        auto first = startedWith("HOME", QFile::encodeName(userHome), home_);
        ASSERT_TRUE(first->signIn(QStringLiteral("alice")));
        ASSERT_TRUE(first->openSettings(QStringLiteral("container")));
        // The file offered lies in a folder that is there: taken as offered,
        // it is written.
        ASSERT_TRUE(first->click(QStringLiteral("exportKeys")));
        ASSERT_TRUE(first->waitProp(QStringLiteral("keyTransferDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        const QString offered = first->prop(QStringLiteral("keyFilePath"), QStringLiteral("text"));
        EXPECT_TRUE(offered.endsWith(QLatin1String(".backup"))) << qPrintable(offered);
        ASSERT_TRUE(first->fill(QStringLiteral("keyFilePassword"), QStringLiteral("file-pass")));
        ASSERT_TRUE(first->fill(QStringLiteral("keyFileRepeatPassword"), QStringLiteral("file-pass")));
        ASSERT_TRUE(first->click(QStringLiteral("keyTransferConfirm")));
        ASSERT_TRUE(first->waitGone(QStringLiteral("keyTransferDialog"), 30000))
            << qPrintable(first->prop(QStringLiteral("keyTransferError"), QStringLiteral("text")));
        EXPECT_GT(QFileInfo(offered).size(), 0) << qPrintable(offered);

        // The test's own file, beside its profile.
        ASSERT_TRUE(first->click(QStringLiteral("exportKeys")));
        ASSERT_TRUE(first->waitProp(QStringLiteral("keyTransferDialog"), QStringLiteral("opened"), QStringLiteral("true")));
        ASSERT_TRUE(first->click(QStringLiteral("keyFilePath")));
        first->process().key(QStringLiteral("Ctrl+A"));
        first->process().type(file);
        ASSERT_TRUE(first->fill(QStringLiteral("keyFilePassword"), QStringLiteral("file-pass")));
        ASSERT_TRUE(first->fill(QStringLiteral("keyFileRepeatPassword"), QStringLiteral("file-pass")));
        ASSERT_TRUE(first->click(QStringLiteral("keyTransferConfirm")));
        ASSERT_TRUE(first->waitGone(QStringLiteral("keyTransferDialog"), 30000));
        EXPECT_TRUE(first->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), QStringLiteral("The keys are exported.")));
    }
    ASSERT_TRUE(QFileInfo(file).size() > 0);
    // The account's private keys: nobody else on the machine reads them.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFileDevice::Permissions());

    auto second = signedIn(otherHome_, "alice");
    ASSERT_TRUE(second->openSettings(QStringLiteral("container")));
    // A copy cut short on its way is told damaged under the right password,
    // not taken for a wrong password.
    const QString cut = QDir(home_.path()).filePath(QStringLiteral("cut.backup"));
    {
        QFile whole(file);
        QFile part(cut);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly));
        ASSERT_GT(part.write(whole.read(whole.size() - 40)), 80);
    }
    ASSERT_TRUE(second->click(QStringLiteral("importKeys")));
    ASSERT_TRUE(second->fill(QStringLiteral("keyFilePath"), cut));
    ASSERT_TRUE(second->fill(QStringLiteral("keyFilePassword"), QStringLiteral("file-pass")));
    ASSERT_TRUE(second->click(QStringLiteral("keyTransferConfirm")));
    EXPECT_TRUE(second->waitProp(QStringLiteral("keyTransferError"), QStringLiteral("text"),
                                 QStringLiteral("Data is corrupted."), 30000));
    ASSERT_TRUE(second->click(QStringLiteral("keyFilePath")));
    second->process().key(QStringLiteral("Ctrl+A"));
    second->process().type(file);
    for (const QString& password : {QStringLiteral("not-it"), QStringLiteral("file-pass")}) {
        if (second->prop(QStringLiteral("keyTransferDialog"), QStringLiteral("opened")) != QLatin1String("true")) {
            ASSERT_TRUE(second->click(QStringLiteral("importKeys")));
            ASSERT_TRUE(second->fill(QStringLiteral("keyFilePath"), file));
        }
        ASSERT_TRUE(second->click(QStringLiteral("keyFilePassword")));
        second->process().key(QStringLiteral("Ctrl+A"));
        second->process().type(password);
        // The refusal was of the password typed before.
        if (password != QLatin1String("not-it")) {
            EXPECT_TRUE(second->waitGone(QStringLiteral("keyTransferError")));
        }
        ASSERT_TRUE(second->click(QStringLiteral("keyTransferConfirm")));
        if (password == QLatin1String("not-it")) {
            EXPECT_TRUE(second->waitProp(QStringLiteral("keyTransferError"), QStringLiteral("text"),
                                         QStringLiteral("Password isn't match."), 30000));
        }
    }
    ASSERT_TRUE(second->waitGone(QStringLiteral("keyTransferDialog"), 30000));
    EXPECT_TRUE(second->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"), QStringLiteral("The keys are imported.")));
}

// Alice's second computer is in the list of her first with its name and
// system; signed out from there, its session ends.
TEST_F(SettingsTest, AnotherDeviceIsListedAndSigningItOutEndsItsSession)
{
    ASSERT_TRUE(deployment_.start());
    auto first = signedIn(home_, "alice");
    auto second = signedIn(otherHome_, "alice");
    ASSERT_TRUE(first->openSettings(QStringLiteral("devices")));
    QString rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rows = first->items(QStringLiteral("deviceRow:"));
            return rows.size() > QStringLiteral("items ").size();
        },
        20000));
    EXPECT_TRUE(first->waitGone(QStringLiteral("noOtherDevices")));
    // Named by the system description: "deviceRow:0" is the first of them.
    EXPECT_EQ(rows.mid(6), QStringLiteral("deviceRow:0")) << qPrintable(rows);
    // The same computer: the same system and address as this device.
    const QString detail = first->prop(QStringLiteral("deviceRow:0"), QStringLiteral("detail"));
    EXPECT_TRUE(detail.endsWith(QLatin1String(", 127.0.0.1"))) << qPrintable(detail);
    EXPECT_EQ(detail, first->prop(QStringLiteral("thisDeviceRow"), QStringLiteral("detail")));
    EXPECT_EQ(first->prop(QStringLiteral("deviceRow:0"), QStringLiteral("name")),
              first->prop(QStringLiteral("thisDeviceRow"), QStringLiteral("name")));
    EXPECT_TRUE(first->prop(QStringLiteral("deviceRow:0"), QStringLiteral("registeredText")).startsWith(QLatin1String("Registered ")));

    ASSERT_TRUE(first->click(QStringLiteral("removeDevice:0")));
    ASSERT_TRUE(first->waitProp(QStringLiteral("removeDeviceConfirmation"), QStringLiteral("opened"), QStringLiteral("true")));
    ASSERT_TRUE(first->click(QStringLiteral("confirmationConfirm")));
    EXPECT_TRUE(first->waitVisible(QStringLiteral("noOtherDevices"), 30000));
    EXPECT_TRUE(second->shows(QStringLiteral("sessionDestroyedView")));
}

// The technical information names the versions and the server, holds no
// secret of the account, and is copied with one click.
TEST_F(SettingsTest, TechnicalInformationListsTheVersionsWithoutSecrets)
{
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("technical")));
    QStringList rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rows = client->items(QStringLiteral("technicalRow:")).mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
            return rows.size() >= 3;
        },
        10000));
    QStringList text;
    for (const QString& row : rows)
        text << client->prop(row, QStringLiteral("label")) + QStringLiteral(": ") + client->prop(row, QStringLiteral("value"));
    const QString all = text.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String(qVersion()))) << qPrintable(all);
    EXPECT_FALSE(all.contains(kSettingsPassword)) << qPrintable(all);
    EXPECT_FALSE(all.contains(QString::fromLatin1(account("alice").loginHash.toHex()))) << qPrintable(all);
    ASSERT_TRUE(client->click(QStringLiteral("copyTechnicalInfo")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("currentToast"), QStringLiteral("text"),
                                 QStringLiteral("The information is copied.")));
}

// A long own name and login end in an ellipsis inside the profile page of the
// smallest window, short of the page's edge.
TEST_F(SettingsTest, ALongOwnNameEndsInAnEllipsisOnTheProfilePage)
{
    account("alice").vCard = FrontPeerContactBytes::vCard(QStringLiteral("Maximiliana Wolkenkratzer-Featherstonehaugh Jr"),
                                                          QString(), QByteArray(), {{1, QStringLiteral("alice")}});
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    client->process().send(QStringLiteral("resize 800 500"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->process().state().value(QStringLiteral("viewsize")) == QLatin1String("800x500"); }, 10000));
    ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("profileName"), QStringLiteral("text"),
                                 QStringLiteral("Maximiliana Wolkenkratzer-Featherstonehaugh Jr")));
    EXPECT_TRUE(client->waitProp(QStringLiteral("profileName"), QStringLiteral("truncated"), QStringLiteral("true")))
        << qPrintable(client->prop(QStringLiteral("profileName"), QStringLiteral("width")));
}

// In the ru_RU locale the settings speak Russian.
TEST_F(SettingsTest, TheRussianLocaleShowsTheSettingsTranslated)
{
    ASSERT_TRUE(deployment_.start());
    auto client = startedWith("LC_ALL", "ru_RU.UTF-8", home_);
    ASSERT_TRUE(client->signIn(QStringLiteral("alice")));
    // The main menu is as wide as its longest item.
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        client->set(QStringLiteral("theme"), theme);
        ASSERT_TRUE(client->click(QStringLiteral("mainMenuButton")));
        ASSERT_TRUE(client->waitProp(QStringLiteral("mainMenu"), QStringLiteral("opened"), QStringLiteral("true")));
        EXPECT_EQ(client->prop(QStringLiteral("menuBlocked"), QStringLiteral("text")), QStringLiteral("Заблокированные контакты"));
        EXPECT_GE(client->prop(QStringLiteral("menuBlocked"), QStringLiteral("width")).toDouble(),
                  client->prop(QStringLiteral("menuBlocked"), QStringLiteral("implicitWidth")).toDouble());
        EXPECT_EQ(client->prop(QStringLiteral("menuBlockedLabel"), QStringLiteral("truncated")), QStringLiteral("false"));
        // Quitting keeps everything: it must not read as signing out
        // ("Выйти"), which deletes the data here. The tray says the same.
        EXPECT_EQ(client->prop(QStringLiteral("menuQuit"), QStringLiteral("text")), QStringLiteral("Выход"));
        EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("menuru") + theme),
                                              QStringLiteral("mainmenu_") + theme + QStringLiteral("_ru")));
        client->process().send(QStringLiteral("key Esc"));
        client->process().waitFor(QStringLiteral("keyed"));
        ASSERT_TRUE(client->waitProp(QStringLiteral("mainMenu"), QStringLiteral("opened"), QStringLiteral("false")));
    }
    client->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(client->openSettings(QStringLiteral("notifications")));
    EXPECT_EQ(client->prop(QStringLiteral("settingsPage:profile"), QStringLiteral("text")), QStringLiteral("Профиль"));
    EXPECT_EQ(client->prop(QStringLiteral("showNotifications"), QStringLiteral("text")),
              QStringLiteral("Показывать уведомления"));
    EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("ru")), QStringLiteral("notifications_light_ru")));
    ASSERT_TRUE(client->openSettings(QStringLiteral("profile")));
    ASSERT_TRUE(client->click(QStringLiteral("securityOptions")));
    ASSERT_TRUE(client->waitProp(QStringLiteral("securityOptionsDialog"), QStringLiteral("opened"), QStringLiteral("true")));
    EXPECT_EQ(client->prop(QStringLiteral("securityOptionsDialog"), QStringLiteral("title")),
              QStringLiteral("Безопасность учётной записи"));
    EXPECT_EQ(client->prop(QStringLiteral("securityContainerPasswordAction"), QStringLiteral("text")), QStringLiteral("Задать"));
    EXPECT_TRUE(qmlgrab::matchesReference(client->grab(QStringLiteral("securityru")), QStringLiteral("security_light_ru")));
}

// Bob, blocked by alice earlier, is on her page of blocked contacts until she
// unblocks him there.
TEST_F(SettingsTest, ABlockedContactIsListedUntilUnblockedOnItsPage)
{
    auto& bob = deployment_.addAccount(QStringLiteral("bob"), kSettingsPassword);
    bob.vCard = FrontPeerContactBytes::vCard(QStringLiteral("Bob"), QString(), QByteArray(), {{1, QStringLiteral("bob")}});
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    account("alice").blocked.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    ASSERT_TRUE(client->openSettings(QStringLiteral("blocked")));
    ASSERT_TRUE(client->waitVisible(QStringLiteral("settingsBlockedRow:Bob"), 30000))
        << qPrintable(client->items(QStringLiteral("settings")));
    EXPECT_TRUE(client->waitGone(QStringLiteral("settingsNobodyBlocked")));
    ASSERT_TRUE(client->click(QStringLiteral("settingsUnblock:Bob")));
    EXPECT_TRUE(client->waitGone(QStringLiteral("settingsBlockedRow:Bob"), 30000));
    EXPECT_TRUE(client->waitVisible(QStringLiteral("settingsNobodyBlocked")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return account("alice").blocked.isEmpty(); }, 10000));
}

}  // namespace

// The chat in which the account's own devices are announced is known as
// such from the first session on, and again after a restart: it bears the
// program's name, takes no text and, having nobody to call, offers no call
// where a person's chat does.
TEST_F(SettingsTest, TheChatOfTheDeviceNoticesIsKnownAtOnceAndOffersNoCall)
{
    auto& bob = deployment_.addAccount(QStringLiteral("bob"), kSettingsPassword);
    bob.vCard = FrontPeerContactBytes::vCard(QStringLiteral("Bob"), QString(), QByteArray(), {{1, QStringLiteral("bob")}});
    account("alice").contacts.append(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    ASSERT_TRUE(deployment_.start());
    auto client = signedIn(home_, "alice");
    // Her sign-in on another computer is told in that chat, in this first
    // session already.
    signedIn(otherHome_, "alice");

    ASSERT_TRUE(client->openChatWith(QStringLiteral("Bob")));
    EXPECT_TRUE(client->waitVisible(QStringLiteral("headerCall")));

    const auto isTheProgramsOwnChat = [&](const char* when) {
        ASSERT_TRUE(client->click(QStringLiteral("sideChats"))) << when;
        ASSERT_TRUE(client->waitVisible(QStringLiteral("chatRow:Zorvek"), 30000))
            << when << qPrintable(client->items(QStringLiteral("chatRow:")));
        ASSERT_TRUE(client->click(QStringLiteral("chatRow:Zorvek"))) << when;
        ASSERT_TRUE(client->waitProp(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Zorvek"),
                                     30000))
            << when;
        // Nothing is written there either: its presenter has the chat.
        EXPECT_TRUE(client->waitProp(QStringLiteral("messageEditorPane"), QStringLiteral("enabled"), QStringLiteral("false")))
            << when;
        EXPECT_TRUE(client->waitProp(QStringLiteral("messageEditor"), QStringLiteral("enabled"), QStringLiteral("false")))
            << when;
        EXPECT_TRUE(client->waitGone(QStringLiteral("headerCall"))) << when;
    };
    isTheProgramsOwnChat("in the session of the sign-in");
    // The greyed field does not ask for a message it will not take: it says
    // why nothing is written there.
    EXPECT_EQ(client->prop(QStringLiteral("messageEditor"), QStringLiteral("placeholderText")),
              QStringLiteral("This chat takes no messages"));
    client = restarted(std::move(client), home_);
    isTheProgramsOwnChat("after a restart");
}
