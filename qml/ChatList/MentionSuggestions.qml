import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The contacts that an "@" being typed may mention, above the editor. The
// editor keeps the focus: Up and Down move through the list, Enter or Tab
// picks, Escape closes.
Popup {
    id: popup
    objectName: "mentionSuggestions"
    // The "@" term the list answers.
    property string term: ""
    signal picked(var contactId, string name)
    padding: Style.spacingSmall
    focus: false
    closePolicy: Popup.CloseOnPressOutsideParent
    height: Math.min(list.contentHeight, 5 * Style.controlHeight) + 2 * padding
    background: PopupBackground { objectName: "mentionSuggestionsBackground" }
    onClosed: term = ""

    function show(model) {
        list.model = model
        list.currentIndex = 0
        if (!visible)
            open()
    }

    function pickCurrent() {
        const row = list.currentItem
        if (row)
            popup.picked(row.contactId, row.contactName)
    }

    function handleKey(event) {
        if (event.key === Qt.Key_Down) {
            list.incrementCurrentIndex()
        } else if (event.key === Qt.Key_Up) {
            list.decrementCurrentIndex()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Tab) {
            pickCurrent()
        } else if (event.key === Qt.Key_Escape) {
            close()
        } else {
            return false
        }
        event.accepted = true
        return true
    }

    contentItem: ListView {
        id: list
        objectName: "mentionList"
        clip: true
        implicitHeight: contentHeight
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Mention suggestions")
        delegate: ItemDelegate {
            id: row
            readonly property var contactId: model.contactId
            readonly property string contactName: model.contactName || ""
            objectName: "mentionRow:" + contactName
            width: ListView.view.width
            height: Style.controlHeight
            highlighted: ListView.isCurrentItem
            Accessible.name: contactName
            contentItem: Row {
                spacing: Style.spacing
                Avatar {
                    id: mentionAvatar
                    anchors.verticalCenter: parent.verticalCenter
                    size: Style.controlHeight - Style.spacing
                    name: row.contactName
                    source: model.contactAvatarUrl || ""
                }
                Label {
                    objectName: "mentionName"
                    anchors.verticalCenter: parent.verticalCenter
                    // A long name ends in an ellipsis inside the popup.
                    width: Math.max(0, row.availableWidth - mentionAvatar.width - parent.spacing)
                    text: row.contactName
                    textFormat: Text.PlainText
                    font: Style.bodyFont
                    color: Style.textPrimary
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
            }
            onClicked: popup.picked(row.contactId, row.contactName)
        }
    }
}
