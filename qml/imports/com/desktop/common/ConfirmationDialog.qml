import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// Asks before an action; destructive colours the confirming button red.
// Escape and the cancel button reject.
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
    footer: DialogButtonBox {
        Button {
            objectName: "confirmationCancel"
            text: dialog.cancelText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmationConfirm"
            text: dialog.confirmText
            highlighted: true
            destructive: dialog.destructive
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onOpened: footer.contentChildren[footer.contentChildren.length - 1].forceActiveFocus(Qt.TabFocusReason)
}
