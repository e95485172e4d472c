import QtQuick 2.15

// The translated names of the picker's countries by ISO code.
QtObject {
    readonly property var names: ({
        AR: qsTr("Argentina"), AT: qsTr("Austria"), AU: qsTr("Australia"), BE: qsTr("Belgium"),
        BR: qsTr("Brazil"), BY: qsTr("Belarus"), CA: qsTr("Canada"), CH: qsTr("Switzerland"),
        CN: qsTr("China"), CZ: qsTr("Czechia"), DE: qsTr("Germany"), DK: qsTr("Denmark"),
        ES: qsTr("Spain"), FI: qsTr("Finland"), FR: qsTr("France"), GB: qsTr("United Kingdom"),
        GR: qsTr("Greece"), IE: qsTr("Ireland"), IN: qsTr("India"), IT: qsTr("Italy"),
        JP: qsTr("Japan"), KZ: qsTr("Kazakhstan"), MX: qsTr("Mexico"), NL: qsTr("Netherlands"),
        NO: qsTr("Norway"), PL: qsTr("Poland"), PT: qsTr("Portugal"), RU: qsTr("Russia"),
        SE: qsTr("Sweden"), TR: qsTr("Turkey"), UA: qsTr("Ukraine"), US: qsTr("United States")
    })
}
