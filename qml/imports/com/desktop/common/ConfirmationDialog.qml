import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// Asks before an action; destructive colours the confirming button red and
// starts with the focus on cancel. Escape and the cancel button reject.
Dialog {
    id: dialog
    property string text: ""
    property string confirmText: qsTr("Confirm")
    property string cancelText: qsTr("Cancel")
    property bool destructive: false
    parent: Overlay.overlay

    contentItem: Text {
        text: dialog.text
        font: Style.bodyFont
        color: Style.textPrimary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    footer: DialogFooter {
        Button {
            id: cancel
            objectName: "confirmationCancel"
            text: dialog.cancelText
            flat: true
            KeyNavigation.right: confirm
            KeyNavigation.tab: confirm
            onClicked: dialog.reject()
        }
        Button {
            id: confirm
            objectName: "confirmationConfirm"
            text: dialog.confirmText
            highlighted: true
            destructive: dialog.destructive
            KeyNavigation.left: cancel
            KeyNavigation.tab: cancel
            onClicked: dialog.accept()
        }
    }
    onOpened: (destructive ? cancel : confirm).forceActiveFocus(Qt.TabFocusReason)
}
