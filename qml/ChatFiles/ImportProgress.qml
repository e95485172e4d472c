import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// How far the sending of chosen files is: the file being imported, how many
// are left, and a way to stop.
Item {
    id: progress
    property var importer: null
    readonly property bool active: importer !== null && importer.pending > 0
    implicitHeight: Style.controlHeight
    visible: active

    Column {
        anchors { left: parent.left; right: stop.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
        Text {
            objectName: "importStatus"
            width: parent.width
            text: progress.importer ? qsTr("Sending %1 (%2 left)").arg(progress.importer.currentName).arg(progress.importer.pending) : ""
            textFormat: Text.PlainText
            font: Style.captionFont
            color: Style.textSecondary
            elide: Text.ElideMiddle
        }
        ProgressBar {
            width: parent.width
            from: 0
            to: 1
            value: progress.importer ? progress.importer.currentProgress : 0
        }
    }
    IconButton {
        id: stop
        objectName: "importCancel"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        iconName: "close_20"
        text: qsTr("Stop sending")
        onClicked: progress.importer.cancel()
    }
}
