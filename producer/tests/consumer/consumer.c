/* A renderer's first use of the C interface, in C99: the version, the tile
   layout, a tile's batch arrays from samples, a Java name, and an attach
   that finds no Java side and says so. */
#include <orvane/producer/orvane_producer.h>

#include <stdio.h>
#include <string.h>

/* Calls the library from plain C, with no test framework and no Java side, and reports through the
   exit status. Each check adds to one failure counter and lets the program run on, so a single run
   shows everything that differs. The last step is an attach that has to fail, whose message is
   checked and printed. */
static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "consumer_c: %s\n", what);
        ++failures;
    }
}

int main(void) {
    static float samples[256 * 3];
    static float color[1024];
    static float moment[256];
    orvane_producer_sample_layout layout;
    orvane_producer* producer = NULL;
    /* Starting at -1 makes an output that was never written differ from the expected values, row 0
       included. */
    int32_t tile = -1, element = -1, x = -1, row = -1;
    char name[16];
    size_t needed = 0, i;
    orvane_producer_result result;

    check(strcmp(orvane_producer_version_string(), ORVANE_PRODUCER_VERSION_STRING) == 0,
          "the library's version is not the header's");
    check(orvane_producer_version_number() == ORVANE_PRODUCER_VERSION_NUMBER, "the version numbers differ");

    /* Tile 5 of 64 x 32 is the second of the upper row: top-down rows 0 .. 15. */
    check(orvane_producer_tile_area(5, 64, 32, ORVANE_PRODUCER_ROWS_TOP_DOWN, &x, &row) == ORVANE_PRODUCER_OK &&
              x == 16 && row == 0,
          "tile 5 of 64 x 32 is not at (16, row 0) top-down");
    /* Row 28 from the top is row 3 from the bottom. Interleaving the bits of x 1 and row 3 within
       the tile gives 1 + 2 + 8 = 11. */
    check(orvane_producer_tile_at(17, 28, 64, 32, ORVANE_PRODUCER_ROWS_TOP_DOWN, &tile, &element) ==
                  ORVANE_PRODUCER_OK &&
              tile == 1 && element == 11,
          "pixel (17, row 28) top-down is not element 11 of tile 1");

    /* One sample per pixel of red 0.5, green 1, blue 0.25. */
    for (i = 0; i < 256; ++i) {
        samples[3 * i] = 0.5f;
        samples[3 * i + 1] = 1.0f;
        samples[3 * i + 2] = 0.25f;
    }
    layout.samples_per_pixel = 1;
    layout.channels = 3;
    layout.sample_order = ORVANE_PRODUCER_PIXEL_MAJOR;
    layout.row_order = ORVANE_PRODUCER_ROWS_TOP_DOWN;
    /* The count is in floats, not pixels: 256 pixels of three channels make 768. */
    result = orvane_producer_reduce_tile_samples(samples, 256 * 3, &layout, color, moment);
    /* Looks at the last pixel, at floats 1020 .. 1023. The missing fourth channel becomes 0, and
       the moment is the brightest channel squared, 1 x 1. */
    check(result == ORVANE_PRODUCER_OK && color[4 * 255] == 0.5f && color[4 * 255 + 1] == 1.0f &&
              color[4 * 255 + 3] == 0.0f && moment[255] == 1.0f,
          "the tile's batch arrays are not as expected");

    /* Two surrogates of three bytes each and the closing zero make 7. */
    check(orvane_producer_java_name_from_utf8("\xF0\x9F\x98\x80", 4, name, sizeof name, &needed) ==
                  ORVANE_PRODUCER_OK &&
              needed == 7 && strcmp(name, "\xED\xA0\xBD\xED\xB8\x80") == 0,
          "the Java name bytes are wrong");

    result = orvane_producer_attach("orvane-consumer-c-test-no-such-image", NULL,
                                    "orvane-consumer-c-test-no-such-image-B",
                                    "orvane-consumer-c-test-no-such-image-B.lock", 0, &producer);
    check(result == ORVANE_PRODUCER_IMAGE_A_UNAVAILABLE && producer == NULL,
          "attaching to images nobody created did not fail as image A missing");
    check(strstr(orvane_producer_last_error_message(), "orvane-consumer-c-test-no-such-image") != NULL,
          "the message does not name the image");
    printf("attach: %s\n", orvane_producer_last_error_message());
    /* The attach failed, so this passes null. */
    orvane_producer_detach(producer);

    printf("producer C library %s: %s\n", orvane_producer_version_string(), failures == 0 ? "as expected" : "FAILED");
    return failures == 0 ? 0 : 1;
}
