// What the replay library takes as a tune, written once for every face that reads tune files
// (the core, sndhtool, the C library, the GStreamer plug-in, the Windows DLL and the browser):
// the largest tune, the packed formats, and where the sub-tune count may stand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace replay {

// The largest tune, as stored or once unpacked: the room the machine gives a tune in its 4 MiB of
// RAM, from the load address $20000 up to the pool that the tune's Malloc calls take from. A file
// larger than this is refused before it is read or unpacked.
inline constexpr size_t maxTuneBytes = 0x300000; // 3 MiB

// Packed tunes: only the "ICE!" format (12-byte header: the magic, the packed size with the header
// and the unpacked size, both 32-bit big-endian). The older packer's files, marked "Ice!", store
// their stream differently; they are refused as broken packed data by every face alike.
inline constexpr char iceMagic[] = "ICE!";
inline constexpr char olderIceMagic[] = "Ice!";
inline constexpr size_t packMagicBytes = 4;

// The sub-tune count "##nn" counts only where a tag starts in the header's walk (never inside the
// text of TITL, COMM or another text tag). When a tag whose size depends on the count (TIME, FRMS,
// "#!SN", a FLAG table) comes before any "##", or the walk stops at something it cannot read, the
// first "##nn" from there on is taken.
inline constexpr char subtuneCountTag[] = "##";

} // namespace replay
