import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Turning two-factor authentication on: a new secret to put into an
// authenticator (grouped in fours for reading, copied with one click) and a
// code it computes; turning it off: a current code.
Dialog {
    id: dialog
    objectName: "twoFactorDialog"
    parent: Overlay.overlay
    property bool enabling: true
    property string error: ""
    property bool busy: false
    property var toasts: null
    readonly property string secret: ProfilePresenter.twoFAKey
    readonly property string groupedSecret: secret.replace(/(.{4})(?=.)/g, "$1 ")
    readonly property bool acceptable: /^[0-9]{6}$/.test(code.text) && !busy && (!enabling || secret !== "")
    title: enabling ? qsTr("Turn on two-factor authentication") : qsTr("Turn off two-factor authentication")

    function openFor(enable) {
        enabling = enable
        open()
    }
    function submit() {
        if (!acceptable)
            return
        error = ""
        busy = true
        if (enabling)
            ProfilePresenter.enableTwoFA(secret, code.text)
        else
            ProfilePresenter.disableTwoFA(code.text)
    }
    onAboutToShow: {
        code.text = ""
        error = ""
        busy = false
        if (enabling)
            ProfilePresenter.requestNewTwoFAKey()
    }
    onOpened: code.forceActiveFocus(Qt.TabFocusReason)

    Connections {
        target: ProfilePresenter
        function onEnableTwoFAError(text) {
            if (!dialog.visible)
                return
            dialog.busy = false
            dialog.error = text
            // Typing again replaces the refused code.
            code.forceActiveFocus(Qt.TabFocusReason)
            code.selectAll()
        }
        function onTwoFAEnabledChanged() {
            if (!dialog.visible || !dialog.busy || ProfilePresenter.twoFAEnabled !== dialog.enabling)
                return
            dialog.busy = false
            dialog.close()
            if (dialog.toasts)
                dialog.toasts.show(ProfilePresenter.twoFAEnabled ? qsTr("Two-factor authentication is on.")
                                                                 : qsTr("Two-factor authentication is off."))
        }
    }

    contentItem: Column {
        spacing: Style.spacing
        Text {
            width: parent.width
            text: dialog.enabling
                  ? qsTr("Add this key to your authenticator app, then enter the code it shows.")
                  : qsTr("Enter the code your authenticator app shows now.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Style.bodyFont
            color: Style.textPrimary
        }
        Rectangle {
            visible: dialog.enabling
            width: parent.width
            // The whole key, on two lines where one is too narrow: it is
            // read off here and typed into the app.
            height: Math.max(Style.inputHeight, secretText.implicitHeight + 2 * Style.spacing)
            radius: Style.radius
            color: Style.panelBackground
            Text {
                id: secretText
                objectName: "twoFactorSecret"
                anchors { left: parent.left; leftMargin: Style.spacingLarge; right: copy.left; verticalCenter: parent.verticalCenter }
                text: dialog.secret !== "" ? dialog.groupedSecret : qsTr("Making a key…")
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: Style.fontSizeMedium
                color: Style.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Key: %1").arg(text)
            }
            IconButton {
                id: copy
                objectName: "twoFactorCopy"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                iconName: "copy_20"
                text: qsTr("Copy the key")
                enabled: dialog.secret !== ""
                onClicked: {
                    Clipboard.content = dialog.secret
                    if (dialog.toasts)
                        dialog.toasts.show(qsTr("The key is copied."))
                }
            }
        }
        TextField {
            id: code
            objectName: "twoFactorCode"
            width: parent.width
            placeholderText: qsTr("Six-digit code")
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 6
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
            // The refusal was of the code typed before.
            onTextEdited: dialog.error = ""
            onAccepted: dialog.submit()
        }
        ErrorLine {
            labelName: "twoFactorError"
            text: dialog.error
        }
    }
    footer: DialogFooter {
        Button { objectName: "twoFactorCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            objectName: "twoFactorConfirm"
            text: dialog.enabling ? qsTr("Turn on") : qsTr("Turn off")
            highlighted: !dialog.enabling
            destructive: !dialog.enabling
            enabled: dialog.acceptable
            onClicked: dialog.submit()
        }
    }
}
