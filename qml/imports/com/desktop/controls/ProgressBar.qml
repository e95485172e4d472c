import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ProgressBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.ProgressBar

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 4
        clip: true
        Rectangle {
            width: control.indeterminate ? parent.width / 3 : control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? Style.accent : Style.textDisabled
            NumberAnimation on x {
                running: control.indeterminate && control.visible
                loops: Animation.Infinite
                from: -control.width / 3; to: control.width
                duration: 1200
            }
        }
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 4
        radius: 2
        color: Style.separator
    }
}
