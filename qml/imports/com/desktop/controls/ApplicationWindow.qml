import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

// The main window: its size drives the adaptive margins, and the dialog
// stack belongs to it.
T.ApplicationWindow {
    id: window
    color: Style.windowBackground
    font: Style.bodyFont
    Component.onCompleted: {
        if (!DialogStack.window)
            DialogStack.window = window
    }
    onWidthChanged: Style.windowWidth = width
    onHeightChanged: Style.windowHeight = height
}
