import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Images and videos as a grid of thumbnails; a click picks or unpicks one.
GridView {
    id: grid
    objectName: "filesGrid"
    property var selected: ({})
    signal toggled(var fileId)
    readonly property int columns: Math.max(1, Math.floor(width / 112))
    cellWidth: Math.floor(width / columns)
    cellHeight: cellWidth
    clip: true
    // A chat's media are few enough to lay out at once.
    cacheBuffer: 20000
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Media")

    delegate: Item {
        id: tile
        readonly property var fileId: model.fileId
        readonly property string fileName: model.fileName || ""
        readonly property real modifiedMs: model.fileLastModified ? model.fileLastModified.getTime() : 0
        readonly property bool picked: grid.selected[String(fileId)] === true
        objectName: "fileTile:" + index + ":" + fileName
        width: grid.cellWidth
        height: grid.cellHeight
        Accessible.role: Accessible.CheckBox
        Accessible.name: fileName
        Accessible.checked: picked

        Rectangle {
            id: frame
            anchors { fill: parent; margins: Style.spacingSmall }
            radius: Style.radius
            color: Style.panelBackground
            clip: true
            Image {
                id: thumbnail
                anchors.fill: parent
                visible: status === Image.Ready
                source: model.fileThumbnailUrl || ""
                sourceSize: Qt.size(width * 2, height * 2)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: !thumbnail.visible
                text: (model.fileSuffix || "").toUpperCase()
                font: Style.subtitleFont
                color: Style.textSecondary
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: label.implicitHeight + Style.spacingSmall * 2
                color: Qt.rgba(0, 0, 0, 0.45)
                Text {
                    id: label
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: Style.spacingSmall }
                    text: tile.fileName
                    textFormat: Text.PlainText
                    font: Style.captionFont
                    color: "#ffffff"
                    elide: Text.ElideMiddle
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: Style.radius
                color: "transparent"
                border.width: tile.picked ? 3 : 0
                border.color: Style.accent
            }
            Rectangle {
                anchors { top: parent.top; right: parent.right; margins: Style.spacingSmall }
                visible: tile.picked || hover.containsMouse
                width: Style.indicatorSize; height: width; radius: width / 2
                color: tile.picked ? Style.accent : Qt.rgba(0, 0, 0, 0.3)
                border.width: tile.picked ? 0 : 2
                border.color: "#ffffff"
                IconImage { anchors.centerIn: parent; visible: tile.picked; name: "sent_16"; tint: "onAccent" }
            }
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            onClicked: grid.toggled(tile.fileId)
        }
    }
}
