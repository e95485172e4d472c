import QtQuick 2.15
import QtMultimedia 5.15

// A call's sound, in a file of its own: its unit, the multimedia plugin and
// the audio output are then loaded at the first sound, not with the main
// view.
SoundEffect {
    objectName: "callSoundPlayer"
    // "dialing", "ringing", "busy", "ending" or "reconnecting".
    property string name: ""
    property bool looped: false
    source: name !== "" ? "qrc:/qml/imports/com/desktop/target/sounds/" + name + ".wav" : ""
    loops: looped ? SoundEffect.Infinite : 1
    volume: 0.5
}
