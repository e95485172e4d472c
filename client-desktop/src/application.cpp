#include "application.h"

#include "badgepainter.h"
#include "windowiconbadge.h"

#include <QFileOpenEvent>
#include <QImage>
#include <QPointer>
#include <QWindow>

namespace {

// Kept across updates: the window once found stays the badge's window.
QPointer<QWindow> badgeWindow;

WindowIconBadge& windowIconBadge()
{
    static WindowIconBadge badge;
    return badge;
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

QString Application::openActionText()
{
    return QCoreApplication::translate("Application", "Open");
}

QString Application::quitActionText()
{
    return QCoreApplication::translate("Application", "Exit");
}

bool Application::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.isValid()) {
            emit openUrlRequested(url.toString());
            event->accept();
        }
    }
    return QApplication::event(event);
}

void Application::setBadgeCount(int count)
{
    if (!badgeWindow) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty())
            badgeWindow = windows.first();
    }
    if (!badgeWindow)
        return;
    if (count < 1) {
        windowIconBadge().clear(badgeWindow);
        return;
    }
    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        BadgePainter painter(&picture);
        painter.setTextScale(0.5f);
        painter.setBadgeWidthFraction(1.0f);
        painter.setBadgeHeightFraction(1.0f);
        painter.drawBadge(count);
    }
    windowIconBadge().show(badgeWindow, picture);
}
