import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.models 1.0

// Picks contacts to add to a group; those already in it are not offered.
Dialog {
    id: dialog
    objectName: "addMembersDialog"
    title: qsTr("Add members")
    parent: Overlay.overlay
    height: Math.min(520, parent ? parent.height - 2 * Style.adaptiveMargin : 520)
    // The ids of the group's members, as text.
    property var memberIds: []
    property var chosen: []
    signal membersChosen(var ids)

    function show(members) {
        memberIds = (members || []).map(function (id) { return String(id) })
        chosen = []
        search.clear()
        const root = contacts.index(-1, -1)
        if (contacts.canFetchMore(root))
            contacts.fetchMore(root)
        open()
    }
    function isChosen(id) { return chosen.some(function (c) { return String(c) === String(id) }) }
    function toggle(id) {
        if (isChosen(id))
            chosen = chosen.filter(function (c) { return String(c) !== String(id) })
        else
            chosen = chosen.concat([id])
    }

    ContactListModel { id: contacts; objectName: "addMembersContacts" }
    FilteredContactListModel { id: filtered; sourceModel: contacts; filterString: search.text.trim() }

    onOpened: search.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Item {
        implicitHeight: 360
        SearchField {
            id: search
            objectName: "addMembersSearch"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            placeholderText: qsTr("Search contacts")
            Accessible.name: placeholderText
            KeyNavigation.down: list
        }
        ListView {
            id: list
            objectName: "addMembersList"
            anchors { left: parent.left; right: parent.right; top: search.bottom; bottom: parent.bottom; topMargin: Style.spacing }
            clip: true
            model: filtered
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Contacts")
            delegate: CheckDelegate {
                id: row
                readonly property var contactId: model.contactId
                readonly property bool member: dialog.memberIds.indexOf(String(model.contactId)) >= 0
                objectName: "addMember:" + (model.contactName || "")
                width: ListView.view.width
                visible: !member
                height: visible ? implicitHeight : 0
                text: model.contactName || ""
                checked: dialog.isChosen(contactId)
                focusPolicy: Qt.NoFocus
                Accessible.name: text
                contentItem: Text {
                    rightPadding: row.indicator.width + row.spacing
                    text: row.text
                    textFormat: Text.PlainText
                    font: row.font
                    color: Style.textPrimary
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    dialog.toggle(contactId)
                    checked = Qt.binding(function () { return dialog.isChosen(row.contactId) })
                }
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "addMembersCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            objectName: "addMembersConfirm"
            text: qsTr("Add")
            highlighted: true
            enabled: dialog.chosen.length > 0
            onClicked: {
                dialog.membersChosen(dialog.chosen)
                dialog.close()
            }
        }
    }
}
