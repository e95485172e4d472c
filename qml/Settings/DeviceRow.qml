import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One device of the account: its name, its system with its address, and
// when it was registered.
Item {
    id: row
    property string name: ""
    property int os: 0
    property string ip: ""
    property var registered
    default property alias actions: actionsRow.data

    readonly property string systemName: [qsTr("Unknown system"), "Linux", "Windows", "Android", "macOS", "iOS"][os] || qsTr("Unknown system")
    readonly property string detail: ip !== "" ? qsTr("%1, %2").arg(systemName).arg(ip) : systemName
    readonly property string registeredText: registered && !isNaN(registered) ? qsTr("Registered %1").arg(Qt.formatDateTime(registered, Qt.DefaultLocaleShortDate)) : ""
    width: parent ? parent.width : implicitWidth
    implicitHeight: Style.delegateHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: [name, detail, registeredText].filter(function (s) { return s !== "" }).join(", ")

    Column {
        anchors { left: parent.left; leftMargin: Style.spacingLarge; right: actionsRow.left; rightMargin: Style.spacing
                  verticalCenter: parent.verticalCenter }
        spacing: 2
        Text {
            width: parent.width
            text: row.name !== "" ? row.name : qsTr("Unnamed device")
            textFormat: Text.PlainText
            font: Style.bodyMediumFont
            color: Style.textPrimary
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            font: Style.bodyFont
            color: Style.textSecondary
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: row.registeredText
            textFormat: Text.PlainText
            font: Style.captionFont
            color: Style.textSecondary
            elide: Text.ElideRight
        }
    }
    Row {
        id: actionsRow
        anchors { right: parent.right; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
        spacing: Style.spacing
    }
}
