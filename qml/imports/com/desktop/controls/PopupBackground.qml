import QtQuick 2.15
import QtGraphicalEffects 1.15
import com.desktop.controls 1.0

// The raised surface of popups, menus and dialogs: design.json's second
// shadow under a rounded panel.
Item {
    property real radius: Style.radius
    property color color: Style.surface
    implicitWidth: 200
    implicitHeight: 40
    RectangularGlow {
        anchors.fill: panel
        anchors.topMargin: 1
        glowRadius: 8
        spread: 0.1
        cornerRadius: panel.radius + glowRadius
        color: Qt.rgba(Style.shadow.r, Style.shadow.g, Style.shadow.b, 0.35)
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        radius: parent.radius
        color: parent.color
        border.width: Style.borderWidth
        border.color: Style.separator
    }
}
