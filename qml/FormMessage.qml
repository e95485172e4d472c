import QtQuick 2.15
import com.desktop.controls 1.0

// The message box of a form: a refusal's text on a tint of the error colour
// (a notice's on a neutral one), hidden while there is none.
Rectangle {
    id: box
    property string text: ""
    property bool notice: false
    readonly property color tone: notice ? Style.textSecondary : Style.error
    property alias textObjectName: label.objectName
    visible: text !== ""
    implicitHeight: label.implicitHeight + 2 * Style.spacing
    radius: Style.radius
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.fill: parent
        anchors.margins: Style.spacing
        text: box.text
        font: Style.bodyFont
        color: box.notice ? Style.textPrimary : Style.error
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
