import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One entry of the details' action list: an icon and its text; destructive
// ones in the error colour.
ItemDelegate {
    id: row
    property string iconName: ""
    property bool destructive: false
    contentItem: Item {
        implicitHeight: Math.max(label.implicitHeight, Style.iconSize)
        IconImage {
            id: icon
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            name: row.iconName
            tint: row.destructive ? "error" : "normal"
        }
        Text {
            textFormat: Text.PlainText
            id: label
            anchors { left: icon.right; leftMargin: Style.spacingLarge; right: parent.right; verticalCenter: parent.verticalCenter }
            text: row.text
            font: row.font
            color: !row.enabled ? Style.textDisabled : row.destructive ? Style.error : Style.textPrimary
            elide: Text.ElideRight
        }
    }
}
