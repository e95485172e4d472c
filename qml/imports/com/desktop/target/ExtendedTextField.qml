import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A text field with a prefix (a calling code, a currency) in front of the
// entered text and a counter of characters left when maximumLength is set.
TextField {
    id: control
    property string prefix: ""
    readonly property bool counted: maximumLength > 0 && maximumLength < 32767
    leftPadding: prefix !== "" ? prefixText.x + prefixText.width + Style.spacing : Style.spacingLarge
    rightPadding: counted ? counter.width + 2 * Style.spacing : Style.spacingLarge
    Text {
        id: prefixText
        x: Style.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        visible: control.prefix !== ""
        text: control.prefix
        font: control.font
        color: Style.textSecondary
    }
    Text {
        id: counter
        anchors.right: parent.right
        anchors.rightMargin: Style.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        visible: control.counted
        text: control.maximumLength - control.length
        font: Style.captionFont
        color: control.length >= control.maximumLength ? Style.error : Style.textSecondary
    }
}
