/*
 * Describes an XM file in two passes. The first reads the module and copies its own values; the
 * second converts the same bytes and describes the resulting VEK file, to learn where the samples
 * land in card memory. Only a file that cannot be read gives an error: when the conversion fails,
 * the description is still returned, with the reason among its notes and the card fields at their
 * defaults.
 */
#include "format/xm_info.h"

#include <set>

#include "format/xm_reader.h"

namespace vek::format {

namespace {

InfoEnvelope envelope_of(const XmEnvelope& e) {
    InfoEnvelope out;
    out.enabled = e.on();
    // XM points already hold absolute positions, as InfoEnvelope wants, and values are shown as
    // read, without the converter's limit of 64.
    for (const XmEnvelope::Point& p : e.points) out.points.push_back({p.x, p.y});
    if (e.sustain_on()) out.sustain = e.sustain;
    if (e.loop_on()) {
        out.loop_start = e.loop_start;
        out.loop_end = e.loop_end;
    }
    return out;
}

const char* loop_name(const XmSample& s) {
    if (!s.loop_valid()) return "none";
    // Every valid loop that is not Forward is reported as ping-pong.
    return s.loop == XmLoop::Forward ? "forward" : "ping-pong";
}

}  // namespace

InfoResult describe_xm(std::span<const uint8_t> file, const ConvertOptions& options) {
    InfoResult result;
    const XmReadResult read = read_xm(file);
    if (!read.module) {
        result.error = read.error;
        return result;
    }
    const XmModule& m = *read.module;
    ModuleInfo info;
    info.format = "XM";
    info.song_name = m.name;
    info.tracker = m.tracker;
    info.version = m.version;
    info.channels = m.channels;
    info.song_length = uint32_t(m.orders.size());
    info.restart = m.restart;
    info.speed = m.speed;
    info.tempo = m.tempo;
    info.linear = m.linear();
    info.flags = m.flags;
    info.orders = m.orders;
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        uint32_t events = 0;
        for (const XmCell& c : m.patterns[p].cells) events += c.empty() ? 0 : 1;
        info.patterns.push_back({uint32_t(p), m.patterns[p].rows, events});
    }
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const XmInstrument& x = m.instruments[i];
        InfoInstrument ins;
        ins.number = uint32_t(i + 1);
        ins.name = x.name;
        ins.fadeout = x.fadeout;
        // Filled by position, so the order must follow the fields of InfoAutoVibrato.
        ins.vibrato = {x.vibrato_type, x.vibrato_sweep, x.vibrato_rate, x.vibrato_depth};
        ins.volume_envelope = envelope_of(x.volume_envelope);
        ins.panning_envelope = envelope_of(x.panning_envelope);
        ins.note_to_sample = x.note_to_sample;
        for (size_t s = 0; s < x.samples.size(); ++s) {
            const XmSample& xs = x.samples[s];
            InfoSample smp;
            smp.number = uint32_t(s);
            smp.name = xs.name;
            smp.points = xs.frames();
            smp.sixteen_bit = xs.sixteen_bit;
            smp.loop = loop_name(xs);
            if (xs.loop_valid()) {
                smp.loop_start = xs.loop_start;
                // The end is one past the last looped point: start 100 and length 50 give 150.
                // Without a valid loop both bounds stay 0.
                smp.loop_end = xs.loop_start + xs.loop_length;
            }
            smp.volume = xs.volume;
            smp.panning = xs.panning;
            smp.relative_note = xs.relative_note;
            smp.finetune = xs.finetune;
            // Finetune counts 1/128 semitone, hence the doubling to 1/256. Note 12 with finetune
            // -64 gives 3072 - 128 = 2944, or 11.5 semitones.
            smp.relative_pitch = int32_t(xs.relative_note) * 256 + int32_t(xs.finetune) * 2;
            ins.samples.push_back(std::move(smp));
        }
        info.instruments.push_back(std::move(ins));
    }
    // The converter's notes below are compared with these as whole strings, so both places must
    // build the text alike.
    for (const Approximation& a : read.tally.items()) info.notes.push_back(a.what + " (" + std::to_string(a.count) + ")");

    // Where the samples go on the card: the map of the converted file.
    const ConversionResult converted = convert_xm(file, options);
    if (!converted.ok()) {
        info.notes.push_back("cannot be converted: " + converted.error);
    } else {
        const InfoResult vek = describe_vek(converted.vek);
        if (vek.info) {
            info.card_map = vek.info->card_map;
            info.card_bytes = vek.info->card_bytes;
            info.sample_bytes_8bit = vek.info->sample_bytes_8bit;
            info.sample_words_16bit = vek.info->sample_words_16bit;
            info.delta = vek.info->delta;
            // Paired by index. Instruments that the converted file has beyond the XM's own, such
            // as fine-tune copies added behind them, are passed over.
            for (size_t i = 0; i < info.instruments.size() && i < vek.info->instruments.size(); ++i) {
                auto& samples = info.instruments[i].samples;
                const auto& placed = vek.info->instruments[i].samples;
                for (size_t s = 0; s < samples.size() && s < placed.size(); ++s) {
                    // Only the placement is taken over. Points, loop and pitch remain those of the
                    // XM, so after fitting the card range can be shorter than the listed points
                    // suggest.
                    samples[s].on_card = placed[s].on_card;
                    samples[s].card_start = placed[s].card_start;
                    samples[s].card_loop_start = placed[s].card_loop_start;
                    samples[s].card_end = placed[s].card_end;
                }
            }
        }
        // The reader's notes are already listed; add the converter's own.
        const std::set<std::string> seen(info.notes.begin(), info.notes.end());
        for (const Approximation& a : converted.approximations) {
            std::string note = a.what + " (" + std::to_string(a.count) + ")";
            // The count is part of the text, so the same note with another count is listed again.
            if (!seen.count(note)) info.notes.push_back(std::move(note));
        }
        for (const std::string& step : converted.fitting_steps) info.notes.push_back("to fit the card: " + step);
    }
    result.info = std::move(info);
    return result;
}

}  // namespace vek::format
