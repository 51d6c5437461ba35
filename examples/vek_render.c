/*
 * vek_render SONG OUT.wav [RATE]: renders a VEK or XM song once through into
 * a 16-bit stereo WAV file with libvek, printing what it plays.
 *
 *   cc vek_render.c $(pkg-config --cflags --libs vek) -o vek_render
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vek/vek.h>

/* Writes a WAV header for zero frames, appends blocks until the player returns none, then seeks
   back and rewrites the header with the counted total, so the output must be seekable. Once the
   song is open, each exit path closes the player. */
static void put_u16(FILE* f, uint32_t v) {
    fputc((int)(v & 0xFF), f);
    fputc((int)(v >> 8 & 0xFF), f);
}

/* Low half first: 44100 (0xAC44) goes out as 44 AC 00 00. */
static void put_u32(FILE* f, uint32_t v) {
    put_u16(f, v & 0xFFFF);
    put_u16(f, v >> 16);
}

/* The 44-byte header of a 16-bit stereo PCM WAV file of `frames` frames. */
static void write_header(FILE* f, uint32_t rate, uint32_t frames) {
    const uint32_t data = frames * 4;
    fwrite("RIFF", 1, 4, f);
    /* The RIFF size leaves out its own 8-byte chunk header, hence 44 - 8 = 36 plus the data. */
    put_u32(f, 36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    put_u32(f, 16);
    put_u16(f, 1); /* PCM */
    put_u16(f, 2);
    put_u32(f, rate);
    put_u32(f, rate * 4);
    put_u16(f, 4);
    put_u16(f, 16);
    fwrite("data", 1, 4, f);
    put_u32(f, data);
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s SONG OUT.wav [RATE]\n", argv[0]);
        return 2;
    }
    char message[512];
    vek_player* player = NULL;
    if (vek_open_path(argv[1], NULL, &player, message, sizeof message) != VEK_OK) {
        fprintf(stderr, "%s\n", message);
        return 1;
    }
    const uint32_t rate = argc == 4 ? (uint32_t)strtoul(argv[3], NULL, 10) : 44100;
    if (vek_set_output_rate(player, rate) != VEK_OK) {
        fprintf(stderr, "%s\n", vek_error_message(player));
        vek_close(player);
        return 2;
    }
    vek_info info;
    info.size = sizeof info;
    if (vek_get_info(player, &info) == VEK_OK)
        printf("\"%s\": %u channels, %u orders, %.1f s\n", info.title, info.channels, info.orders, info.pass_seconds);

    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        vek_close(player);
        return 1;
    }
    write_header(out, rate, 0);
    int16_t frames[2 * 4096];
    size_t got = 0;
    uint32_t total = 0;
    /* Stands for no order yet, so the first block prints its position. */
    uint32_t last_order = UINT32_MAX;
    vek_status status;
    while ((status = vek_render_s16(player, frames, 4096, &got)) == VEK_OK && got > 0) {
        /* got counts frames, each two samples. */
        fwrite(frames, sizeof frames[0], 2 * got, out);
        total += (uint32_t)got;
        vek_readings readings;
        readings.size = sizeof readings;
        vek_get_readings(player, &readings);
        /* Checked once per block, about 93 ms for 4096 frames at 44100, so a shorter order can
           pass unprinted. */
        if (readings.order != last_order) {
            printf("%7.2f s  order %u, pattern %u\n", readings.seconds, readings.order, readings.pattern);
            last_order = readings.order;
        }
    }
    if (status != VEK_OK) fprintf(stderr, "%s\n", vek_error_message(player));
    /* The second header has the same length, so it replaces the first without touching the
       samples. */
    fseek(out, 0, SEEK_SET);
    write_header(out, rate, total);
    /* fclose stands first so that it runs even after a render error; it also reports failures in
       flushing buffered data. */
    const int failed = fclose(out) != 0 || status != VEK_OK;
    vek_close(player);
    return failed ? 1 : 0;
}
