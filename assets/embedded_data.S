/* The program's embedded data. One blob, back to back with no gaps, in this order: launcher tune,
   the six pictures, main tune, colour records. Each tune's size is the distance to the item that
   follows it. The sizes are worked out here by the assembler. */

/* C names carry the target's label prefix (an underscore on 32-bit Windows). */
#define GLUE2(a, b) a##b
#define GLUE(a, b) GLUE2(a, b)
#define SYM(name) GLUE(__USER_LABEL_PREFIX__, name)

#if defined(__wasm__)
#define DATA_SECTION .section .rodata.embedded, "", @
#define OBJECT(name) .globl SYM(name); .type SYM(name), @object; SYM(name):
#elif defined(__ELF__)
#define DATA_SECTION .section .rodata
#define OBJECT(name) .globl SYM(name); .type SYM(name), @object; SYM(name):
#else
#define DATA_SECTION .section .rdata, "dr"
#define OBJECT(name) .globl SYM(name); SYM(name):
#endif

/* A size_t. */
#if __SIZEOF_SIZE_T__ == 8
#define SIZE(value) .quad value
#define SIZE_ALIGN 8
#else
#define SIZE(value) .long value
#define SIZE_ALIGN 4
#endif

#define RECORD(r, g, b) .long r, g, b

/* An item's size, the distance from its label to `end`, as the size_t object NAMESize.
   WebAssembly's data symbols must also say how long they are. */
#if defined(__wasm__)
#define ITEM(name, end) \
        .size SYM(name), end - SYM(name); \
        OBJECT(GLUE(name, Size)) SIZE(end - SYM(name)); \
        .size SYM(GLUE(name, Size)), SIZE_ALIGN
#else
#define ITEM(name, end) OBJECT(GLUE(name, Size)) SIZE(end - SYM(name))
#endif

        DATA_SECTION
        .balign 16
OBJECT(embeddedBlob)
OBJECT(launcherTune)
        .incbin "tunes/launcher_tune.sndh"
OBJECT(launcherFontImage)
        .incbin "images/launcher_font.bmp"
OBJECT(bandImage)
        .incbin "images/band.bmp"
OBJECT(logoImage)
        .incbin "images/logo.bmp"
OBJECT(scrollFontImage)
        .incbin "images/scroll_font.bmp"
OBJECT(bannerImage)
        .incbin "images/banner.bmp"
OBJECT(splashImage)
        .incbin "images/splash.bmp"
OBJECT(mainTune)
        .incbin "tunes/main_tune.sndh"
OBJECT(colourRecordBytes)
#include "colour_records.inc"
embeddedBlobEnd:

/* The colour records again, aligned, for reading as 32-bit integers. */
        .balign 4
OBJECT(colourRecords)
#include "colour_records.inc"

OBJECT(appIconFile)
        .incbin "icon/app.ico"
appIconFileEnd:

        .balign SIZE_ALIGN
ITEM(launcherTune, SYM(launcherFontImage))
ITEM(launcherFontImage, SYM(bandImage))
ITEM(bandImage, SYM(logoImage))
ITEM(logoImage, SYM(scrollFontImage))
ITEM(scrollFontImage, SYM(bannerImage))
ITEM(bannerImage, SYM(splashImage))
ITEM(splashImage, SYM(mainTune))
ITEM(mainTune, SYM(colourRecordBytes))
ITEM(embeddedBlob, embeddedBlobEnd)
ITEM(appIconFile, appIconFileEnd)

#if defined(__wasm__)
        .size SYM(colourRecordBytes), embeddedBlobEnd - SYM(colourRecordBytes)
        .size embeddedBlobEnd, 0
        .size SYM(colourRecords), SYM(appIconFile) - SYM(colourRecords)
        .size appIconFileEnd, 0
#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
