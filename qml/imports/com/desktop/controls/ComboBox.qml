import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.ComboBox {
    id: control
    implicitWidth: Math.max(200, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Style.inputHeight
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge + Style.iconSizeSmall + Style.spacing
    font: Style.bodyFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText
    Keys.onReturnPressed: popup.visible ? acceptHighlighted() : popup.open()
    // As a click on the item does: the choice is announced, or the views
    // that take it on activated never hear of it.
    function acceptHighlighted() {
        const chosen = highlightedIndex
        popup.close()
        if (chosen < 0 || chosen === currentIndex)
            return
        currentIndex = chosen
        activated(chosen)
    }

    delegate: ItemDelegate {
        width: ListView.view ? ListView.view.width : control.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]) : modelData
        highlighted: control.highlightedIndex === index
        font.weight: control.currentIndex === index ? Font.Bold : Font.Normal
    }

    indicator: Image {
        x: control.width - width - Style.spacingLarge
        y: (control.height - height) / 2
        sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
        source: Theme.themedUrl(Qt.resolvedUrl("images/arrow_down_16.svg"), control.enabled ? "normal" : "disabled")
        rotation: control.popup.visible ? 180 : 0
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.displayText
        font: control.font
        color: control.enabled ? Style.textPrimary : Style.textDisabled
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Style.inputHeight
        radius: Style.radius
        color: control.enabled ? Style.surface : Style.panelBackground
        border.width: control.visualFocus || control.popup.visible ? 2 * Style.borderWidth : Style.borderWidth
        border.color: control.visualFocus || control.popup.visible ? Style.accent
                      : control.hovered ? Style.textSecondary : Style.border
        Rectangle {
            anchors.fill: parent; radius: parent.radius
            color: control.pressed ? Style.pressedOverlay : "transparent"
        }
        FocusRing { control: control }
    }

    popup: T.Popup {
        y: control.height + Style.spacingSmall
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2 * Style.spacingSmall, 320)
        padding: Style.spacingSmall
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: PopupBackground {}
    }
}
