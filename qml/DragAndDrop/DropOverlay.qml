import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Over the chat while files hover: where to drop them, or what keeps them
// back.
Rectangle {
    id: overlay
    objectName: "dropOverlay"
    property int status: ShareHelper.NoInput
    readonly property bool acceptable: status === ShareHelper.Acceptable
    color: Qt.rgba(Style.windowBackground.r, Style.windowBackground.g, Style.windowBackground.b, 0.92)

    Rectangle {
        anchors { fill: parent; margins: Style.margin }
        color: "transparent"
        radius: Style.radiusLarge
        border.width: 2
        border.color: overlay.acceptable ? Style.accent : Style.error
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 4 * Style.margin
        spacing: Style.spacing
        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "attach_20"
            tint: overlay.acceptable ? "accent" : "disabled"
        }
        Label {
            objectName: "dropOverlayText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Style.subtitleFont
            color: overlay.acceptable ? Style.textTitle : Style.error
            text: overlay.acceptable ? qsTr("Drop files here to send them")
                : overlay.status === ShareHelper.SizeTooBig
                  ? qsTr("Files larger than %1 cannot be sent").arg(FormatUtils.formatFileSize(ShareHelper.maxFileSize))
                : overlay.status === ShareHelper.TooManyFiles
                  ? qsTr("No more than %n file(s) can be sent at once", "", ShareHelper.maxFilesCount)
                : overlay.status === ShareHelper.Directory ? qsTr("Folders cannot be sent")
                : qsTr("These files cannot be sent")
        }
    }
}
