import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The menu of an editable text (a TextField, a TextArea): cut, copy, paste,
// select all, as desktop text fields have. It opens at the right click; the
// selection stays shown while it is open and the typing goes back after.
// A field that pastes more than text (pictures, files) sets `paste`.
Menu {
    id: menu
    objectName: "textEditMenu"
    property Item target: null
    // Replaces the plain paste when set; returns whether it took the paste.
    property var paste: null
    readonly property bool secret: target && target.echoMode !== undefined && target.echoMode !== TextInput.Normal
    readonly property bool hasSelection: target ? target.selectedText !== "" : false
    readonly property bool editable: target ? !target.readOnly && target.enabled : false
    property bool keptSelection: false

    function openAt(x, y) {
        if (!target)
            return
        keptSelection = target.persistentSelection
        target.persistentSelection = true
        target.forceActiveFocus(Qt.MouseFocusReason)
        popup(target, x, y)
    }
    onClosed: {
        if (!target)
            return
        target.persistentSelection = keptSelection
        target.forceActiveFocus(Qt.PopupFocusReason)
    }

    MenuItem {
        objectName: "textEditCut"
        text: qsTr("Cut")
        enabled: menu.editable && menu.hasSelection && !menu.secret
        onTriggered: menu.target.cut()
    }
    MenuItem {
        objectName: "textEditCopy"
        text: qsTr("Copy")
        enabled: menu.hasSelection && !menu.secret
        onTriggered: menu.target.copy()
    }
    MenuItem {
        objectName: "textEditPaste"
        text: qsTr("Paste")
        enabled: menu.editable && (menu.paste !== null || menu.target.canPaste)
        onTriggered: {
            if (!(menu.paste && menu.paste()))
                menu.target.paste()
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "textEditSelectAll"
        text: qsTr("Select all")
        enabled: menu.target ? menu.target.length > 0 && menu.target.selectedText.length < menu.target.length : false
        onTriggered: menu.target.selectAll()
    }
}
