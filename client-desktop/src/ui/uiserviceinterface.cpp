/*
 * Tells whether the main window is active; false while there is none.
 */
#include "uiserviceinterface.h"

#include <QWindow>

bool UiServiceInterface::isMainWindowActive()
{
    QWindow* window = mainWindow();
    return window && window->isActive();
}
