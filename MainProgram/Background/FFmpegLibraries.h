#pragma once

// The video stack is not linked into the launcher: its libraries (and the hundred others they
// bring) would cost every start the time to load them, while most starts show no video for a
// while and some never. The decoder's calls go through forwarders that open the libraries the
// first time a video is to be played, on the decoder's thread.
namespace FFmpegLibraries {

// Opens the libraries once; true when all of them and every function the decoder calls were
// found. Safe from any thread; later calls return the first answer.
bool load();

} // namespace FFmpegLibraries
