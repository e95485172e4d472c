import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0

// The versions and the server in use, for a support request; copied as text
// with one click.
SettingsPage {
    id: page
    title: qsTr("Technical information")

    TechnicalInfoModel { id: info; objectName: "technicalInfo" }

    function asText() {
        let lines = []
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row)
                lines.push(row.label + ": " + row.value)
        }
        return lines.join("\n")
    }

    Repeater {
        id: rows
        model: info
        SettingsValueRow {
            objectName: "technicalRow:" + index
            label: model.key || ""
            value: model.value || ""
        }
    }
    Button {
        objectName: "copyTechnicalInfo"
        x: Style.spacingLarge
        iconName: "copy_20"
        text: qsTr("Copy")
        onClicked: {
            Clipboard.content = page.asText()
            if (page.toasts)
                page.toasts.show(qsTr("The information is copied."))
        }
    }
}
