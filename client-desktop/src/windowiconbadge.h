#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWindow>

// Shows a badge picture over a window's own icon, where the taskbar of the
// platform would carry an overlay icon. Desktops that draw no window icons
// simply show nothing.
class WindowIconBadge
{
public:
    // The picture covers the bottom-right quarter of the icon.
    void show(QWindow* window, const QImage& badge);
    // Gives the window its own icon back.
    void clear(QWindow* window);

private:
    void remember(QWindow* window);

    QPointer<QWindow> window_;
    QIcon ownIcon_;
    bool shown_ = false;
};
