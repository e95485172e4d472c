import QtQuick 2.15
import com.desktop.controls 1.0

// The message box of a form: a refusal's text on a tint of the error colour,
// hidden while there is none. objectName names the text.
Rectangle {
    id: box
    property string text: ""
    property alias textObjectName: label.objectName
    visible: text !== ""
    implicitHeight: label.implicitHeight + 2 * Style.spacing
    radius: Style.radius
    color: Qt.rgba(Style.error.r, Style.error.g, Style.error.b, 0.12)
    Text {
        id: label
        anchors.fill: parent
        anchors.margins: Style.spacing
        text: box.text
        font: Style.bodyFont
        color: Style.error
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
