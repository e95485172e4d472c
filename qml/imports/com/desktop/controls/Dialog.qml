import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// Every dialog registers in the DialogStack while it is open: the stack
// blocks the window beneath a modal one and gives the focus back.
T.Dialog {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    // From the window's overlay, not from the parent: a dialog declared in
    // another one hangs from that one's content until the window is known,
    // and an overlay being made has no size yet. A width that changes then
    // rewraps the title and the text while the height is being worked out
    // from them (a binding loop).
    width: T.Overlay.overlay && T.Overlay.overlay.width > 0
           ? Math.max(0, Math.min(Style.dialogWidth, T.Overlay.overlay.width - 2 * Style.adaptiveMargin))
           : Style.dialogWidth
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: Style.marginLarge
    topPadding: Style.margin
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    font: Style.bodyFont

    // Where the keys go back when what had them before the dialog is gone
    // by the time it closes (a button of a bar the dialog's action ended).
    property Item focusFallback: null

    onAboutToShow: DialogStack.push(control)
    onClosed: DialogStack.remove(control, focusFallback)
    Component.onDestruction: DialogStack.remove(control)

    background: PopupBackground { radius: Style.radiusLarge }

    header: Text {
        textFormat: Text.PlainText
        visible: control.title
        text: control.title
        font: Style.titleFont
        color: Style.textTitle
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        maximumLineCount: 2
        leftPadding: Style.marginLarge
        rightPadding: Style.marginLarge
        topPadding: Style.marginLarge
    }

    footer: DialogButtonBox {
        visible: count > 0
    }

    T.Overlay.modal: Rectangle { color: Style.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
