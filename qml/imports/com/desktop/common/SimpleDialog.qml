import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A message with one button that closes it.
Dialog {
    id: dialog
    property string text: ""
    property string buttonText: qsTr("OK")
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
            id: ok
            objectName: "simpleDialogOk"
            text: dialog.buttonText
            highlighted: true
            onClicked: dialog.accept()
        }
    }
    onOpened: ok.forceActiveFocus(Qt.TabFocusReason)
}
