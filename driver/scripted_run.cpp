/*
 * Sets up a virtual PC from the script, runs the player on it to its end and gathers what it left
 * behind. The keys and the end of input are queued before the run starts, and the console and
 * keyboard are read after it returns.
 */
#include "driver/scripted_run.h"

#include "driver/virtual_pc.h"
#include "machine/console.h"
#include "machine/keyboard.h"

namespace vek::driver {

ProgramRun run_vekplay_scripted(const ScriptedRun& run) {
    VirtualPcConfig config;
    config.mode = machine::RunMode::Scripted;
    config.environment = run.environment;
    config.command_tail = run.command_tail;
    config.audio = run.audio;
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    VirtualPc pc(config);
    machine::Machine& m = pc.machine();
    for (const ScriptedKey& k : run.keys) m.keyboard().script_key(k.at, k.key);
    m.keyboard().script_end_of_input(run.end_of_input);

    ProgramRun result;
    result.card_port = pc.card_port();
    result.exit_status = run_vekplay(m, pc.engine(), [&](const EngineCallRecord& call) {
        result.calls.push_back(call);
        // The player asks for the position only inside its display loop, between hiding and
        // restoring the cursor. One sighting of a visible cursor clears the flag for good.
        if (call.call == EngineCall::GetPosition && m.console().cursor_visible())
            result.cursor_hidden_while_playing = false;
    });
    result.cursor_visible_at_end = m.console().cursor_visible();
    result.console = m.console().captured();
    result.screen = m.console().screen();
    result.ended_at = m.now();
    result.keys_left = m.keyboard().key_waiting(m.now());
    return result;
}

}  // namespace vek::driver
