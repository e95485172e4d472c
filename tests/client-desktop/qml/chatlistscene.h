#pragma once

// The chat list in a window of its own, as the tests drive it.

#include "qmlgrab.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace chatlistscene {

// A window of the given size holding the chat list (its property "list"),
// shown with the model's rows and settled; null, with the reason in errors,
// when it did not come up.
inline std::unique_ptr<QObject> shown(QQmlEngine& engine, const QSize& size, QObject* model, QString* errors)
{
    const QByteArray source = "import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport \"qrc:/qml/ChatsPanel\"\n"
                              "Window { width: " +
                              QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) +
                              "; property alias list: list\n  ChatListView { id: list; anchors.fill: parent } }";
    std::unique_ptr<QObject> root = qmlgrab::create(engine, source, QUrl(QStringLiteral("qrc:/chatlist.qml")), errors);
    if (!root)
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* list = root->property("list").value<QQuickItem*>();
    if (!window || !list) {
        if (errors)
            *errors = !window ? QStringLiteral("the scene is no window")
                              : QStringLiteral("the window holds no chat list");
        return nullptr;
    }
    list->setProperty("model", QVariant::fromValue(model));
    window->show();
    if (!QTest::qWaitForWindowExposed(window) || !qmlgrab::settle(window)) {
        if (errors)
            *errors = QStringLiteral("the window did not show");
        return nullptr;
    }
    return root;
}

}  // namespace chatlistscene
