#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "card/gus_card.h"
#include "card/mix_thread.h"
#include "card/gus_registers.h"
#include "fuzz/byte_reader.h"
#include "fuzz/inputs.h"
#include "machine/audio_out.h"

namespace vek::fuzz {

namespace {

using machine::Ticks;

constexpr uint16_t kBase = 0x240;
// The program stops once this much of the card's time has passed: about
// 2200 frames at the card's fastest rate, so every input really mixes but
// none for long.
constexpr Ticks kTimeBudget = machine::kTimerInputHz / 20;

// Everything the card gave: its output frames, with the voice count of
// each block, and what every read answered.
struct Heard : machine::AudioOut {
    std::vector<int16_t> samples;
    std::vector<uint32_t> voices_per_frame;
    std::vector<uint16_t> reads;
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
        voices_per_frame.insert(voices_per_frame.end(), frames, active_voices);
    }
};

// The ways of running the program. The reference run hands out its frames
// after every operation (each voice brought up to date before the next
// access) and renders with plain code; the deferred one lets the card defer
// its voices and use the host's vector gathers where it has them; the
// split one does that too with the mixing split off onto a copy of the
// card (replayed at once, in batches of a few frames: the program's first
// byte tells how many).
enum class Way { kReference, kDeferred, kSplit };

// Operations from this value up are the runs of accesses that the machine
// may hand to the card in one call: a delay loop's unused reads, a busy
// wait's rounds, an upload's pairs. The reference run makes every access
// of them one by one, each a bus cycle after the one before; the others
// let the card take them at once where it can.
constexpr uint8_t kFirstRunOp = 0xF0;

void run_of_accesses(card::GusCard& gus, ByteReader& p, Ticks& now, Heard& heard, Way way, uint8_t op) {
    const bool one_by_one = way == Way::kReference;
    switch (op % 3) {
        case 0: {  // a delay loop's reads of a port whose values are not used
            const uint16_t port = uint16_t(kBase + (p.u8() & 1 ? card::kPortDram : card::kPortDataHigh));
            const uint32_t count = 1u + p.u8() % 16;
            if (one_by_one || !gus.in8_repeated(port, count, now)) {
                for (uint32_t i = 0; i < count; ++i) {
                    (void)gus.in8(port, now + i);
                    if (one_by_one) gus.flush();
                }
            }
            now += count;
            break;
        }
        case 1: {  // a busy wait: a register selected and read again and again
            const uint8_t voice = p.u8(), reg = p.u8();
            const uint64_t rounds = 1u + p.u8();
            gus.out8(kBase + card::kPortVoiceSelect, voice, now++);
            uint16_t last_read = 0;
            for (uint64_t r = 0; r < rounds;) {
                if (!one_by_one && r > 0) {
                    const uint64_t n = gus.repeat_polls(uint16_t(kBase + card::kPortRegisterSelect), reg,
                                                        uint16_t(kBase + card::kPortDataHigh), now, rounds - r);
                    heard.reads.insert(heard.reads.end(), n, last_read);
                    now += 2 * n;
                    r += n;
                    if (r == rounds) break;
                }
                gus.out8(kBase + card::kPortRegisterSelect, reg, now);
                last_read = gus.in8(kBase + card::kPortDataHigh, now + 1);
                heard.reads.push_back(last_read);
                now += 2;
                ++r;
                if (one_by_one) gus.flush();
            }
            break;
        }
        default: {  // an upload's block: the address's upper bits, then address and byte pairs
            const uint32_t address = p.u16() | uint32_t(p.u8()) << 16;
            std::vector<uint8_t> bytes(1u + p.u8() % 16);
            for (uint8_t& b : bytes) b = p.u8();
            gus.out8(kBase + card::kPortRegisterSelect, card::kDramAddressHigh, now);
            gus.out8(kBase + card::kPortDataHigh, uint8_t(address >> 16), now);
            gus.out8(kBase + card::kPortRegisterSelect, card::kDramAddressLow, now);
            if (one_by_one) {
                for (size_t i = 0; i < bytes.size(); ++i) {
                    gus.out16(kBase + card::kPortDataLow, uint16_t(address + i), now + 2 * i);
                    gus.out8(kBase + card::kPortDram, bytes[i], now + 2 * i + 1);
                    gus.flush();
                }
            } else {
                gus.out_address_data_run(kBase + card::kPortDataLow, uint16_t(address), kBase + card::kPortDram,
                                         bytes.data(), bytes.size(), now);
            }
            now += 2 * bytes.size();
            break;
        }
    }
}

Heard run(std::span<const uint8_t> program, Way way) {
    Heard heard;
    card::GusCard gus(kBase);
    gus.set_audio_out(&heard);
    const bool reference = way == Way::kReference;
    gus.set_vector_fetch(!reference);
    std::optional<card::MixThread> mixing;
    if (way == Way::kSplit)
        mixing.emplace(gus, card::MixThreadOptions{.batch_frames = 1u + (program.empty() ? 0u : program[0] % 64u),
                                                   .own_thread = false});
    ByteReader p(program);
    Ticks now = 0;
    const auto select = [&](uint8_t voice, uint8_t reg) {
        gus.out8(kBase + card::kPortVoiceSelect, voice, now);
        gus.out8(kBase + card::kPortRegisterSelect, reg, now);
    };
    while (!p.done() && now < kTimeBudget) {
        const uint8_t op = p.u8();
        if (op >= kFirstRunOp) {
            run_of_accesses(gus, p, now, heard, way, op);
            if (reference) gus.flush();
            continue;
        }
        switch (op % 6) {
            case 0: {  // a register, 16 bits
                const uint8_t voice = p.u8(), reg = p.u8();
                select(voice, reg);
                gus.out16(kBase + card::kPortDataLow, p.u16(), now);
                break;
            }
            case 1: {  // a register, its high (8-bit) byte
                const uint8_t voice = p.u8(), reg = p.u8();
                select(voice, reg);
                gus.out8(kBase + card::kPortDataHigh, p.u8(), now);
                break;
            }
            case 2: {  // a read, both widths
                const uint8_t voice = p.u8(), reg = p.u8();
                select(voice, reg);
                heard.reads.push_back(gus.in16(kBase + card::kPortDataLow, now));
                heard.reads.push_back(gus.in8(kBase + card::kPortDataHigh, now));
                break;
            }
            case 3: {  // bytes into card memory from a 20-bit address on
                const uint32_t address = p.u16() | uint32_t(p.u8()) << 16;
                const uint32_t count = p.u8();
                for (uint32_t i = 0; i < count && !p.done(); ++i) {
                    const uint32_t a = address + i;
                    select(0, card::kDramAddressLow);
                    gus.out16(kBase + card::kPortDataLow, uint16_t(a), now);
                    select(0, card::kDramAddressHigh);
                    gus.out8(kBase + card::kPortDataHigh, uint8_t(a >> 16), now);
                    gus.out8(kBase + card::kPortDram, p.u8(), now);
                }
                break;
            }
            case 4: {  // time passes
                const Ticks wanted = Ticks(p.u16()) << (p.u8() & 7);
                now += std::min(wanted, kTimeBudget - now);
                gus.advance_to(now);
                break;
            }
            default: {  // any port of the card's two windows
                const uint8_t port = p.u8();
                const uint16_t at = uint16_t(kBase + (port & 0x80 ? card::kHighWindow : card::kLowWindow) + (port & 15));
                if (port & 0x40) heard.reads.push_back(gus.in8(at, now));
                else gus.out8(at, p.u8(), now);
                break;
            }
        }
        if (reference) gus.flush();
    }
    gus.flush();
    mixing.reset();
    return heard;
}

}  // namespace

std::string mix_input(std::span<const uint8_t> program) {
    try {
        const Heard fast = run(program, Way::kDeferred);
        const Heard plain = run(program, Way::kReference);
        if (fast.reads != plain.reads) {
            const size_t i = size_t(std::mismatch(fast.reads.begin(), fast.reads.end(), plain.reads.begin(), plain.reads.end()).first - fast.reads.begin());
            return "read " + std::to_string(i) + " answers differently with deferred rendering";
        }
        if (fast.voices_per_frame != plain.voices_per_frame)
            return "the output has other frames or rates with deferred rendering (" + std::to_string(fast.samples.size() / 2) +
                   " frames, " + std::to_string(plain.samples.size() / 2) + " brought up to date at every access)";
        if (fast.samples != plain.samples) {
            const size_t i = size_t(std::mismatch(fast.samples.begin(), fast.samples.end(), plain.samples.begin()).first - fast.samples.begin());
            return "output frame " + std::to_string(i / 2) + " differs with deferred rendering";
        }
        const Heard split = run(program, Way::kSplit);
        if (split.reads != plain.reads) return "a read answers differently with the mixing split off";
        if (split.voices_per_frame != plain.voices_per_frame || split.samples != plain.samples)
            return "the output differs with the mixing split off";
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
    return {};
}

}  // namespace vek::fuzz
