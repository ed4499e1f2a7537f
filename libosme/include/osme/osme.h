/* libosme: plays Atari ST chip music in the SNDH format (plain or ICE-packed) on an emulated
 * STE and gives 16-bit or float stereo PCM.
 *
 * A tune plays for the length its FRMS (else TIME) tag gives, at most an hour, fading out over
 * the last two seconds; a sub-tune without a tagged length plays for up to three minutes and,
 * once it has made a sound, ends early when it has been silent for four seconds (silence before
 * the first sound never ends it). osme_set_length() changes that. These are the lengths and the
 * samples of `sndhtool render` and of every other face of the replay library.
 *
 * Every function that can fail returns a status: OSME_OK (0) or one of the negative values
 * below, never an abort. A handle is not thread-safe except osme_level(), which may be called
 * from any thread while another renders. */
#ifndef OSME_OSME_H
#define OSME_OSME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OSME_BUILDING) && defined(__GNUC__)
#define OSME_API __attribute__((visibility("default")))
#else
#define OSME_API
#endif

#define OSME_VERSION_MAJOR 1
#define OSME_VERSION_MINOR 0
#define OSME_VERSION_PATCH 0

/* Statuses. */
#define OSME_OK 0
#define OSME_NO_DATA (-1)       /* no bytes given (null data or size 0) */
#define OSME_BROKEN_PACK (-2)   /* "ICE!" header or packed stream broken */
#define OSME_NOT_SNDH (-3)      /* no SNDH header */
#define OSME_TOO_LARGE (-4)     /* does not fit the machine's memory */
#define OSME_BAD_SUBTUNE (-5)   /* sub-tune outside 1..count */
#define OSME_INIT_FAULT (-6)    /* the tune's init raised an exception */
#define OSME_INIT_TIMEOUT (-7)  /* the tune's init did not return in time */
#define OSME_BAD_RATE (-9)      /* output rate outside OSME_MIN_RATE..OSME_MAX_RATE */
#define OSME_NULL_HANDLE (-20)  /* the handle is null */
#define OSME_NULL_POINTER (-21) /* an output pointer is null */
#define OSME_BAD_ARGUMENT (-22) /* a number out of its range */
#define OSME_NO_MEMORY (-23)    /* memory ran out */

#define OSME_MIN_RATE 32000
#define OSME_MAX_RATE 62000
#define OSME_MAX_SUBTUNES 99
#define OSME_MAX_TUNE_BYTES 0x300000 /* the largest tune, as stored or unpacked (3 MiB) */

/* Voice mask bits: the sound chip's voices A, B and C and the STE's DMA sound. */
#define OSME_VOICE_A 1u
#define OSME_VOICE_B 2u
#define OSME_VOICE_C 4u
#define OSME_VOICE_DMA 8u
#define OSME_VOICES_ALL 15u

/* Texts of a tune's header (osme_tag). */
#define OSME_TAG_TITLE 0
#define OSME_TAG_COMPOSER 1
#define OSME_TAG_RIPPER 2
#define OSME_TAG_CONVERTER 3
#define OSME_TAG_YEAR 4

typedef struct osme_tune osme_tune;

/* "1.0.0". */
OSME_API const char* osme_version(void);
/* One line saying what a status means; "unknown status" for other numbers. */
OSME_API const char* osme_status_text(int status);

/* Whether the bytes hold an SNDH tune (plain or ICE-packed), read from its header without
 * running it: OSME_OK, OSME_NO_DATA, OSME_BROKEN_PACK or OSME_NOT_SNDH. */
OSME_API int osme_probe(const void *data, size_t size);
/* Loads a tune (the bytes are copied) and starts a sub-tune (1-based; 0: the tune's default) at
 * `rate` frames per second. Returns the handle, or NULL with the reason in *status (status may be
 * NULL). */
OSME_API osme_tune* osme_open(const void* data, size_t size, int subtune, int rate, int* status);
/* Frees the handle; NULL is allowed. */
OSME_API void osme_close(osme_tune* tune);

/* Render interleaved stereo frames (left, right). *written (may be NULL) gets the frames made:
 * fewer than asked only at the tune's end, 0 after it. Float samples are in [-1, 1). */
OSME_API int osme_render_s16(osme_tune* tune, int16_t* out, size_t frames, size_t* written);
OSME_API int osme_render_f32(osme_tune* tune, float* out, size_t frames, size_t* written);

/* Starts another sub-tune of the same tune (0: the default) from its beginning. When it fails
 * (its init crashes, say), nothing plays: the sub-tune before it is not resumed, rendering gives
 * no frames and the position and length are 0 until a select succeeds. */
OSME_API int osme_select(osme_tune* tune, int subtune);
/* Moves to frame `frame` of the current sub-tune: forward by rendering, backward by starting the
 * sub-tune again and rendering forward. A frame past the end leaves the tune at its end. */
OSME_API int osme_seek(osme_tune* tune, uint64_t frame);
/* Frames made since the sub-tune started. */
OSME_API int osme_position(const osme_tune* tune, uint64_t* frame);
/* Frames the current sub-tune gives in all. For a sub-tune that ends on silence this plays it
 * through once on a second machine (up to three minutes of sound, well under a second of work);
 * the answer is kept. */
OSME_API int osme_length(osme_tune* tune, uint64_t* frames);
/* Plays `seconds` (> 0, at most 3600) with `fade_seconds` of fade-out instead of the tags' length;
 * seconds 0 goes back to the tags' length and the silence rule. Applies from the next
 * osme_select() or backward seek; call it before rendering to have it from the start. */
OSME_API int osme_set_length(osme_tune* tune, double seconds, double fade_seconds);

/* Header texts (never NULL; "" when absent) and sub-tunes. */
OSME_API const char* osme_tag(const osme_tune* tune, int tag);
/* Name of a sub-tune (1-based) from the "!#SN" tag; "" when it has none. */
OSME_API const char* osme_subtune_name(const osme_tune* tune, int subtune);
OSME_API int osme_subtune_count(const osme_tune* tune);   /* 1..99, or a negative status */
OSME_API int osme_default_subtune(const osme_tune* tune); /* 1..count, or a negative status */
OSME_API int osme_current_subtune(const osme_tune* tune); /* 1..count, or a negative status */
/* Tagged length of a sub-tune (1-based) in seconds (FRMS first, then TIME); 0 when untagged. */
OSME_API int osme_subtune_seconds(const osme_tune* tune, int subtune, double* seconds);
/* Play calls per second, and whether the bytes were ICE-packed. */
OSME_API int osme_play_rate(const osme_tune* tune);
OSME_API int osme_is_packed(const osme_tune* tune);
OSME_API int osme_output_rate(const osme_tune* tune);

/* The sources heard (OSME_VOICE_* bits, not 0); kept across osme_select() and seeks. */
OSME_API int osme_set_voices(osme_tune* tune, unsigned mask);
/* Level 0..15 of voice 0, 1 or 2 in the sound rendered last, or a negative status. */
OSME_API int osme_level(const osme_tune* tune, int voice);

#ifdef __cplusplus
}
#endif

#endif
