/*
 * Renders one avatar Image through the asynchronous image provider and checks the pixels that
 * reach the window. The QML source URL goes to the provider, which turns it into a request to the
 * fake contact service; the service answers with a PNG, and the window is grabbed once the picture
 * is drawn. The expected result is a filled circle on an untouched white ground.
 */
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/fakeuiclient.h"
#include "ui/asyncimageprovider.h"

#include <QBuffer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "support/desktop/waituntil.h"

#include <gtest/gtest.h>

namespace {

// An avatar as the QML avatar item asks for it (inner width and radius as
// query items, the source size of that width), on a white ground.
const char kAvatarScene[] = R"(
import QtQuick 2.15
Rectangle {
    width: 60; height: 60
    color: "white"
    Image {
        objectName: "avatar"
        x: 10; y: 10
        width: 40; height: 40
        sourceSize: Qt.size(40, 40)
        source: "image://zorvek/contact?unique=1&id=42&width=40&radius=20"
    }
}
)";

TEST(RoundedAvatarScene, ARoundedAvatarHasTransparentCorners)
{
    FakeUiClient client;
    FakeContactService contacts;
    client.setContactService(&contacts);
    // Answers inside the request with a single-colour photo of 200 x 100. Being twice as wide as
    // the square asked for, it has to be cropped or stretched to fill the circle.
    contacts.onRequest = [](FakeImageRequest& request) {
        QImage photo(200, 100, QImage::Format_RGB32);
        photo.fill(QColor(0xc0, 0x20, 0x30));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        request.delegate(request.id, png);
    };

    QQuickView view;
    // The id has to equal the host part of the image URL in the scene. The engine takes ownership
    // of the provider.
    view.engine()->addImageProvider(QStringLiteral("zorvek"), new AsyncImageProvider);
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(kAvatarScene, QUrl(QStringLiteral("qrc:/uitest/avatarscene.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto* avatar = root->findChild<QQuickItem*>(QStringLiteral("avatar"));
    ASSERT_NE(avatar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return avatar->property("status").toInt() == 1 /* Image.Ready */; }));
    ASSERT_EQ(contacts.requests.size(), 1u);
    EXPECT_EQ(contacts.requests[0].id, 42);
    EXPECT_EQ(contacts.requests[0].size, QSize(40, 40));

    QImage grab;
    ASSERT_TRUE(waitUntil([&] { return (grab = view.grabWindow()).pixelColor(30, 30) == QColor(0xc0, 0x20, 0x30); }));
    // On a scaled display the grab is larger than 60 x 60; this brings it back to the scene's own
    // coordinates.
    grab = grab.scaled(QSize(60, 60));
    if (qEnvironmentVariableIsSet("ZORVEK_SAVE_GRABS"))
        grab.save(QStringLiteral("rounded-avatar.png"));
    const QColor white(Qt::white);
    // The image covers 10 to 49 on both axes, with its centre at (30, 30) and a radius of 20.
    // Pixel (13, 13) lies about 23 from the centre, so it is outside the circle though well inside
    // the square, while (30, 12) below is about 18 away and filled.
    for (const QPoint corner : {QPoint(10, 10), QPoint(49, 10), QPoint(10, 49), QPoint(49, 49), QPoint(13, 13)})
        EXPECT_EQ(grab.pixelColor(corner), white) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(30, 30), QPoint(30, 12), QPoint(12, 30), QPoint(47, 30)})
        EXPECT_EQ(grab.pixelColor(inside), QColor(0xc0, 0x20, 0x30)) << inside.x() << "," << inside.y();
    delete root;
}

} // namespace
