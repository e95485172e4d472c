import QtQuick 2.15
import com.desktop.controls 1.0

// "@": the user was mentioned in an unread message.
Rectangle {
    implicitWidth: Style.indicatorSize
    implicitHeight: Style.indicatorSize
    radius: width / 2
    color: Style.accent
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("You were mentioned")
    Text {
        anchors.centerIn: parent
        text: "@"
        color: Style.textOnAccent
        font: Style.buttonFont
    }
}
