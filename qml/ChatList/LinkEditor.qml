import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0

// Ctrl+K in the editor: the text and address of a link, put over the
// selection, into the link under the cursor, or at the cursor.
Popup {
    id: popup
    objectName: "linkEditor"
    property var extension: null
    property int cursor: 0
    property int anchor: 0
    signal applied()
    width: 360
    padding: Style.margin
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: PopupBackground { objectName: "linkEditorBackground" }

    function openAt(cursorPosition, anchorPosition) {
        cursor = cursorPosition
        anchor = anchorPosition
        const from = Math.min(cursor, anchor)
        const to = Math.max(cursor, anchor)
        const url = from !== to ? extension.getLinkUrlAt(from, to) : extension.getLinkUrlAt(cursor)
        // Mentions are no links to edit.
        const known = url.indexOf("app://") === 0 ? "" : url
        const target = extension.target
        linkText.text = from !== to ? target.getText(from, to) : (known !== "" ? extension.getLinkTextAt(cursor) : "")
        linkUrl.text = known
        open()
        if (linkText.text === "")
            linkText.forceActiveFocus()
        else
            linkUrl.forceActiveFocus()
    }

    function apply() {
        const text = linkText.text.trim()
        const url = linkUrl.text.trim()
        if (text === "" || url === "")
            return
        const from = Math.min(cursor, anchor)
        const to = Math.max(cursor, anchor)
        if (from !== to)
            extension.replaceWithLink(from, to, text, url)
        else
            extension.updateOrInsertLink(cursor, text, url)
        close()
        popup.applied()
    }

    contentItem: ColumnLayout {
        spacing: Style.spacing
        Label {
            text: qsTr("Link")
            font: Style.subtitleFont
            color: Style.textTitle
        }
        TextField {
            id: linkText
            objectName: "linkText"
            Layout.fillWidth: true
            placeholderText: qsTr("Text")
            Accessible.name: qsTr("Link text")
            Keys.onReturnPressed: linkUrl.forceActiveFocus()
        }
        TextField {
            id: linkUrl
            objectName: "linkUrl"
            Layout.fillWidth: true
            placeholderText: qsTr("Address")
            inputMethodHints: Qt.ImhUrlCharactersOnly
            Accessible.name: qsTr("Link address")
            Keys.onReturnPressed: popup.apply()
            Keys.onEnterPressed: popup.apply()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "linkCancel"
                text: qsTr("Cancel")
                flat: true
                onClicked: popup.close()
            }
            Button {
                objectName: "linkApply"
                text: qsTr("Apply")
                highlighted: true
                enabled: linkText.text.trim() !== "" && linkUrl.text.trim() !== ""
                onClicked: popup.apply()
            }
        }
    }
}
