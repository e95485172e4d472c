import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

T.Menu {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: Style.spacingSmall
    overlap: 1
    font: Style.bodyFont
    delegate: MenuItem {}

    // As wide as the widest item (a translation may be longer than the
    // English), within the window.
    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }
    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: Window.window ? Math.min(control.widestItem, Window.window.width - 2 * Style.margin)
                                     : control.widestItem
        model: control.contentModel
        interactive: Window.window ? contentHeight > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        ScrollIndicator.vertical: ScrollIndicator {}
    }
    // A menu opened by the keys gives its opener the ring back as it closes
    // (unless an item it started moved the keys on).
    property Item opener: null
    property bool openedByKeys: false
    onAboutToShow: {
        opener = DialogStack.window ? DialogStack.window.activeFocusItem : null
        openedByKeys = !!opener && opener.visualFocus === true
    }
    onClosed: {
        if (openedByKeys && opener)
            DialogStack.showRing(opener)
        opener = null
    }
    background: PopupBackground { implicitWidth: 200 }
    T.Overlay.modal: Rectangle { color: Style.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
