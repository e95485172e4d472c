import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A page of a side panel with the common header.
Page {
    id: page
    property alias headerItem: panelHeader
    property bool backVisible: false
    signal backClicked()
    header: PanelHeader {
        id: panelHeader
        title: page.title
        backVisible: page.backVisible
        onBackClicked: page.backClicked()
    }
    Keys.onEscapePressed: function (event) {
        if (backVisible) { page.backClicked(); event.accepted = true } else { event.accepted = false }
    }
}
