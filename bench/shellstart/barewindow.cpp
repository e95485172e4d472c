// The reference of bench_shellstart: a bare engine showing a window of one
// rectangle; prints "frame" once its first frame is on the screen.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { width: 1000; height: 750; visible: true\n"
                    "  Rectangle { anchors.fill: parent; color: \"#009fe3\" } }\n");
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            std::fputs("frame\n", stdout);
            std::fflush(stdout);
        },
        Qt::QueuedConnection);
    return app.exec();
}
