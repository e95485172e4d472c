import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: Style.margin
    font: Style.bodyFont
    background: PopupBackground {}
    T.Overlay.modal: Rectangle { color: Style.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
