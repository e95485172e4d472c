#include "design.h"
#include "qmlresources.h"
#include "ui/uiservice_qml.h"

#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/desktop/waituntil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The program's access manager, as the UI service's factory hands it out.
class ProgramAccessManagers : public QQmlNetworkAccessManagerFactory
{
public:
    explicit ProgramAccessManagers(Design* design)
        : design_(design)
    {
    }
    QNetworkAccessManager* create(QObject* parent) override
    {
        return UiService_QML::programParts().makeAccessManager(design_, parent);
    }

private:
    Design* design_;
};

// An icon whose only colour is the key of palette slot 3, in the theme named
// by the scene's property (the theme item only keeps cached images apart).
const char kIconScene[] = R"(
import QtQuick 2.15
Rectangle {
    property string theme: "dark"
    width: 40; height: 40
    color: "white"
    Image {
        objectName: "icon"
        x: 10; y: 10
        width: 20; height: 20
        sourceSize: Qt.size(20, 20)
        source: "icon:///uitest/icons/key.svg?theme=" + theme
    }
}
)";

TEST(ThemedIconScene, AnIconTakesTheColourOfSlotThreeInEitherTheme)
{
    // The colour keys of the icons come with the QML modules.
    registerQmlResources();
    Design design;
    design.setTheme(QStringLiteral("dark"));
    ProgramAccessManagers managers(&design);
    QQuickView view;
    view.engine()->setNetworkAccessManagerFactory(&managers);
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(kIconScene, QUrl(QStringLiteral("qrc:/uitest/iconscene.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* icon = root->findChild<QQuickItem*>(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);

    // Slot 3 of design.json: "#b8c3d2" dark, "#64677a" light.
    const struct {
        const char* theme;
        QColor slot3;
    } themes[] = {{"dark", QColor(0xb8, 0xc3, 0xd2)}, {"light", QColor(0x64, 0x67, 0x7a)}};
    for (const auto& t : themes) {
        SCOPED_TRACE(t.theme);
        design.setTheme(QString::fromLatin1(t.theme));
        root->setProperty("theme", QString::fromLatin1(t.theme));
        ASSERT_TRUE(waitUntil([&] { return icon->property("status").toInt() == 1 /* Image.Ready */; }));
        QImage grab;
        ASSERT_TRUE(waitUntil([&] { return (grab = view.grabWindow()).pixelColor(20, 20) == t.slot3; }));
        if (qEnvironmentVariableIsSet("ZORVEK_SAVE_GRABS"))
            grab.save(QStringLiteral("themed-icon-%1.png").arg(QLatin1String(t.theme)));
        EXPECT_EQ(grab.pixelColor(11, 11), t.slot3);
        EXPECT_EQ(grab.pixelColor(28, 28), t.slot3);
        EXPECT_EQ(grab.pixelColor(5, 5), QColor(Qt::white));
    }
    delete root;
}

} // namespace

namespace {

// An icon URL reaches the resource system only: a path that climbs out of
// ":/" names no file on disk.
TEST(ThemedIconAccess, APathOutsideTheResourcesIsAContentError)
{
    registerQmlResources();
    Design design;
    ProgramAccessManagers managers(&design);
    QObject owner;
    std::unique_ptr<QNetworkAccessManager> manager(managers.create(&owner));
    for (const char* url : {"icon:///../../../../etc/hostname", "icon:///%2E%2E/%2E%2E/etc/hostname",
                            "icon:../../etc/hostname"}) {
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(QString::fromLatin1(url)))));
        EXPECT_EQ(int(reply->error()), 299) << url;
        EXPECT_TRUE(reply->readAll().isEmpty()) << url;
    }
}

} // namespace
