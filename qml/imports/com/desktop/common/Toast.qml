import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One short notice at the bottom of the window; long texts wrap to three
// lines at most.
Rectangle {
    id: toast
    property string text: ""
    property string actionText: ""
    property bool error: false
    // What it is shown over leaves room at its sides: a long notice wraps
    // within it instead of running to the window's edge.
    property real maximumWidth: 480
    signal actionClicked()

    implicitWidth: Math.min(480, maximumWidth, label.implicitWidth + 2 * Style.margin + (action.visible ? action.implicitWidth + Style.spacing : 0))
    implicitHeight: Math.max(Style.controlHeight + Style.spacing, label.height + 2 * Style.spacing)
    radius: Style.radius
    color: error ? Style.error : Style.inverseSurface
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        x: Style.margin
        anchors.verticalCenter: parent.verticalCenter
        width: toast.width - x - (action.visible ? action.width + Style.spacing * 2 : Style.margin)
        text: toast.text
        color: toast.error ? Style.textOnAccent : Style.inverseText
        font: Style.bodyFont
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    Button {
        id: action
        objectName: "toastAction"
        anchors.right: parent.right
        anchors.rightMargin: Style.spacing
        anchors.verticalCenter: parent.verticalCenter
        visible: toast.actionText !== ""
        flat: true
        text: toast.actionText
        onClicked: toast.actionClicked()
        contentItem: Text {
            textFormat: Text.PlainText
            text: action.text
            font: action.font
            color: toast.error ? Style.textOnAccent : Style.inverseAccent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
