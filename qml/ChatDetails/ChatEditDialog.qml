import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import Qt.labs.platform 1.1 as Platform

// Changes a group's name and picture; only what changed is sent.
Dialog {
    id: dialog
    objectName: "chatEditDialog"
    title: qsTr("Edit group")
    parent: Overlay.overlay
    property string originalName: ""
    property url originalAvatar: ""
    property url avatar: ""
    readonly property string name: nameField.text.trim()
    readonly property bool nameChanged: name !== originalName
    readonly property bool avatarChanged: String(avatar) !== String(originalAvatar)
    signal saveRequested(string name, url avatar, bool nameChanged, bool avatarChanged)

    function show(name, avatarUrl) {
        originalName = name
        originalAvatar = avatarUrl
        avatar = avatarUrl
        nameField.text = name
        open()
    }
    onOpened: nameField.forceActiveFocus(Qt.TabFocusReason)

    FileChooserDialog {
        id: imageChooser
        objectName: "chatAvatarChooser"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: [qsTr("Images (%1)").arg(AppUtils.imagesFileFilter().join(" ")), qsTr("All files (*)")]
        onAccepted: dialog.avatar = file
    }

    contentItem: Column {
        spacing: Style.margin
        Avatar {
            objectName: "chatEditAvatarPreview"
            anchors.horizontalCenter: parent.horizontalCenter
            size: Style.avatarSizeLarge
            name: dialog.name
            source: dialog.avatar
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Style.spacing
            Button {
                objectName: "chatEditAvatar"
                flat: true
                iconName: "edit_20"
                text: qsTr("Choose picture")
                onClicked: imageChooser.open()
            }
            Button {
                objectName: "chatEditAvatarRemove"
                flat: true
                visible: String(dialog.avatar) !== ""
                iconName: "delete_20"
                text: qsTr("Remove")
                onClicked: dialog.avatar = ""
            }
        }
        TextField {
            id: nameField
            objectName: "chatEditName"
            width: parent.width
            placeholderText: qsTr("Group name")
            Accessible.name: placeholderText
            // The longest name a group keeps: more would be cut off unseen.
            maximumLength: 50
            selectByMouse: true
            onAccepted: if (save.enabled) save.clicked()
        }
    }
    footer: DialogFooter {
        Button { objectName: "chatEditCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            id: save
            objectName: "chatEditSave"
            text: qsTr("Save")
            highlighted: true
            enabled: dialog.name !== "" && (dialog.nameChanged || dialog.avatarChanged)
            onClicked: {
                dialog.saveRequested(dialog.name, dialog.avatar, dialog.nameChanged, dialog.avatarChanged)
                dialog.close()
            }
        }
    }
}
