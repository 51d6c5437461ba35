// The keyboard's host input when standard input is not a terminal: every
// byte is a key, the end of input is one key press.
#include <unistd.h>

#include "machine_fixture.h"
#include "machine/host_input.h"

namespace vek::machine::testing {
namespace {

// Feeds the keyboard from a pipe in place of standard input, with the time passed in by hand.
class HostKeyboardTest : public ::testing::Test {
  protected:
    HostKeyboardTest() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end = fds[0];
        write_end = fds[1];
        keyboard.use_host_input(std::make_unique<HostInput>(read_end, /*terminal=*/false));
    }
    ~HostKeyboardTest() override {
        // The host input reads from read_end, so it is detached before that descriptor is closed.
        keyboard.use_host_input(nullptr);
        ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    void send(std::string_view bytes) { ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void end_input() {
        ::close(write_end);
        // Marks the end as closed, so the destructor does not close the same number twice.
        write_end = -1;
    }

    Keyboard keyboard;
    int read_end = -1, write_end = -1;
    Ticks now = 0;
    static constexpr Ticks kLater = kTimerInputHz / 100;  // past the host poll interval
};

TEST_F(HostKeyboardTest, BytesReadAreKeysAndTheEndOfInputIsOneKeyPress) {
    EXPECT_FALSE(keyboard.key_waiting(now));
    send("q\n");
    // The look above already polled the host at the old time. New bytes are noticed only once the
    // poll interval has passed.
    now += kLater;
    ASSERT_TRUE(keyboard.key_waiting(now));
    EXPECT_EQ(keyboard.take_key(now), 'q');
    EXPECT_EQ(keyboard.take_key(now), '\n');
    // No key is waiting, but the pipe is still open, so more could come.
    EXPECT_FALSE(keyboard.exhausted(now));
    end_input();
    now += kLater;
    ASSERT_TRUE(keyboard.key_waiting(now));
    EXPECT_EQ(keyboard.take_key(now), kKeyEndOfInput);
    // A closed pipe reports its end at every read, yet that must not turn into further key
    // presses.
    for (int i = 0; i < 3; ++i) {
        now += kLater;
        EXPECT_FALSE(keyboard.key_waiting(now));
    }
    EXPECT_TRUE(keyboard.exhausted(now));
}

TEST_F(HostKeyboardTest, EmptyInputEndsAtOnce) {
    end_input();
    EXPECT_TRUE(keyboard.key_waiting(now));
    EXPECT_EQ(keyboard.take_key(now), kKeyEndOfInput);
}

TEST(ScriptedKeyboardTest, KeysScriptedOutOfOrderComeInTimeOrder) {
    Keyboard keyboard;
    keyboard.script_key(300, 'c');
    keyboard.script_key(100, 'a');
    // Has the same time as 'c', and keys with equal times keep the order in which they were
    // scripted.
    keyboard.script_key(300, 'd');
    keyboard.script_key(200, 'b');
    EXPECT_EQ(keyboard.next_scripted_key(), 100u);
    EXPECT_FALSE(keyboard.key_waiting(99));
    std::string keys;
    while (uint8_t k = keyboard.take_key(1000)) keys += char(k);
    EXPECT_EQ(keys, "abcd");
    EXPECT_TRUE(keyboard.exhausted(1000));
}

TEST(ScriptedKeyboardTest, FullBufferLosesKeys) {
    Keyboard keyboard;
    // The codes stay within 'a' to 'z' and are never 0, which take_key returns for no key. The
    // loop below therefore stops only when the buffer is empty, after 64 of the 100.
    for (int i = 0; i < 100; ++i) keyboard.press(uint8_t('a' + i % 26));
    int taken = 0;
    while (keyboard.take_key(0)) ++taken;
    EXPECT_EQ(taken, 64);
}

}  // namespace
}  // namespace vek::machine::testing
