/*
 * orvane_producer.h: the C interface of the OrvaneAB producer library.
 *
 * A renderer written in any language feeds a progressive render to a Java
 * program through it. The Java side (OrvaneABLibrary, driven through
 * ABConnectionJNI) creates two shared images by name: image B, into which
 * the producer delivers one batch of samples at a time, and image A, into
 * which the Java side folds every batch as a sample-weighted mean and where
 * it marks the tiles that need no more samples. This interface attaches to
 * both, delivers batches into B and reads A's verdicts:
 *
 *     orvane_producer* producer;
 *     if (orvane_producer_attach("renderA", NULL, "renderB", "renderB.lock", 10000, &producer)
 *         != ORVANE_PRODUCER_OK) {
 *         fprintf(stderr, "%s\n", orvane_producer_last_error_message());
 *         return 1;
 *     }
 *     ... for each batch: fill an orvane_producer_batch, then
 *     orvane_producer_deliver(producer, &batch, NULL, &receipt, NULL);
 *     ... until receipt.progress reaches 1.0 ...
 *     orvane_producer_detach(producer);
 *
 * The picture. Its width W and height H are multiples of 16, and it is held
 * as 16 x 16 tiles: tile t covers the pixels
 *     x = 16 * (t mod (W / 16)) ... + 15,  y = 16 * (t div (W / 16)) ... + 15
 * with y counted upwards from the bottom row (tile 0 is the bottom-left
 * tile). A renderer whose rows run downwards gives its row r as
 * y = H - 1 - r, or passes ORVANE_PRODUCER_ROWS_TOP_DOWN to the helpers
 * below, which convert. Within a tile the 256 pixels are in Z (Morton)
 * order: pixel (x, y) of the tile, 0 <= x, y < 16, is element
 *     spread(x) | spread(y) << 1,  spread(v) = bit i of v moved to bit 2i,
 * so elements 0, 1, 2, 3, 4 are the pixels (0,0), (1,0), (0,1), (1,1), (2,0).
 *
 * A batch. For every tile it delivers, per pixel: the mean colour of this
 * batch's samples (red, green, blue, and a fourth value carried along, 0 if
 * unused) and the second moment, the mean of the square of each sample's
 * largest colour channel max(r, g, b); and for the whole batch the number
 * of samples per pixel. orvane_producer_reduce_samples and
 * orvane_producer_gather_means make these arrays from a renderer's own
 * row-ordered buffers.
 *
 * Results. Every function that can fail returns an orvane_producer_result:
 * ORVANE_PRODUCER_OK (0) or a failure. orvane_producer_result_text gives a
 * short fixed phrase for a result, and orvane_producer_last_error_message
 * the full message of the calling thread's last failure, naming what was
 * asked (the names, the tile, the sizes). No function aborts, throws or
 * prints.
 *
 * Threads. A producer handle is used by one thread at a time, except that
 * orvane_producer_request_stop may be called from any thread (or a signal
 * handler) while the handle is attached. Delivering takes image B's lock on
 * the calling thread and releases it before returning, always.
 *
 * Names. Object names are the bytes the Java side's library names its
 * objects with: the "modified UTF-8" of the Java String passed to create().
 * For names of ASCII characters other than NUL they are the characters
 * themselves; see docs/shared-objects.md for the rest.
 *
 * Stability. Functions, types and result values keep their meaning and
 * their binary form across versions of the same major version (in 0.x, the
 * same minor version); new ones are only ever added. The library exports
 * these functions and nothing else.
 */
#ifndef ORVANE_PRODUCER_H
#define ORVANE_PRODUCER_H

#include <stddef.h>
#include <stdint.h>

#include <orvane/producer/version.h>

/* What the library exports. On Windows its module definition names the
   exports, so declarations need no mark there. */
#if !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_PRODUCER_C_API __attribute__((visibility("default")))
#else
#define ORVANE_PRODUCER_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The tile edge in pixels and the elements of one tile. */
#define ORVANE_PRODUCER_TILE_EDGE 16
#define ORVANE_PRODUCER_TILE_ELEMENTS 256

/* ------------------------------------------------------------------------
 * Results
 * ------------------------------------------------------------------------ */

typedef enum orvane_producer_result {
    ORVANE_PRODUCER_OK = 0,
    /* A null pointer where one is needed, or a count out of range. */
    ORVANE_PRODUCER_INVALID_ARGUMENT = 1,
    /* Attaching: the mutex or mapping of that image does not exist (yet), or
       its header does not describe a block that fits the mapping. */
    ORVANE_PRODUCER_IMAGE_A_UNAVAILABLE = 2,
    ORVANE_PRODUCER_IMAGE_B_UNAVAILABLE = 3,
    /* A and B describe pictures of different dimensions (also seen for a
       moment while the Java side is creating them). Nothing was written. */
    ORVANE_PRODUCER_DIMENSIONS_DIFFER = 4,
    /* The Java side created both images again with other dimensions under
       the same names. Nothing was written: detach, attach again, render for
       the new dimensions. */
    ORVANE_PRODUCER_DIMENSIONS_CHANGED = 5,
    /* Image B's lock was not acquired within the lock timeout. */
    ORVANE_PRODUCER_LOCK_TIMED_OUT = 6,
    /* Waiting for image B's lock failed in the operating system. */
    ORVANE_PRODUCER_LOCK_FAILED = 7,
    /* B still held an unconsumed batch when the consumption timeout ran
       out: the Java side is not folding batches. Nothing was written. */
    ORVANE_PRODUCER_CONSUMPTION_TIMED_OUT = 8,
    /* orvane_producer_request_stop ended the wait. Nothing was written. */
    ORVANE_PRODUCER_STOPPED = 9,
    /* The batch as given cannot be written; nothing was written. */
    ORVANE_PRODUCER_TILE_OUT_OF_RANGE = 10,
    ORVANE_PRODUCER_TILE_REPEATED = 11,
    ORVANE_PRODUCER_SAMPLES_NOT_POSITIVE = 12,
    ORVANE_PRODUCER_VALUE_NOT_FINITE = 13,
    /* A buffer layout or picture size that cannot be (channels other than 3
       or 4, dimensions not positive multiples of 16, unknown orders). */
    ORVANE_PRODUCER_LAYOUT_INVALID = 14,
    /* A buffer that does not hold exactly the floats its description says,
       or an output buffer too small. */
    ORVANE_PRODUCER_BUFFER_SIZE_WRONG = 15,
    /* A name that is not well-formed UTF-8 text. */
    ORVANE_PRODUCER_NAME_NOT_UTF8 = 16,
    ORVANE_PRODUCER_OUT_OF_MEMORY = 17,
    /* Something the library did not expect; the message says what. */
    ORVANE_PRODUCER_INTERNAL_ERROR = 18
} orvane_producer_result;

/* A short fixed phrase for a result ("lock on image B timed out"); for a
   value this version does not know, "unknown result". Never null. */
ORVANE_PRODUCER_C_API const char* orvane_producer_result_text(orvane_producer_result result);

/* The message of the last failure of a call of this interface on the calling
   thread, such as
     orvane_producer_attach: image A cannot be attached (A: mapping "renderA",
     mutex "mutexA_unused"; B: mapping "renderB", mutex "renderB.lock";
     shm_open: No such file or directory (errno 2))
   (on one line; where an image cannot be attached it ends with the system
   call that refused it and why), or "" when that call succeeded. Valid until
   the thread's next call. */
ORVANE_PRODUCER_C_API const char* orvane_producer_last_error_message(void);

/* ------------------------------------------------------------------------
 * Version
 * ------------------------------------------------------------------------ */

/* The version of the library the program runs with, as
   ORVANE_PRODUCER_VERSION_NUMBER and ORVANE_PRODUCER_VERSION_STRING give
   that of the header it was compiled with. */
ORVANE_PRODUCER_C_API uint32_t orvane_producer_version_number(void);
ORVANE_PRODUCER_C_API const char* orvane_producer_version_string(void);

/* ------------------------------------------------------------------------
 * Attaching
 * ------------------------------------------------------------------------ */

typedef struct orvane_producer orvane_producer;

/* Opens the Java side's two images by name, never creating anything: the
   mapping and mutex of A and of B as passed to create() (mutex_a null
   means "mutexA_unused", the name create() always gives it). For up to
   patience_ms milliseconds (0: one try) it tries again every 10 ms while
   the images do not exist yet or their headers disagree, as while the Java
   side is still creating them. On success *producer is the new handle. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_attach(const char* mapping_a, const char* mutex_a, const char* mapping_b,
                                              const char* mutex_b, int32_t patience_ms, orvane_producer** producer);

/* Gives up the handle and the producer's hold on both images (they live on
   while the Java side holds them). A null handle is ignored. */
ORVANE_PRODUCER_C_API void orvane_producer_detach(orvane_producer* producer);

/* The picture as it was when attached. Any out pointer may be null. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_dimensions(const orvane_producer* producer, int32_t* width, int32_t* height,
                                                  int32_t* tile_count);

/* Makes every wait of this handle, the one under way and all later ones,
   end with ORVANE_PRODUCER_STOPPED. Safe from any thread and from a signal
   handler, until the handle is detached. */
ORVANE_PRODUCER_C_API void orvane_producer_request_stop(orvane_producer* producer);

/* ------------------------------------------------------------------------
 * Image A's verdicts
 * ------------------------------------------------------------------------ */

typedef struct orvane_producer_status {
    /* Fraction of the sample budget reached, 1.0 once every tile is finished. */
    float progress;
    /* Tiles of the picture, and how many of them are finished. */
    int32_t tile_count;
    int32_t finished_count;
} orvane_producer_status;

/* Reads A's progress and finished tiles, without a lock: the reading may
   miss a tile that the union under way is finishing; delivering reads A
   again under B's lock and leaves such tiles out. finished is null, or an
   array of finished_capacity >= tile_count bytes that receives, for every
   tile t, 1 when A marks it finished (it needs no more samples), else 0. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_read_status(const orvane_producer* producer, orvane_producer_status* status,
                                                   uint8_t* finished, size_t finished_capacity);

/* ------------------------------------------------------------------------
 * Delivering
 * ------------------------------------------------------------------------ */

typedef struct orvane_producer_batch {
    /* Samples per pixel of every tile of the batch, at least 1. */
    int32_t samples_per_pixel;
    /* Entries of tiles; tile i's pixels are at color + i * 1024 and
       second_moment + i * 256, in the in-tile order described above. */
    int32_t tile_count;
    /* Tile numbers, each in 0 .. (W / 16) * (H / 16) - 1, none twice. */
    const int32_t* tiles;
    /* tile_count * 256 * 4 floats: mean red, green, blue, fourth value. */
    const float* color;
    /* tile_count * 256 floats: mean of the squared largest channel. */
    const float* second_moment;
} orvane_producer_batch;

typedef struct orvane_producer_limits {
    /* Longest single wait for image B's lock; 5000 by default. */
    int32_t lock_timeout_ms;
    /* Longest wait, in all, for the Java side to consume the batch before;
       60000 by default. */
    int32_t consumption_timeout_ms;
    /* Pause between two looks at B while it is still full, with the lock
       released; 1 by default. */
    int32_t poll_interval_ms;
} orvane_producer_limits;

#define ORVANE_PRODUCER_LIMITS_DEFAULT {5000, 60000, 1}

typedef struct orvane_producer_receipt {
    /* Tiles written into B, and tiles left out because A marks them
       finished; together the batch's tile_count. */
    int32_t delivered_count;
    int32_t dropped_count;
    /* 1 when B's lock came back abandoned (its previous holder ended
       holding it): B was cleared before this batch was written. */
    int32_t recovered_abandoned_lock;
    /* A's progress when B was free, with every earlier batch folded in. */
    float progress;
} orvane_producer_receipt;

/* Checks the batch, waits until the Java side has consumed the previous one
   (B's lock held only for each look), reads A under B's lock, leaves out
   the tiles A marks finished, and writes the rest into B as one batch.
   limits null means the defaults; receipt may be null; delivered is null
   or an array of batch->tile_count bytes receiving 1 for each tile written
   and 0 for each left out. On any failure nothing of the batch is in B and
   B's lock is not held. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_deliver(orvane_producer* producer, const orvane_producer_batch* batch,
                                               const orvane_producer_limits* limits,
                                               orvane_producer_receipt* receipt, uint8_t* delivered);

/* ------------------------------------------------------------------------
 * Making batches from a renderer's buffers
 * ------------------------------------------------------------------------ */

/* Which way a buffer's rows run. */
typedef enum orvane_producer_row_order {
    /* Row 0 is the bottom row of the picture (the image's own y). */
    ORVANE_PRODUCER_ROWS_BOTTOM_UP = 0,
    /* Row 0 is the top row: row r is the image's y = H - 1 - r. */
    ORVANE_PRODUCER_ROWS_TOP_DOWN = 1
} orvane_producer_row_order;

/* Where sample s of the pixel in column c, row r of a buffer C columns wide
   and R rows tall begins, in floats, with K floats per sample. */
typedef enum orvane_producer_sample_order {
    /* The S samples of a pixel together: ((r * C + c) * S + s) * K. */
    ORVANE_PRODUCER_PIXEL_MAJOR = 0,
    /* One whole frame per sample: ((s * R + r) * C + c) * K. */
    ORVANE_PRODUCER_FRAME_MAJOR = 1
} orvane_producer_sample_order;

typedef struct orvane_producer_sample_layout {
    /* S, at least 1; also the batch's samples_per_pixel. */
    int32_t samples_per_pixel;
    /* K: 3 (red, green, blue) or 4 (and a fourth value). */
    int32_t channels;
    /* An orvane_producer_sample_order. */
    int32_t sample_order;
    /* An orvane_producer_row_order. */
    int32_t row_order;
} orvane_producer_sample_layout;

/* The batch arrays of the tiles listed, from the samples of a whole
   width x height picture (float_count = width * height * S * K floats):
   per pixel the mean of each channel (the fourth 0 for K = 3) and the mean
   of the squared largest of red, green, blue. Sums run in double precision
   over the samples in order, each mean rounded once to float. Tile i's
   results go to color_out + i * 1024 and second_moment_out + i * 256, so
   the outputs hold tile_count * 1024 and tile_count * 256 floats. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_reduce_samples(const float* samples, size_t float_count, int32_t width,
                                                      int32_t height, const orvane_producer_sample_layout* layout,
                                                      const int32_t* tiles, int32_t tile_count, float* color_out,
                                                      float* second_moment_out);

/* The same for one tile's samples alone: a buffer of 16 x 16 pixels
   (float_count = 256 * S * K) holding that tile's pixels, columns left to
   right, rows in the layout's row order. Outputs: 1024 and 256 floats. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_reduce_tile_samples(const float* samples, size_t float_count,
                                                           const orvane_producer_sample_layout* layout,
                                                           float* color_out, float* second_moment_out);

/* The batch arrays of the tiles listed, from per-pixel means a renderer
   accumulated itself: color holds `channels` (3 or 4) floats per pixel,
   second_moment one, pixel after pixel, rows in row_order. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_gather_means(const float* color, size_t color_float_count,
                                                    const float* second_moment, size_t second_moment_float_count,
                                                    int32_t width, int32_t height, int32_t channels,
                                                    int32_t row_order, const int32_t* tiles, int32_t tile_count,
                                                    float* color_out, float* second_moment_out);

/* The tile holding the renderer's pixel (x, row) of a width x height
   picture, rows in row_order, and that pixel's element within the tile. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_tile_at(int32_t x, int32_t row, int32_t width, int32_t height,
                                               int32_t row_order, int32_t* tile, int32_t* element);

/* The pixels of tile `tile`: columns *x .. *x + 15 and rows *row .. *row + 15
   in row_order. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_tile_area(int32_t tile, int32_t width, int32_t height, int32_t row_order,
                                                 int32_t* x, int32_t* row);

/* The bytes the Java side names an object with when given the text `utf8`
   (`length` bytes, not NUL-terminated): its modified UTF-8, written to out
   with a terminating NUL. *needed receives the bytes that takes, NUL
   included; ORVANE_PRODUCER_BUFFER_SIZE_WRONG when capacity is less. */
ORVANE_PRODUCER_C_API orvane_producer_result orvane_producer_java_name_from_utf8(const char* utf8, size_t length, char* out,
                                                           size_t capacity, size_t* needed);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_PRODUCER_H */
