import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A text field with the search glass and a button that clears it.
TextField {
    id: control
    placeholderText: qsTr("Search")
    leftPadding: Style.spacingLarge + Style.iconSizeSmall + Style.spacing
    rightPadding: clearButton.visible ? clearButton.width + Style.spacing : Style.spacingLarge
    Accessible.role: Accessible.EditableText
    Keys.onEscapePressed: function (event) {
        if (text !== "") { control.clear(); event.accepted = true } else { event.accepted = false }
    }

    IconImage {
        x: Style.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        name: "search_16"
    }
    // Made with the first text, then kept: a field mostly starts empty.
    onTextChanged: if (text !== "") clearButton.active = true
    Loader {
        id: clearButton
        anchors.right: parent.right
        anchors.rightMargin: Style.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        visible: control.text !== ""
        active: control.text !== ""
        sourceComponent: ToolButton {
            objectName: "searchClear"
            implicitWidth: Style.controlHeightSmall
            implicitHeight: Style.controlHeightSmall
            focusPolicy: Qt.NoFocus
            text: qsTr("Clear")
            contentItem: Item {
                IconImage { anchors.centerIn: parent; resource: Qt.resolvedUrl("images/clear_16.svg"); size: Style.iconSizeSmall }
            }
            onClicked: control.clear()
        }
    }
}
