#pragma once

#include <QByteArray>
#include <QVector>

// FreeType runs a TrueType face's control value program ("prep") again on
// the first hinted glyph after every size request, even a request for the
// size already set, and Qt requests the unscaled size before every outline it
// reads: Qt Quick's distance-field glyph caches read one for each new glyph,
// on the render thread, while the interface thread waits for the frame.
// The Lato faces begin that program by turning their hinting off above 200
// pixels per em, then go on to prepare the hinting they have just turned
// off: about 0.15 ms for each such glyph, against 5 us for its outline.
//
// The shortcut ends the program right after that switch when it turns the
// hinting off. At those sizes nothing of the rest is ever read (a glyph loads
// as unhinted), and at every other size the program runs as it always did,
// so every glyph at every size loads exactly as before.
namespace PrepShortcut {

struct Edit
{
    qint64 offset = 0;
    QByteArray bytes;
};

// What to overwrite in the face of `size` bytes at `data` to give it the
// shortcut. Nothing when it is no TrueType face, its program does not begin
// with that switch or already has the shortcut, or its table has no two
// bytes of padding to grow into.
QVector<Edit> editsFor(const char* data, qint64 size);

// The face with the shortcut, or the face as it is.
QByteArray withShortcut(const QByteArray& face);

// Gives the shortcut to a face that lies in a segment of the program or of
// one of its libraries, such as the data of an uncompressed resource; the
// pages it changes become the process's own copies, the rest stays shared.
// False, and the face untouched, when there is nothing to do or its memory
// is not such a segment's.
bool applyInPlace(const uchar* data, qint64 size);

}  // namespace PrepShortcut
