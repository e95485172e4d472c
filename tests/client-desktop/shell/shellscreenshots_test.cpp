// Pictures of every screen before the main view, and of every registration
// step, in both themes at the default and at the smallest window size, as the
// real client draws them.
#include "shellprocess.h"

#include "../qml/qmlgrab.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// One row for each screen to be pictured. The name becomes part of the reference's name, so
// renaming a row means renaming its references too.
struct ScreenPage
{
    const char* name;
    // The number that the client's "destination" command takes. The registration's rows share the
    // number 2 and differ in their step.
    int destination;
    const char* step;  // the registration's step, or nothing
};

// Each of the 15 rows is drawn in two themes at two sizes, which makes 60 pictures. A new row
// therefore needs four references.
const ScreenPage kScreenPages[] = {
    {"splash", 0, nullptr},
    {"onboarding", 1, nullptr},
    {"registration_start", 2, "registrationStart"},
    {"registration_signin", 2, "signIn"},
    {"registration_email", 2, "email"},
    {"registration_phone", 2, "phone"},
    {"registration_code", 2, "code"},
    {"registration_twofactor", 2, "twoFactor"},
    {"registration_login", 2, "newLogin"},
    {"registration_password", 2, "newPassword"},
    {"registration_profile", 2, "profile"},
    {"opencontainer", 3, nullptr},
    {"sessiondestroyed", 4, nullptr},
    {"recreatecontainer", 5, nullptr},
    {"update", 8, nullptr},
};

TEST(ShellScreenshotsTest, EveryScreenAndStepInBothThemesAtBothSizesLooksAsItsReference)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    LoopbackDeployment deployment;
    ASSERT_TRUE(deployment.start());
    ShellProcess client(deployment, home.path());
    ASSERT_TRUE(client.started());
    ASSERT_EQ(client.waitFor(QStringLiteral("view onboardingView")), QStringLiteral("view onboardingView"));

    // The registration prepares the container once; the account state that
    // follows must have come before the other screens are shown.
    client.send(QStringLiteral("destination 2"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.prop(QStringLiteral("registrationStart"), QStringLiteral("preparing")) == QLatin1String("false"); },
        30000));

    const QList<QSize> sizes{QSize(1000, 750), QSize(800, 500)};
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        client.send(QStringLiteral("set theme ") + theme);
        client.waitFor(QStringLiteral("set theme"));
        for (const QSize& size : sizes) {
            client.send(QStringLiteral("resize %1 %2").arg(size.width()).arg(size.height()));
            // The resize takes effect some time after the command, and a picture grabbed before
            // that would still have the old size.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return client.state().value(QStringLiteral("viewsize"))
                           == QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
                },
                10000));
            for (const ScreenPage& page : kScreenPages) {
                // Gives names such as "screen_registration_email_dark_800x500".
                const QString name = QStringLiteral("screen_%1_%2_%3x%4")
                                         .arg(QLatin1String(page.name), theme)
                                         .arg(size.width())
                                         .arg(size.height());
                SCOPED_TRACE(name.toStdString());
                // Goes to another screen first, so that each picture shows a screen newly entered:
                // by way of 0 for destination 1 and by way of 1 for the others. The registration's
                // rows follow one another with the same number and would otherwise never leave
                // that screen.
                client.send(QStringLiteral("destination %1").arg(page.destination == 1 ? 0 : 1));
                client.send(QStringLiteral("destination %1").arg(page.destination));
                if (page.step) {
                    client.send(QStringLiteral("setprop registrationView step %1").arg(QLatin1String(page.step)));
                    // The "noitem " answer ends the wait too, so an item that does not exist fails
                    // the comparison at once and not after a timeout.
                    ASSERT_EQ(client.waitFor(QStringLiteral("setprop "), QStringLiteral("noitem ")),
                              QStringLiteral("setprop registrationView"));
                    // What the steps before would have given.
                    QString given;
                    if (QLatin1String(page.step) == QLatin1String("code"))
                        given = QStringLiteral("setprop code destination newcomer@example.org");
                    else if (QLatin1String(page.step) == QLatin1String("newPassword"))
                        given = QStringLiteral("setprop newPassword login freshman");
                    // Only the code page and the password page show something from an earlier
                    // step; the other steps need nothing here.
                    if (!given.isEmpty()) {
                        client.send(given);
                        client.waitFor(QStringLiteral("setprop "), QStringLiteral("noitem "));
                    }
                }
                const QString path = QDir(home.path()).filePath(name + QStringLiteral(".png"));
                client.send(QStringLiteral("grab ") + ShellProcess::encoded(path));
                // The client writes the file in its own process, so its answer has to come before
                // the picture is read.
                ASSERT_EQ(client.waitFor(QStringLiteral("grab")), QStringLiteral("grabbed ") + path);
                // An EXPECT, so one picture that differs does not keep the remaining ones from
                // being compared.
                EXPECT_TRUE(qmlgrab::matchesReference(QImage(path), name));
            }
        }
    }
}

}  // namespace
