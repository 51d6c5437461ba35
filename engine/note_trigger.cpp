// Note triggering: turns the note and instrument columns of one event into
// changes of the current channel. It never touches the card: it leaves stop
// and start requests for the next voice update and sets the row and working
// values that the rest of the tick starts from.
#include "engine/commands.h"

namespace vek::engine {

namespace {

constexpr uint16_t kFullFadeout = 0x8000;

// Starts the sample of the note in the channel's instrument; false when the
// note maps to no sample (the voice then only stops).
bool start_sample(Engine& e, ChannelRecord& ch, bool instrument_given) {
    StateBlock& s = e.state();
    ch.stop_request = 1;
    const uint32_t instrument_address = s.header.instrument_offsets[ch.instrument - 1];
    const InstrumentRecord& ins = e.instrument_at(instrument_address);
    const uint8_t sample_number = ins.note_to_sample[s.cell_note - 1];
    if (sample_number >= ins.sample_count) return false;
    const SampleRecord& sample = e.sample_at(instrument_address, sample_number);

    ch.voice_on = 1;
    ch.start_request = 1;
    ch.sample_start = u24(sample.start);
    ch.loop_start = u24(sample.loop_start);
    ch.sample_end = u24(sample.end);
    ch.voice_mode = sample.voice_mode;
    // A note without an instrument number keeps the envelopes and defaults of
    // the instrument record last started with one.
    if (instrument_given) {
        ch.instrument_ptr = instrument_address;
        ch.sample_volume = sample.volume;
        ch.sample_panning = sample.panning;
    }
    ch.relative_pitch = sample.relative_pitch;
    const int32_t pitch = e.note_period(s.cell_note, ch.relative_pitch);
    set_period(ch, pitch);
    ch.porta_target = pitch;

    ch.start_offset = 0;
    if (s.cell_effect == kEffectSampleOffset) {
        if (s.cell_param != 0) ch.offset_mem = s.cell_param;
        ch.start_offset = uint32_t(ch.offset_mem) * 256;
    }
    ch.vibrato_pos = 0;
    ch.tremolo_pos = 0;
    ch.arpeggio_step = 0;
    ch.retrig_count = 0;
    ch.tremor_count = 0;
    return true;
}

// Sample defaults and the restart of fade-out, envelopes and auto-vibrato.
void restart_instrument(Engine& e, ChannelRecord& ch) {
    StateBlock& s = e.state();
    // A delayed trigger keeps the volume and panning the channel has by then.
    if (s.delayed_trigger != 1) {
        set_volume(ch, ch.sample_volume);
        if ((s.header.flags & kFlagNoSamplePanning) == 0) set_panning(ch, ch.sample_panning);
    }
    ch.fadeout_volume = kFullFadeout;
    ch.autovib_pos = 0;
    ch.autovib_sweep_pos = 0;
    ch.volenv_point = 0;
    ch.volenv_tick = 0;
    ch.panenv_point = 0;
    ch.panenv_tick = 0;
}

}  // namespace

void Engine::note_trigger(ChannelRecord& ch) {
    StateBlock& s = state();
    s.porta_note = 0;
    s.key_off_cell = 0;
    if (s.cell_effect == kEffectTonePortamento || s.cell_effect == kEffectTonePortaVolumeSlide ||
        s.cell_volume >= kVolumeColumnTonePorta)
        s.porta_note = 1;

    // Notes above the key-off note have no sample mapping: no note at all.
    if (s.cell_note > kKeyOffNote) s.cell_note = 0;
    const bool key_off_note = s.cell_note == kKeyOffNote;
    if (key_off_note) s.cell_note = 0;
    // A key-off effect with a real note keeps the note, played below.
    if (key_off_note || (s.cell_effect == kEffectKeyOff && s.cell_param == 0)) {
        s.key_off_cell = 1;
        ch.key_on = 0;
    }

    // An out-of-range number still counts as given; the channel's current
    // instrument then stands in for it.
    const bool instrument_given = s.cell_instrument != 0;
    if (instrument_given && s.cell_instrument <= s.header.instrument_count) ch.instrument = s.cell_instrument;
    if (ch.instrument == 0) return;

    if (s.cell_note != 0) {
        if (instrument_given) ch.key_on = 1;
        ch.last_note = s.cell_note;
        // The note-delay effect triggers the note again at its tick.
        if (s.cell_effect == kEffectNoteDelay && s.cell_param != 0) return;
        if (s.porta_note == 1) {
            // The playing sample slides to the note: only the target changes.
            ch.porta_target = note_period(s.cell_note, ch.relative_pitch);
        } else if (!start_sample(*this, ch, instrument_given)) {
            return;
        }
    }

    if (ch.key_on != 0 && instrument_given) restart_instrument(*this, ch);

    // Without a volume envelope a key-off silences at once instead of fading.
    if (s.key_off_cell == 1 && !instrument_given && ch.instrument_ptr != 0 &&
        instrument_at(ch.instrument_ptr).volenv_last == 0)
        ch.fadeout_volume = 0;
}

}  // namespace vek::engine
