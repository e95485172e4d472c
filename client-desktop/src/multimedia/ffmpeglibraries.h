#pragma once

// FFmpeg's libraries are opened on their first use rather than with the
// program: linked in, they and the hundred libraries their codecs need were
// loaded and relocated before main, and every library opened after them (Qt's
// plugins, the GL driver) had its symbols looked up through all of them,
// which cost the window's start more than a bare engine's whole start.
// The calls the player makes are defined in ffmpeglibraries.cpp with FFmpeg's
// own declarations, so that its code calls FFmpeg as if it were linked.
namespace FFmpegLibraries {

// Opens the libraries (once; the first caller waits for it). A library that
// cannot be opened ends the program, as it would have at its start.
void load();

// Opens them on a thread of its own, so that the first media item does not
// wait for them.
void loadInBackground();

} // namespace FFmpegLibraries
