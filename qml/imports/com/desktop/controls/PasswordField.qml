import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A password entry whose text can be shown while the eye is on.
TextField {
    id: control
    property bool revealed: false
    // A form whose Tab skips from this field to the next one gives the
    // next field's Shift+Tab this eye, so that it is still reached.
    readonly property alias revealButton: eye
    echoMode: revealed ? TextInput.Normal : TextInput.Password
    placeholderText: qsTr("Password")
    rightPadding: eye.width + Style.spacing
    inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText

    ToolButton {
        id: eye
        objectName: "passwordReveal"
        anchors.right: parent.right
        anchors.rightMargin: Style.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: Style.controlHeightSmall
        implicitHeight: Style.controlHeightSmall
        text: control.revealed ? qsTr("Hide password") : qsTr("Show password")
        contentItem: Item {
            IconImage {
                anchors.centerIn: parent
                size: Style.iconSizeSmall
                resource: Qt.resolvedUrl(control.revealed ? "images/hide_16.svg" : "images/show_16.svg")
            }
        }
        onClicked: control.revealed = !control.revealed
        // Keys the eye does not take would reach the field beneath it and
        // edit a password the user does not see being typed.
        Keys.onPressed: function (event) {
            switch (event.key) {
            case Qt.Key_Tab: case Qt.Key_Backtab: case Qt.Key_Space:
            case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Escape:
                return
            default:
                event.accepted = true
            }
        }
    }
}
