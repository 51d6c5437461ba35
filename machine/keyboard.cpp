/*
 * Keys reach the program through one 64-byte ring, filled from three sources: the sorted script,
 * the host's input and press(). Nothing runs in the background: key_waiting, take_key and
 * exhausted each call collect first, which moves every script key due by now and then, at most
 * once per poll interval, what the host has. The caller's virtual time therefore decides when a
 * key appears, and script keys go in ahead of host keys found by the same call.
 */
#include "machine/keyboard.h"

#include <unistd.h>

#include <algorithm>

#include "machine/host_input.h"
#include "machine/host_terminal.h"

namespace vek::machine {

namespace {
// The host's input is looked at about once per millisecond of virtual time.
constexpr Ticks kHostPollInterval = kTimerInputHz / 1000;
}  // namespace

// Both are defined here because the header only forward-declares HostInput, and destroying host_
// needs the complete type.
Keyboard::Keyboard() = default;
Keyboard::~Keyboard() = default;

// The search starts at script_next_, so entries already consumed stay put and a key scripted for a
// past time is delivered by the next collect.
void Keyboard::script_key(Ticks at, uint8_t key) {
    ScriptedKey entry{at, key};
    // Keep the script sorted; keys at the same time stay in the given order.
    auto position = std::upper_bound(script_.begin() + std::ptrdiff_t(script_next_), script_.end(), at,
                                     [](Ticks t, const ScriptedKey& k) { return t < k.at; });
    script_.insert(position, entry);
}

void Keyboard::script_keys(Ticks at, std::string_view keys) {
    for (char c : keys) script_key(at, uint8_t(c));
}

void Keyboard::script_end_of_input(Ticks at) {
    if (at > ended_at_) return;
    script_key(at, kKeyEndOfInput);
    ended_at_ = at;  // keys scripted for later never come
}

void Keyboard::use_host_input(bool end_of_input_is_key) {
    bool terminal = ::isatty(STDIN_FILENO);
    host_terminal::install_handlers(true);
    use_host_input(std::make_unique<HostInput>(STDIN_FILENO, terminal, end_of_input_is_key));
}

void Keyboard::use_host_input(std::unique_ptr<HostInput> input) {
    host_ = std::move(input);
    host_polled_at_ = kNever;
}

void Keyboard::wait_for_host(int timeout_ms) {
    if (host_) host_->wait(timeout_ms);
}

void Keyboard::press(uint8_t key) { push(key); }

void Keyboard::push(uint8_t key) {
    if (count_ == queue_.size()) return;  // buffer full: the key is lost, as on the PC
    // With head_ 60 and count_ 10 the key goes to slot 70 % 64 = 6.
    queue_[(head_ + count_++) % queue_.size()] = key;
}

void Keyboard::collect(Ticks now) {
    while (script_next_ < script_.size() && script_[script_next_].at <= now) {
        const ScriptedKey& k = script_[script_next_++];
        // Keys beyond the end of input are consumed without being queued.
        if (k.at > ended_at_) continue;
        push(k.key);
    }
    if (host_ && (host_polled_at_ == kNever || now - host_polled_at_ >= kHostPollInterval || now < host_polled_at_)) {
        host_polled_at_ = now;
        host_keys_.clear();
        host_->poll(host_keys_);
        for (uint8_t key : host_keys_) push(key);
    }
}

bool Keyboard::key_waiting(Ticks now) {
    collect(now);
    return count_ > 0;
}

uint8_t Keyboard::take_key(Ticks now) {
    collect(now);
    if (count_ == 0) return 0;
    uint8_t key = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    --count_;
    return key;
}

Ticks Keyboard::next_scripted_key() const {
    for (size_t i = script_next_; i < script_.size(); ++i) {
        if (script_[i].at <= ended_at_) return script_[i].at;
    }
    return kNever;
}

bool Keyboard::exhausted(Ticks now) {
    collect(now);
    if (count_ > 0 || next_scripted_key() != kNever) return false;
    return !host_ || host_->ended();
}

}  // namespace vek::machine
