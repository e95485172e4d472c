#pragma once

// FFmpeg's libraries, opened on first use.
namespace FFmpegLibraries {

#if ZORVEK_FFMPEG_LINKED
// Linked with the program: the loader has them all.
inline bool available() { return true; }
#else
// Whether the libraries open and have every function the player calls
// (opened with the first call of any). Without them the player and the
// format check answer as for a medium they cannot read; nothing calls into
// a library that is not there.
bool available();
#endif

} // namespace FFmpegLibraries
