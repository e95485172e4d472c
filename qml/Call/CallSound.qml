import QtQuick 2.15
import QtMultimedia 5.15
import com.desktop.project 1.0

// A call's sound, in a file of its own: its unit and the multimedia plugin
// are then loaded at the first sound, not with the main view. The sound
// effect itself is made only where the machine has an audio output: one
// made without a sound server tries to reach it at once and again every
// 30 s for as long as the program runs, each try a warning.
QtObject {
    id: sound
    objectName: "callSoundPlayer"
    // "dialing", "ringing", "busy", "ending" or "reconnecting".
    property string name: ""
    property bool looped: false
    readonly property url source: name !== "" ? "qrc:/qml/imports/com/desktop/target/sounds/" + name + ".wav" : ""
    readonly property int loops: looped ? SoundEffect.Infinite : 1
    property SoundEffect effect: null
    // Set at the first sound when there is no output: it is not asked again,
    // so the log says it once.
    property bool silent: false

    function play() {
        if (effect === null && !silent) {
            if (AppUtils.hasAudioOutput()) {
                effect = effectComponent.createObject(sound)
            } else {
                silent = true
                console.warn("Call sounds are off: no audio output")
            }
        }
        if (effect !== null)
            effect.play()
    }
    function stop() {
        if (effect !== null)
            effect.stop()
    }

    readonly property Component effectComponent: Component {
        SoundEffect {
            source: sound.source
            loops: sound.loops
            volume: 0.5
        }
    }
}
