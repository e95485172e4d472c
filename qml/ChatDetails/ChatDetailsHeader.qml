import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The top of a group's details: its picture, its name and how many members
// it has, with the way to change name and picture for those who may.
Item {
    id: header
    property var chatId: 0
    property string name: ""
    property url avatarSource: ""
    property int membersCount: 0
    property bool canEdit: false
    signal editRequested()
    implicitHeight: Math.max(avatar.height, texts.implicitHeight)

    Avatar {
        id: avatar
        objectName: "chatDetailsAvatar"
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        size: 72
        name: header.name
        source: header.avatarSource
    }
    Column {
        id: texts
        anchors { left: avatar.right; leftMargin: Style.margin; right: editButton.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
        spacing: Style.spacingSmall
        Text {
            objectName: "chatDetailsName"
            width: parent.width
            text: header.name
            textFormat: Text.PlainText
            font: Style.titleFont
            color: Style.textTitle
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "chatDetailsMembersCount"
            width: parent.width
            text: header.membersCount === 1 ? qsTr("1 member") : qsTr("%1 members").arg(header.membersCount)
            font: Style.bodyFont
            color: Style.textSecondary
        }
    }
    IconButton {
        id: editButton
        objectName: "chatDetailsEdit"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        visible: header.canEdit
        width: visible ? implicitWidth : 0
        iconName: "edit_20"
        text: qsTr("Edit name and picture")
        onClicked: header.editRequested()
    }
}
