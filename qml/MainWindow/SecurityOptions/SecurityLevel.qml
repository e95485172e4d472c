import QtQuick 2.15
import com.desktop.controls 1.0

// How many of the optional protections are on, told in words and as a bar.
Rectangle {
    id: level
    property int active: 0
    property int total: 1
    readonly property string summary: active >= total ? qsTr("The account is protected by every option.")
                                      : active > 0 ? qsTr("Some protections are off.")
                                                     : qsTr("Only the account password protects the account.")
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 2 * Style.spacingLarge
    radius: Style.radius
    color: Style.panelBackground
    Accessible.role: Accessible.StaticText
    Accessible.name: summary

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                  leftMargin: Style.spacingLarge; rightMargin: Style.spacingLarge }
        spacing: Style.spacing
        Text {
            objectName: "securityLevelSummary"
            width: parent.width
            text: level.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Style.bodyMediumFont
            color: Style.textPrimary
        }
        Row {
            width: parent.width
            spacing: Style.spacingSmall
            Repeater {
                model: level.total
                Rectangle {
                    width: (parent.width - (level.total - 1) * parent.spacing) / level.total
                    height: 4
                    radius: 2
                    color: index < level.active ? Style.success : Style.textSecondary
                    opacity: index < level.active ? 1 : 0.35
                }
            }
        }
        Text {
            objectName: "securityLevelCount"
            width: parent.width
            text: qsTr("%1 of %2 options on").arg(level.active).arg(level.total)
            textFormat: Text.PlainText
            font: Style.captionFont
            color: Style.textSecondary
        }
    }
}
