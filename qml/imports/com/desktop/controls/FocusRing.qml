import QtQuick 2.15
import com.desktop.controls 1.0

// The keyboard-focus outline around a control; drawn just outside the
// control's background so it never covers its content.
Rectangle {
    property Item control: parent
    property real radius2: Style.radius
    property bool shown: control && control.visualFocus === true
    anchors.fill: parent
    anchors.margins: -Style.focusRingWidth - 1
    radius: radius2 + Style.focusRingWidth + 1
    color: "transparent"
    border.color: Style.focusRing
    border.width: Style.focusRingWidth
    visible: shown
}
