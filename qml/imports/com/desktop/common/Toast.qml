import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One short notice at the bottom of the window.
Rectangle {
    id: toast
    property string text: ""
    property string actionText: ""
    property bool error: false
    signal actionClicked()

    implicitWidth: Math.min(480, row.implicitWidth + 2 * Style.margin)
    implicitHeight: Math.max(Style.controlHeight + Style.spacing, row.implicitHeight + 2 * Style.spacing)
    radius: Style.radius
    color: error ? Style.error : Style.tooltip
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Style.margin
        anchors.rightMargin: toast.actionText !== "" ? Style.spacing : Style.margin
        spacing: Style.spacing
        Text {
            Layout.fillWidth: true
            text: toast.text
            color: Style.textOnAccent
            font: Style.bodyFont
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Button {
            visible: toast.actionText !== ""
            flat: true
            text: toast.actionText
            onClicked: toast.actionClicked()
        }
    }
}
