import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One protection of the account: what it is, whether it is on, and the
// button that changes it.
Item {
    id: row
    property string iconName: ""
    property string title: ""
    property string status: ""
    property bool protects: false
    property string description: ""
    property string actionText: ""
    property string actionName: ""
    property bool actionEnabled: true
    signal activated()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(Style.delegateHeight, texts.implicitHeight + 2 * Style.spacing)
    Accessible.role: Accessible.Grouping
    Accessible.name: title + ": " + status

    IconImage {
        id: icon
        anchors { left: parent.left; leftMargin: Style.spacingLarge; top: texts.top }
        name: row.iconName
        tint: row.protects ? "accent" : "normal"
    }
    Column {
        id: texts
        anchors { left: icon.right; leftMargin: Style.spacingLarge; right: action.left
                  rightMargin: Style.spacingLarge; verticalCenter: parent.verticalCenter }
        spacing: Style.spacingSmall
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font: Style.bodyMediumFont
            color: Style.textPrimary
            elide: Text.ElideRight
        }
        Text {
            objectName: row.objectName !== "" ? row.objectName + "State" : ""
            width: parent.width
            text: row.status
            textFormat: Text.PlainText
            font: Style.captionFont
            color: row.protects ? Style.successText : Style.textSecondary
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: row.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Style.captionFont
            color: Style.textSecondary
        }
    }
    Button {
        id: action
        objectName: row.actionName
        anchors { right: parent.right; rightMargin: Style.spacingLarge; verticalCenter: parent.verticalCenter }
        text: row.actionText
        enabled: row.actionEnabled
        onClicked: row.activated()
    }
}
