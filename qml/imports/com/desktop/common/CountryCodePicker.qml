import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import "Countries.js" as Countries

// Picks a country calling code: the list narrows to the countries whose
// name or code holds what is typed in the search field.
FocusScope {
    id: picker
    property string filter: search.text
    property string selectedCountry: ""
    property string selectedCode: ""
    readonly property alias count: list.count
    signal picked(string country, string code)

    implicitWidth: 320
    implicitHeight: 320

    CountryNames { id: names }

    function matches(entry, text) {
        const needle = text.trim().toLowerCase().replace(/^\+/, "")
        if (needle === "")
            return true
        return names.names[entry[0]].toLowerCase().indexOf(needle) >= 0 || entry[1].startsWith(needle)
    }

    readonly property var entries: {
        const all = Countries.codes.map(function (c) { return { iso: c[0], name: names.names[c[0]], code: c[1] } })
        all.sort(function (a, b) { return a.name.localeCompare(b.name) })
        return all
    }
    readonly property var filtered: {
        const text = filter
        return entries.filter(function (e) { return picker.matches([e.iso, e.code], text) })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Style.spacing
        SearchField {
            id: search
            objectName: "countrySearch"
            Layout.fillWidth: true
            focus: true
            placeholderText: qsTr("Country or code")
            KeyNavigation.down: list
            Keys.onReturnPressed: if (list.count > 0) list.itemAtIndex(0).clicked()
        }
        ListView {
            id: list
            objectName: "countryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: picker.filtered
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Countries")
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                width: ListView.view.width
                highlighted: ListView.isCurrentItem && list.activeFocus
                text: modelData.name
                Accessible.name: modelData.name + " +" + modelData.code
                contentItem: RowLayout {
                    spacing: Style.spacing
                    Text {
                        Layout.fillWidth: true
                        text: modelData.name
                        font: Style.bodyFont
                        color: Style.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        text: "+" + modelData.code
                        font: Style.bodyFont
                        color: Style.textSecondary
                    }
                }
                onClicked: {
                    picker.selectedCountry = modelData.iso
                    picker.selectedCode = modelData.code
                    picker.picked(modelData.iso, modelData.code)
                }
            }
            Text {
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("No country found")
                font: Style.bodyFont
                color: Style.textSecondary
            }
        }
    }
}
