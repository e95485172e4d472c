import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The header of a panel: an optional back button, the title (and a
// subtitle), and the actions given as children on the right.
Rectangle {
    id: header
    property string title: ""
    property string subtitle: ""
    property bool backVisible: false
    default property alias actions: actionRow.data
    signal backClicked()
    onBackVisibleChanged: if (backVisible) back.active = true

    implicitHeight: Style.headerHeight
    implicitWidth: 320
    color: Style.windowBackground

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: header.backVisible ? Style.spacing : Style.margin
        anchors.rightMargin: Style.spacing
        spacing: Style.spacing
        // Made when first shown, then kept: most panels never show it.
        Loader {
            id: back
            visible: header.backVisible
            active: header.backVisible
            sourceComponent: IconButton {
                objectName: "panelBack"
                iconName: "back_20"
                text: qsTr("Back")
                onClicked: header.backClicked()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: header.title
                font: Style.subtitleFont
                color: Style.textTitle
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: header.subtitle !== ""
                text: header.subtitle
                font: Style.captionFont
                color: Style.textSecondary
                elide: Text.ElideRight
            }
        }
        Row {
            id: actionRow
            spacing: Style.spacingSmall
        }
    }
    Separator { anchors.bottom: parent.bottom; width: parent.width }
}
