/*
 * Paints a badge over a copy of a window's icon and later restores the original. Both directions
 * rely on the window, icon and flag kept by remember.
 */
#include "windowiconbadge.h"

#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kIconSize = 256;
}  // namespace

void WindowIconBadge::remember(QWindow* window)
{
    if (window_ != window) {
        window_ = window;
        shown_ = false;
    }
    // While a badge is up, the window's icon is the composed one; saving that would lose the
    // original.
    if (!shown_)
        ownIcon_ = window->icon();
}

void WindowIconBadge::show(QWindow* window, const QImage& badge)
{
    if (!window)
        return;
    remember(window);
    QPixmap composed(kIconSize, kIconSize);
    composed.fill(Qt::transparent);
    {
        // Scoped so that painting ends before the pixmap becomes an icon.
        QPainter painter(&composed);
        if (!ownIcon_.isNull())
            painter.drawPixmap(0, 0, ownIcon_.pixmap(kIconSize, kIconSize));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(kIconSize / 2, kIconSize / 2, kIconSize / 2, kIconSize / 2), badge);
    }
    window->setIcon(QIcon(composed));
    shown_ = true;
}

void WindowIconBadge::clear(QWindow* window)
{
    if (!window || window != window_ || !shown_)
        return;
    window->setIcon(ownIcon_);
    shown_ = false;
}
